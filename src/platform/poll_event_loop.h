// The event loop of the program without a window: posted callbacks, repeating timers on the
// monotonic clock and descriptor read watches, all waited for in one poll(2) call.
//
// Everything except Post() and Quit() runs on the loop thread. Callbacks may add, enable,
// disable or remove timers and watches and may pump the loop again (nested
// ProcessPendingEvents/WaitForEvents); the loop never invalidates what it is iterating over.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/event_loop.h"

namespace quarnel {

class PollEventLoop final : public EventLoop {
 public:
  PollEventLoop();
  ~PollEventLoop() override;
  PollEventLoop(const PollEventLoop&) = delete;
  PollEventLoop& operator=(const PollEventLoop&) = delete;

  // Runs the posted callbacks queued when it starts, the due enabled timers (each at most once
  // per call; a timer that fell behind skips the missed intervals) and the watches whose
  // descriptors are readable or hung up. A watch whose callback is still running (the callback
  // pumps the loop) is skipped until that callback returns; a timer runs again inside its own
  // callback only once its next interval has passed.
  void ProcessPendingEvents() override;
  // Blocks in poll(2) until a watched descriptor is readable, a callback is posted, the next
  // enabled timer is due, Quit() is called or maxMs milliseconds pass (maxMs < 0: no limit).
  // Returns at once when a posted callback is already waiting.
  void WaitForEvents(int maxMs) override;

  void Post(Callback cb) override;

  // New timers start enabled; the first run is intervalMs after adding (or after re-enabling).
  // An interval below 1 ms counts as 1 ms.
  int AddTimer(int intervalMs, Callback cb) override;
  void SetTimerEnabled(int id, bool enabled) override;

  // New watches start enabled. A descriptor that reports POLLNVAL (closed while watched)
  // disables its watch.
  int AddReadWatch(int fd, Callback cb) override;
  void SetWatchEnabled(int id, bool enabled) override;
  void RemoveWatch(int id) override;

  void Run(std::function<void(bool& done)> idle) override;
  // Safe to call from any thread; wakes a blocked wait.
  void Quit() override;
  bool QuitRequested() const override { return quit_.load(); }
  void ResetQuit() { quit_ = false; }

 private:
  using SteadyClock = std::chrono::steady_clock;
  using SharedCallback = std::shared_ptr<Callback>;

  struct Timer {
    std::chrono::milliseconds interval;
    SteadyClock::time_point nextDue;
    bool enabled = true;
    SharedCallback cb;
  };
  struct Watch {
    int fd = -1;
    bool enabled = true;
    bool removed = false;
    bool running = false;  // its callback is on the stack
    SharedCallback cb;
  };

  // Runs the events due now; returns true when any callback ran.
  bool RunPending();
  bool RunPosted();
  bool RunDueTimers();
  bool RunReadyWatches();
  bool Pollable(const Watch& w) const { return w.enabled && !w.removed && !w.running; }
  void DrainWake();
  void Wake();

  int wake_fd_ = -1;  // eventfd: a post or Quit from any thread wakes poll()
  mutable std::mutex posted_mutex_;
  std::deque<std::pair<uint64_t, Callback>> posted_;  // with the number of each post
  uint64_t post_count_ = 0;
  std::vector<Timer> timers_;
  std::vector<Watch> watches_;
  std::atomic<bool> quit_{false};
};

}  // namespace quarnel
