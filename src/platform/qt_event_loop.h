// The event loop of the desktop window: Qt's own loop, with the program's posted callbacks,
// repeating timers (QTimer) and descriptor read watches (QSocketNotifier) on it.
//
// A QCoreApplication (or QApplication) must exist before the loop is made and outlive it.
// Everything except Post() and Quit() runs on the thread of the application object.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/event_loop.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace quarnel {

class QtEventLoop final : public EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;
  QtEventLoop(const QtEventLoop&) = delete;
  QtEventLoop& operator=(const QtEventLoop&) = delete;

  // The callbacks posted so far, then every event Qt has pending (window system input, paint
  // requests, due timers, readable descriptors). Never blocks.
  void ProcessPendingEvents() override;
  // Blocks in Qt's wait until an event arrives or maxMs milliseconds pass (maxMs < 0: no limit),
  // processing what arrived. Returns at once when a posted callback is waiting.
  void WaitForEvents(int maxMs) override;

  void Post(Callback cb) override;

  // New timers start enabled; the first run is intervalMs after adding (or after re-enabling).
  // An interval below 1 ms counts as 1 ms. A timer does not run again inside its own callback.
  int AddTimer(int intervalMs, Callback cb) override;
  void SetTimerEnabled(int id, bool enabled) override;

  // New watches start enabled. A watch whose callback is running (the callback pumps the loop)
  // is not called again until that callback returns.
  int AddReadWatch(int fd, Callback cb) override;
  void SetWatchEnabled(int id, bool enabled) override;
  void RemoveWatch(int id) override;

  // Runs until Quit(): the pending events, then, when none are left, the idle handler; when it
  // leaves `done` true the loop blocks until the next event, otherwise it runs again as soon as
  // the events that came meanwhile are processed.
  void Run(std::function<void(bool& done)> idle) override;
  // Safe to call from any thread; wakes a blocked wait.
  void Quit() override;
  bool QuitRequested() const override { return quit_.load(); }
  void ResetQuit() { quit_ = false; }

 private:
  struct Timer {
    QTimer* timer = nullptr;  // owned by context_
    std::shared_ptr<Callback> cb;
    bool running = false;
  };
  struct Watch {
    QSocketNotifier* notifier = nullptr;  // owned by context_
    std::shared_ptr<Callback> cb;
    bool enabled = true;
    bool running = false;
  };

  bool RunPosted();
  void Wake();
  void OnTimer(int id);
  void OnReadable(int id);

  std::unique_ptr<QObject> context_;  // parent of the timers and notifiers; target of wake-ups
  mutable std::mutex posted_mutex_;
  std::deque<Callback> posted_;
  std::map<int, Timer> timers_;
  std::map<int, Watch> watches_;
  int next_id_ = 1;
  std::atomic<bool> quit_{false};
};

}  // namespace quarnel
