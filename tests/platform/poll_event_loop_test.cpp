// The poll(2) event loop: timers, posts from other threads, descriptor watches, nested pumping
// and Run/Quit. These run in real time (the loop is the real one), kept to tens of milliseconds.

#include "platform/poll_event_loop.h"

#include <stdlib.h>
#include <time.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace quarnel {
namespace {

using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A pumping wait as the program does it: process, then block until the next event or the end.
// Returns the number of passes.
int PumpFor(PollEventLoop& loop, Ms duration) {
  const auto end = SteadyClock::now() + duration;
  int passes = 0;
  for (auto now = SteadyClock::now(); now < end; now = SteadyClock::now()) {
    loop.ProcessPendingEvents();
    const auto left = std::chrono::ceil<Ms>(end - now).count();
    loop.WaitForEvents(static_cast<int>(left));
    ++passes;
  }
  loop.ProcessPendingEvents();
  return passes;
}

bool PumpUntil(PollEventLoop& loop, const std::function<bool()>& pred, Ms limit = Ms(2000)) {
  const auto end = SteadyClock::now() + limit;
  while (!pred() && SteadyClock::now() < end) {
    loop.ProcessPendingEvents();
    if (pred()) break;
    loop.WaitForEvents(20);
  }
  return pred();
}

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close(r);
    close(w);
  }
  void Send(const char* s) { EXPECT_GT(write(w, s, strlen(s)), 0); }
};

TEST(PollEventLoopTest, TimersFireByIntervalAndWaitsBlockBetweenThem) {
  PollEventLoop loop;
  std::vector<char> fired;
  const int fast = loop.AddTimer(10, [&] { fired.push_back('F'); });
  loop.AddTimer(40, [&] { fired.push_back('S'); });
  const int off = loop.AddTimer(5, [&] { fired.push_back('X'); });
  loop.SetTimerEnabled(off, false);
  (void)fast;

  const int passes = PumpFor(loop, Ms(100));

  ASSERT_FALSE(fired.empty());
  EXPECT_EQ(fired.front(), 'F');
  const auto f = std::count(fired.begin(), fired.end(), 'F');
  const auto s = std::count(fired.begin(), fired.end(), 'S');
  EXPECT_GE(s, 1);
  EXPECT_GT(f, s);
  EXPECT_EQ(std::count(fired.begin(), fired.end(), 'X'), 0) << "a disabled timer fired";
  // Blocking, not spinning: about one pass per timer event (some 12 in 100 ms), never thousands.
  EXPECT_LT(passes, 60);

  // Re-enabled, the timer starts a fresh interval and runs.
  loop.SetTimerEnabled(off, true);
  ASSERT_TRUE(PumpUntil(loop, [&] { return fired.back() == 'X'; }));
}

TEST(PollEventLoopTest, PostFromAnotherThreadWakesABlockedWait) {
  PollEventLoop loop;
  std::atomic<int> ran{0};
  std::thread poster([&] {
    std::this_thread::sleep_for(Ms(20));
    for (int i = 0; i < 100; ++i) loop.Post([&] { ++ran; });
  });
  const auto start = SteadyClock::now();
  loop.WaitForEvents(5000);
  const auto waited = SteadyClock::now() - start;
  poster.join();
  EXPECT_LT(waited, Ms(2000)) << "the post did not wake the wait";

  loop.ProcessPendingEvents();
  EXPECT_EQ(ran.load(), 100);
  // With the queue empty, a wait runs out its time-out instead of returning at once.
  const auto again = SteadyClock::now();
  loop.WaitForEvents(30);
  EXPECT_GE(SteadyClock::now() - again, Ms(25));
}

TEST(PollEventLoopTest, NestedPumpingRunsEachEventOnceAndInOrder) {
  PollEventLoop loop;

  // A timer whose callback pumps the loop is not run again by the nested passes.
  int ticks = 0;
  const int timer = loop.AddTimer(1, [&] {
    ++ticks;
    for (int i = 0; i < 5; ++i) {
      loop.ProcessPendingEvents();
      loop.WaitForEvents(0);
    }
  });
  ASSERT_TRUE(PumpUntil(loop, [&] { return ticks > 0; }));
  EXPECT_EQ(ticks, 1);
  loop.SetTimerEnabled(timer, false);

  // Posted callbacks stay first in, first out when the first one pumps the rest.
  std::string order;
  loop.Post([&] {
    order += 'A';
    loop.ProcessPendingEvents();
  });
  loop.Post([&] { order += 'B'; });
  loop.Post([&] {
    order += 'C';
    loop.Post([&] { order += 'D'; });  // queued for a later pass, not this one
  });
  loop.ProcessPendingEvents();
  EXPECT_EQ(order, "ABC");
  loop.ProcessPendingEvents();
  EXPECT_EQ(order, "ABCD");
}

