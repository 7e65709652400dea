#include "platform/virtual_event_loop.h"

#include <algorithm>
#include <limits>

namespace quarnel {

void VirtualEventLoop::Schedule(int64_t atMs, Callback cb) {
  scheduled_.emplace(std::max(atMs, NowMs()), std::move(cb));
}

int VirtualEventLoop::AddTimer(int intervalMs, Callback cb) {
  timers_.push_back(
      {std::max(1, intervalMs), NowMs() + std::max(1, intervalMs), true, std::move(cb)});
  return static_cast<int>(timers_.size()) - 1;
}

void VirtualEventLoop::SetTimerEnabled(int id, bool enabled) {
  if (id < 0 || id >= static_cast<int>(timers_.size())) return;
  Timer& t = timers_[static_cast<size_t>(id)];
  if (enabled && !t.enabled) t.nextDue = NowMs() + t.intervalMs;
  t.enabled = enabled;
}

void VirtualEventLoop::ProcessPendingEvents() {
  // Events the world scheduled for now (a zero-length wait still lets them happen).
  RunScheduledUpTo(NowMs());
  // Posted events, including those posted while running them (a nested call may take some).
  while (!posted_.empty()) {
    Callback cb = std::move(posted_.front());
    posted_.pop_front();
    cb();
  }
  // Due timers. A timer that fell behind fires once and is rescheduled from now, like a
  // timer message that is only generated when none is pending.
  for (size_t i = 0; i < timers_.size(); ++i) {
    if (!timers_[i].enabled || timers_[i].nextDue > NowMs()) continue;
    timers_[i].nextDue = std::max(timers_[i].nextDue + timers_[i].intervalMs, NowMs() + 1);
    Callback cb = timers_[i].cb;  // copy: the callback may pump and re-enter
    cb();
  }
}

int64_t VirtualEventLoop::NextTimerDue() const {
  int64_t next = std::numeric_limits<int64_t>::max();
  for (const Timer& t : timers_)
    if (t.enabled) next = std::min(next, t.nextDue);
  return next;
}

void VirtualEventLoop::RunScheduledUpTo(int64_t t) {
  while (!scheduled_.empty() && scheduled_.begin()->first <= t) {
    auto it = scheduled_.begin();
    clock_.AdvanceTo(it->first);
    Callback cb = std::move(it->second);
    scheduled_.erase(it);
    cb();
  }
  clock_.AdvanceTo(t);
}

void VirtualEventLoop::WaitForEvents(int maxMs) {
  if (!posted_.empty()) return;
  const int64_t now = NowMs();
  int64_t until = maxMs < 0 ? std::numeric_limits<int64_t>::max() : now + maxMs;
  until = std::min(until, NextTimerDue());
  // Step through world events one time point at a time and stop early once one of them has
  // posted something for the program.
  while (!scheduled_.empty() && scheduled_.begin()->first <= until) {
    const int64_t t = scheduled_.begin()->first;
    RunScheduledUpTo(t);
    if (!posted_.empty()) return;
  }
  if (until == std::numeric_limits<int64_t>::max()) return;  // nothing will ever happen
  clock_.AdvanceTo(until);
}

void VirtualEventLoop::SleepMs(int ms) {
  RunScheduledUpTo(NowMs() + std::max(0, ms));
}

bool VirtualEventLoop::IdlePass(const std::function<void(bool& done)>& idle) {
  ProcessPendingEvents();
  bool done = true;
  if (idle) idle(done);
  return done;
}

void VirtualEventLoop::Run(std::function<void(bool& done)> idle) {
  while (!quit_) {
    if (IdlePass(idle)) WaitForEvents(-1);
    if (scheduled_.empty() && posted_.empty() &&
        NextTimerDue() == std::numeric_limits<int64_t>::max() && !idle)
      break;
  }
}

void VirtualEventLoop::RunFor(int64_t ms, const std::function<void(bool& done)>& idle) {
  RunUntil([] { return false; }, ms, idle);
}

bool VirtualEventLoop::RunUntil(const std::function<bool()>& pred, int64_t limitMs,
                                const std::function<void(bool& done)>& idle) {
  const int64_t end = NowMs() + limitMs;
  while (!quit_ && !pred() && NowMs() < end) {
    const int64_t before = NowMs();
    const bool done = IdlePass(idle);
    // An idle step that asks to run again and let no time pass (no sleep of its own) would
    // spin in virtual time; give it a millisecond.
    if (done)
      WaitForEvents(static_cast<int>(std::min<int64_t>(end - NowMs(), 1000)));
    else if (NowMs() == before && posted_.empty())
      WaitForEvents(1);
  }
  return pred();
}

}  // namespace quarnel
