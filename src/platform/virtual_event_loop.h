// An event loop in virtual time. Waiting advances the VirtualClock straight to the next thing
// that happens (a timer, an event of the simulated world, or the wait's end), so a 35 s
// time-out costs no real time and every run is repeatable.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/event_loop.h"

namespace quarnel {

class VirtualEventLoop final : public EventLoop {
 public:
  explicit VirtualEventLoop(VirtualClock& clock) : clock_(clock) {}

  VirtualClock& Clock() { return clock_; }
  int64_t NowMs() const { return clock_.NowMs(); }

  // Events of the simulated world (the virtual logger, the line): run when virtual time reaches
  // atMs, during a wait. They may post program events.
  void Schedule(int64_t atMs, Callback cb);
  void ScheduleIn(int64_t delayMs, Callback cb) { Schedule(NowMs() + delayMs, std::move(cb)); }

  void ProcessPendingEvents() override;
  void WaitForEvents(int maxMs) override;
  // Lets time pass for the simulated world only; program events wait.
  void SleepMs(int ms) override;
  void Post(Callback cb) override { posted_.push_back(std::move(cb)); }
  int AddTimer(int intervalMs, Callback cb) override;
  void SetTimerEnabled(int id, bool enabled) override;
  // Descriptors are not watched in virtual time; the memory port posts its notifications.
  int AddReadWatch(int, Callback) override { return -1; }
  void SetWatchEnabled(int, bool) override {}
  void RemoveWatch(int) override {}
  void Run(std::function<void(bool& done)> idle) override;
  void Quit() override { quit_ = true; }
  bool QuitRequested() const override { return quit_; }
  void ResetQuit() { quit_ = false; }

  // Runs the loop like Run() until `ms` virtual milliseconds have passed or Quit().
  void RunFor(int64_t ms, const std::function<void(bool& done)>& idle);
  // Runs like RunFor until pred() holds (checked between passes) or `limitMs` has passed;
  // returns pred().
  bool RunUntil(const std::function<bool()>& pred, int64_t limitMs,
                const std::function<void(bool& done)>& idle);

 private:
  struct Timer {
    int intervalMs;
    int64_t nextDue;
    bool enabled;
    Callback cb;
  };
  void RunScheduledUpTo(int64_t t);
  int64_t NextTimerDue() const;
  bool IdlePass(const std::function<void(bool& done)>& idle);

  VirtualClock& clock_;
  std::deque<Callback> posted_;
  std::vector<Timer> timers_;
  std::multimap<int64_t, Callback> scheduled_;
  bool quit_ = false;
};

}  // namespace quarnel
