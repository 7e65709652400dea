// The event loop on Qt's own loop: posts from other threads, timers, read watches, bounded
// waits that block instead of spinning, and Run with the idle handler. These run in real time
// (the loop is the real one), kept to tens of milliseconds.
#include "platform/qt_event_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

namespace quarnel {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

bool PumpUntil(QtEventLoop& loop, const std::function<bool()>& pred, Ms limit = Ms(2000)) {
  const auto end = SteadyClock::now() + limit;
  while (!pred() && SteadyClock::now() < end) {
    loop.ProcessPendingEvents();
    if (pred()) break;
    loop.WaitForEvents(20);
  }
  return pred();
}

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(QtEventLoop, PostFromAnotherThreadRunsOnTheLoopAndWakesAWait) {
  QtEventLoop loop;
  bool ran = false;
  std::thread t([&] {
    std::this_thread::sleep_for(Ms(20));
    loop.Post([&] { ran = true; });
  });
  const auto start = SteadyClock::now();
  while (!ran && SteadyClock::now() - start < Ms(2000)) loop.WaitForEvents(-1);
  t.join();
  EXPECT_TRUE(ran);
  EXPECT_LT(SteadyClock::now() - start, Ms(1000));
}

TEST(QtEventLoop, BoundedWaitBlocksWithoutBurningTheProcessor) {
  QtEventLoop loop;
  const double cpu = CpuSeconds();
  const auto start = SteadyClock::now();
  while (SteadyClock::now() - start < Ms(100)) loop.WaitForEvents(30);
  EXPECT_LT(CpuSeconds() - cpu, 0.05);
}

TEST(QtEventLoop, TimersRepeatAndCanBeDisabled) {
  QtEventLoop loop;
  int ticks = 0;
  const int id = loop.AddTimer(10, [&] { ++ticks; });
  ASSERT_TRUE(PumpUntil(loop, [&] { return ticks >= 3; }));
  loop.SetTimerEnabled(id, false);
  const int stopped = ticks;
  const auto start = SteadyClock::now();
  while (SteadyClock::now() - start < Ms(50)) {
    loop.ProcessPendingEvents();
    loop.WaitForEvents(10);
  }
  EXPECT_EQ(ticks, stopped);
  loop.SetTimerEnabled(id, true);
  EXPECT_TRUE(PumpUntil(loop, [&] { return ticks > stopped; }));
}

TEST(QtEventLoop, TimerDoesNotReenterItsOwnCallback) {
  QtEventLoop loop;
  int depth = 0;
  int deepest = 0;
  int runs = 0;
  loop.AddTimer(5, [&] {
    ++runs;
    deepest = std::max(deepest, ++depth);
    if (runs == 1) {  // the first run pumps for a while, as a waiting command does
      const auto start = SteadyClock::now();
      while (SteadyClock::now() - start < Ms(40)) {
        loop.ProcessPendingEvents();
        loop.WaitForEvents(10);
      }
    }
    --depth;
  });
  ASSERT_TRUE(PumpUntil(loop, [&] { return runs >= 2; }));
  EXPECT_EQ(deepest, 1);
}

TEST(QtEventLoop, ReadWatchReportsDataAndStopsWhenRemoved) {
  QtEventLoop loop;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int reads = 0;
  char buf[16];
  int id = -1;
  id = loop.AddReadWatch(fds[0], [&] {
    ++reads;
    ASSERT_GT(read(fds[0], buf, sizeof buf), 0);
  });
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  ASSERT_TRUE(PumpUntil(loop, [&] { return reads == 1; }));
  loop.SetWatchEnabled(id, false);
  ASSERT_EQ(write(fds[1], "y", 1), 1);
  loop.ProcessPendingEvents();
  loop.WaitForEvents(20);
  EXPECT_EQ(reads, 1);
  loop.SetWatchEnabled(id, true);
  ASSERT_TRUE(PumpUntil(loop, [&] { return reads == 2; }));
  loop.RemoveWatch(id);
  ASSERT_EQ(write(fds[1], "z", 1), 1);
  loop.ProcessPendingEvents();
  loop.WaitForEvents(20);
  EXPECT_EQ(reads, 2);
  close(fds[0]);
  close(fds[1]);
}

TEST(QtEventLoop, RunCallsIdleUntilDoneThenWaitsForEventsAndQuits) {
  QtEventLoop loop;
  int idleCalls = 0;
  int ticks = 0;
  // Idle asks to run again three times, then is done; each tick makes it run once more.
  loop.AddTimer(10, [&] {
    if (++ticks == 3) loop.Quit();
  });
  const double cpu = CpuSeconds();
  loop.Run([&](bool& done) {
    ++idleCalls;
    done = idleCalls >= 3;
  });
  EXPECT_TRUE(loop.QuitRequested());
  EXPECT_GE(idleCalls, 3 + 2);   // after each tick but the last
  EXPECT_LE(idleCalls, 3 + 10);  // not spinning while waiting for the ticks
  EXPECT_LT(CpuSeconds() - cpu, 0.05);
}

}  // namespace
}  // namespace quarnel