TEST(PollEventLoopTest, WatchesFollowEnableAndSurviveChangesFromTheirCallbacks) {
  PollEventLoop loop;
  Pipe a, b;
  int aCalls = 0, bCalls = 0;
  int aId = -1;
  // The callback pumps the loop without reading: its own watch is not re-entered, and it
  // removes itself and adds another watch while the loop iterates.
  aId = loop.AddReadWatch(a.r, [&] {
    ++aCalls;
    loop.ProcessPendingEvents();
    loop.RemoveWatch(aId);
    loop.AddReadWatch(b.r, [&] {
      ++bCalls;
      char c;
      EXPECT_EQ(read(b.r, &c, 1), 1);
    });
  });

  loop.ProcessPendingEvents();
  EXPECT_EQ(aCalls, 0);
  a.Send("x");
  ASSERT_TRUE(PumpUntil(loop, [&] { return aCalls > 0; }));
  PumpFor(loop, Ms(20));
  EXPECT_EQ(aCalls, 1) << "a removed watch ran again (its byte is still unread)";

  // The watch added from inside the callback works, and a disabled watch neither runs nor
  // wakes the wait.
  b.Send("1");
  ASSERT_TRUE(PumpUntil(loop, [&] { return bCalls == 1; }));
  loop.SetWatchEnabled(aId + 1, false);
  b.Send("2");
  const auto start = SteadyClock::now();
  loop.WaitForEvents(30);
  EXPECT_GE(SteadyClock::now() - start, Ms(25));
  loop.ProcessPendingEvents();
  EXPECT_EQ(bCalls, 1);
  loop.SetWatchEnabled(aId + 1, true);
  ASSERT_TRUE(PumpUntil(loop, [&] { return bCalls == 2; }));
}

TEST(PollEventLoopTest, RunCallsIdleAndEndsOnQuit) {
  // Idle that asks to be called again runs repeatedly until it quits.
  {
    PollEventLoop loop;
    int idles = 0;
    loop.Run([&](bool& done) {
      EXPECT_TRUE(done);
      if (++idles == 5) loop.Quit();
      done = false;
    });
    EXPECT_EQ(idles, 5);
    EXPECT_TRUE(loop.QuitRequested());
  }
  // Idle that is done blocks the loop until the next event; each event is followed by one idle
  // call; a Quit from another thread ends Run.
  {
    PollEventLoop loop;
    int idles = 0;
    std::atomic<int> posts{0};
    std::thread other([&] {
      for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(Ms(10));
        loop.Post([&] { ++posts; });
      }
      std::this_thread::sleep_for(Ms(10));
      loop.Quit();
    });
    loop.Run([&](bool&) { ++idles; });
    other.join();
    EXPECT_EQ(posts.load(), 3);
    EXPECT_GE(idles, 1);
    EXPECT_LE(idles, 7) << "idle ran without events: the loop did not block";
  }
}

// The real clock sits with the real loop: day counts from the system clock, the zone's offset,
// and the monotonic millisecond counter that the loop's waits are measured with.
TEST(RealClockTest, DayCountsOffsetAndMillisecondCounter) {
  RealClock clock;
  const double expected = kUnixEpochDays + static_cast<double>(time(nullptr)) / 86400.0;
  EXPECT_NEAR(clock.NowUtc(), expected, 2.0 / 86400.0);

  const char* oldTz = getenv("TZ");
  const std::optional<std::string> saved = oldTz ? std::optional<std::string>(oldTz) : std::nullopt;
  setenv("TZ", "JST-9", 1);
  tzset();
  EXPECT_DOUBLE_EQ(clock.LocalOffsetDays(), 9.0 / 24.0);
  EXPECT_NEAR(clock.NowLocal() - clock.NowUtc(), 9.0 / 24.0, 1e-6);
  setenv("TZ", "UTC0", 1);
  tzset();
  EXPECT_DOUBLE_EQ(clock.LocalOffsetDays(), 0.0);
  if (saved) {
    setenv("TZ", saved->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  const uint32_t before = clock.TickCountMs();
  std::this_thread::sleep_for(Ms(20));
  const uint32_t elapsed = clock.TickCountMs() - before;
  EXPECT_GE(elapsed, 19u);
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace quarnel
