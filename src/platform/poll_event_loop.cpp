#include "platform/poll_event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace quarnel {

namespace {

constexpr short kReadyEvents = POLLIN | POLLHUP | POLLERR | POLLNVAL;

}  // namespace

PollEventLoop::PollEventLoop() {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd_ < 0) throw std::runtime_error("event loop: eventfd failed");
}

PollEventLoop::~PollEventLoop() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

void PollEventLoop::Wake() {
  const uint64_t one = 1;
  // A full counter (EAGAIN) still leaves the descriptor readable, which is all that matters.
  if (write(wake_fd_, &one, sizeof one) < 0) return;
}

void PollEventLoop::DrainWake() {
  uint64_t count = 0;
  if (read(wake_fd_, &count, sizeof count) < 0) return;
}

void PollEventLoop::Post(Callback cb) {
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    posted_.emplace_back(post_count_++, std::move(cb));
  }
  Wake();
}

void PollEventLoop::Quit() {
  quit_ = true;
  Wake();
}

int PollEventLoop::AddTimer(int intervalMs, Callback cb) {
  Timer t;
  t.interval = std::chrono::milliseconds(std::max(intervalMs, 1));
  t.nextDue = SteadyClock::now() + t.interval;
  t.cb = std::make_shared<Callback>(std::move(cb));
  timers_.push_back(std::move(t));
  return static_cast<int>(timers_.size()) - 1;
}

void PollEventLoop::SetTimerEnabled(int id, bool enabled) {
  if (id < 0 || id >= static_cast<int>(timers_.size())) return;
  Timer& t = timers_[static_cast<size_t>(id)];
  // Switching a timer on starts a new interval, as a window timer does.
  if (enabled && !t.enabled) t.nextDue = SteadyClock::now() + t.interval;
  t.enabled = enabled;
}

int PollEventLoop::AddReadWatch(int fd, Callback cb) {
  Watch w;
  w.fd = fd;
  w.cb = std::make_shared<Callback>(std::move(cb));
  watches_.push_back(std::move(w));
  return static_cast<int>(watches_.size()) - 1;
}

void PollEventLoop::SetWatchEnabled(int id, bool enabled) {
  if (id < 0 || id >= static_cast<int>(watches_.size())) return;
  watches_[static_cast<size_t>(id)].enabled = enabled;
}

void PollEventLoop::RemoveWatch(int id) {
  if (id < 0 || id >= static_cast<int>(watches_.size())) return;
  Watch& w = watches_[static_cast<size_t>(id)];
  // Ids are never reused, so a stale id cannot reach another watch. A running callback keeps
  // its own reference and finishes normally.
  w.removed = true;
  w.enabled = false;
  w.fd = -1;
  w.cb.reset();
}

void PollEventLoop::ProcessPendingEvents() {
  RunPending();
}

bool PollEventLoop::RunPending() {
  bool ran = RunPosted();
  ran = RunReadyWatches() || ran;
  ran = RunDueTimers() || ran;
  return ran;
}

bool PollEventLoop::RunPosted() {
  // Everything posted so far is about to run: clear the wake-up first, so that a later wait
  // does not return for posts that have already been run. A post from now on wakes it again.
  DrainWake();
  uint64_t end;
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    end = post_count_;
  }
  // Only what was posted before this call: a callback that posts again runs on a later pass.
  // Nested calls take from the same queue, so the order stays first in, first out.
  bool ran = false;
  for (;;) {
    Callback cb;
    {
      std::lock_guard<std::mutex> lock(posted_mutex_);
      if (posted_.empty() || posted_.front().first >= end) break;
      cb = std::move(posted_.front().second);
      posted_.pop_front();
    }
    ran = true;
    if (cb) cb();
  }
  return ran;
}

bool PollEventLoop::RunDueTimers() {
  const auto now = SteadyClock::now();
  bool ran = false;
  // By index: callbacks may add timers (the vector grows) or pump the loop again.
  for (size_t i = 0; i < timers_.size(); ++i) {
    Timer& t = timers_[i];
    if (!t.enabled || t.nextDue > now) continue;
    // The next due time is set before the callback runs, so a nested pass inside the callback
    // does not run it again.
    t.nextDue += t.interval;
    if (t.nextDue <= now) t.nextDue = now + t.interval;
    SharedCallback cb = t.cb;
    ran = true;
    (*cb)();
  }
  return ran;
}

bool PollEventLoop::RunReadyWatches() {
  std::vector<pollfd> fds;
  std::vector<size_t> index;
  for (size_t i = 0; i < watches_.size(); ++i) {
    if (!Pollable(watches_[i])) continue;
    fds.push_back(pollfd{watches_[i].fd, POLLIN, 0});
    index.push_back(i);
  }
  if (fds.empty()) return false;
  if (poll(fds.data(), fds.size(), 0) <= 0) return false;

  bool ran = false;
  for (size_t k = 0; k < fds.size(); ++k) {
    if ((fds[k].revents & kReadyEvents) == 0) continue;
    const size_t i = index[k];
    // An earlier callback of this pass may have disabled or removed it.
    if (!Pollable(watches_[i]) || watches_[i].fd != fds[k].fd) continue;
    if (fds[k].revents & POLLNVAL) {
      watches_[i].enabled = false;
      continue;
    }
    SharedCallback cb = watches_[i].cb;
    watches_[i].running = true;
    ran = true;
    (*cb)();
    watches_[i].running = false;
  }
  return ran;
}

void PollEventLoop::WaitForEvents(int maxMs) {
  {
    std::lock_guard<std::mutex> lock(posted_mutex_);
    if (!posted_.empty()) return;
  }
  int timeout = maxMs < 0 ? -1 : maxMs;
  const auto now = SteadyClock::now();
  for (const Timer& t : timers_) {
    if (!t.enabled) continue;
    // Rounded up, so that the wait does not end a fraction of a millisecond early and then
    // spin with zero time-outs until the timer is due.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.nextDue - now).count();
    const int leftMs = static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
    if (timeout < 0 || leftMs < timeout) timeout = leftMs;
  }

  std::vector<pollfd> fds;
  fds.push_back(pollfd{wake_fd_, POLLIN, 0});
  for (const Watch& w : watches_) {
    if (Pollable(w)) fds.push_back(pollfd{w.fd, POLLIN, 0});
  }
  const int n = poll(fds.data(), fds.size(), timeout);
  if (n > 0 && (fds[0].revents & POLLIN)) DrainWake();
}

void PollEventLoop::Run(std::function<void(bool& done)> idle) {
  while (!quit_) {
    if (RunPending()) continue;
    if (quit_) break;
    bool done = true;
    if (idle) idle(done);
    if (quit_) break;
    // done left true: nothing more to do until the next event.
    if (done) WaitForEvents(-1);
  }
}

}  // namespace quarnel
