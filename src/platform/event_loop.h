// The program's message loop: pending events, the periodic timer and the idle handler.
//
// One thread runs everything: idle step, tick and receive handler. A pumping wait calls
// ProcessPendingEvents() (which may run the tick, a receive notification or a posted user action
// inside the wait) and then WaitForEvents() to block until something happens or the wait's
// deadline comes, so waiting never burns a core.
#pragma once

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace quarnel {

class EventLoop {
 public:
  using Callback = std::function<void()>;
  virtual ~EventLoop() = default;

  // Runs every event that is due now: posted callbacks, readable descriptors, due timers.
  // Never blocks. May be called from inside a callback it runs (nested pumping); handlers guard
  // themselves against re-entry.
  virtual void ProcessPendingEvents() = 0;
  // Blocks until an event is pending or maxMs milliseconds have passed (maxMs < 0: no limit).
  virtual void WaitForEvents(int maxMs) = 0;

  // A plain sleep: no events are processed meanwhile.
  virtual void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // Queues a callback to run on the loop thread. Safe to call from any thread.
  virtual void Post(Callback cb) = 0;

  // A repeating timer; returns its id. Disabled timers keep their id.
  virtual int AddTimer(int intervalMs, Callback cb) = 0;
  virtual void SetTimerEnabled(int id, bool enabled) = 0;

  // Calls cb when fd is readable, while the watch is enabled. Returns the watch id.
  virtual int AddReadWatch(int fd, Callback cb) = 0;
  virtual void SetWatchEnabled(int id, bool enabled) = 0;
  virtual void RemoveWatch(int id) = 0;

  // Runs the loop: pending events first; when none are pending, the idle handler, which gets
  // `done` = true and sets it false to be called again at once (otherwise the loop blocks until
  // the next event). Returns after Quit().
  virtual void Run(std::function<void(bool& done)> idle) = 0;
  virtual void Quit() = 0;
  virtual bool QuitRequested() const = 0;

  // The program's idle handler, kept for the waits of modal windows (RunModal).
  void SetIdleHandler(std::function<void(bool& done)> idle) { idle_ = std::move(idle); }
  // The wait of a modal window, message box or file dialog: runs the loop as Run() does (pending
  // events, the idle handler given to SetIdleHandler, the timers) until `finished()` holds or
  // Quit() is asked. Whatever the program serves from its idle step (an erase, a port scan, the
  // status polls) goes on while the window is open, as it does without one. May nest; the idle
  // handler guards itself against re-entry.
  void RunModal(const std::function<bool()>& finished);

 private:
  std::function<void(bool& done)> idle_;
};

}  // namespace quarnel
