// The wait of a modal window (EventLoop::RunModal): the program's idle step and its timers keep
// running while the window is open, also when the window was opened from inside the idle step.
#include <gtest/gtest.h>

#include "platform/virtual_event_loop.h"

namespace quarnel {
namespace {

// The erase window's pattern: showing the window sets a request that only the idle step serves,
// and serving it closes the window.
TEST(ModalLoop, IdleStepAndTimersRunUntilTheWindowCloses) {
  VirtualClock clock;
  VirtualEventLoop loop(clock);
  bool windowOpen = true;
  bool request = true;
  int ticks = 0;
  loop.AddTimer(50, [&] { ++ticks; });
  loop.SetIdleHandler([&](bool& done) {
    if (request && ticks >= 10) {  // the work waits for the tick, as a device exchange does
      request = false;
      windowOpen = false;
    }
    loop.WaitForEvents(5);
    done = false;
  });
  loop.RunModal([&] { return !windowOpen; });
  EXPECT_FALSE(request);
  EXPECT_EQ(ticks, 10);
  EXPECT_FALSE(loop.QuitRequested());

  // Quit ends a wait whose window never closes.
  windowOpen = true;
  loop.AddTimer(1000, [&] { loop.Quit(); });
  loop.RunModal([&] { return !windowOpen; });
  EXPECT_TRUE(windowOpen);
}

// A window opened by the idle step itself: the nested idle call returns at once (its re-entry
// guard), and the wait still ends when a timer closes the window, without spinning.
TEST(ModalLoop, WindowOpenedFromTheIdleStepWaitsForItsEvents) {
  VirtualClock clock;
  VirtualEventLoop loop(clock);
  bool inIdle = false;
  int nestedCalls = 0;
  bool windowOpen = false;
  int64_t closedAt = 0;
  loop.SetIdleHandler([&](bool&) {
    if (inIdle) {
      ++nestedCalls;
      return;
    }
    inIdle = true;
    windowOpen = true;
    const int64_t start = loop.NowMs();
    int timer = -1;
    timer = loop.AddTimer(2000, [&] {
      windowOpen = false;
      loop.SetTimerEnabled(timer, false);
    });
    loop.RunModal([&] { return !windowOpen; });
    closedAt = loop.NowMs() - start;
    inIdle = false;
  });
  // The outer wait (a window opened by a button) runs the idle step, which opens the inner one.
  loop.RunModal([&] { return closedAt > 0; });
  EXPECT_EQ(closedAt, 2000);
  EXPECT_GT(nestedCalls, 0);
  EXPECT_LE(nestedCalls, 21);  // one per bounded wait of 100 ms at most
}

}  // namespace
}  // namespace quarnel
