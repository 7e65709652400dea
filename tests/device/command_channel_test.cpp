// The command channel under the virtual clock: acknowledgement waits, their time-outs, the
// busy wait, and the pumping delay on the wrapping millisecond counter.
#include "device/command_channel.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/virtual_rig.h"

namespace quarnel::test {
namespace {

struct AckCase {
  const char* name;
  const char* reply;  // reply body, empty for none
  bool result;
  bool ackFailed;
  bool ackRejected;
  int maxWaitMs;  // the wait ends within this many virtual ms
};

class AckWait : public ::testing::TestWithParam<AckCase> {};

TEST_P(AckWait, EndsAsTheReplySays) {
  const AckCase& c = GetParam();
  VirtualRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  if (*c.reply) peer.On("$PMTK182,4", {c.reply}, 5);
  ASSERT_TRUE(rig.Open());
  const int64_t start = rig.loop.NowMs();
  const bool ok = rig.device.channel.SendWithAck("$PMTK182,4");
  const int64_t waited = rig.loop.NowMs() - start;
  EXPECT_EQ(ok, c.result);
  EXPECT_EQ(rig.state.AckFailed, c.ackFailed);
  EXPECT_EQ(rig.state.AckRejected, c.ackRejected);
  EXPECT_LE(waited, c.maxWaitMs);
  EXPECT_EQ(peer.Received().at(0), "$PMTK182,4*21");
  if (c.maxWaitMs > 2000) {  // runs its full time
    EXPECT_EQ(rig.state.LastAckWaitMs, 2000);
    EXPECT_GE(waited, 2000);
  } else {
    EXPECT_LT(rig.state.LastAckWaitMs, 50);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, AckWait,
    ::testing::Values(AckCase{"Done", "$PMTK001,182,4,3", true, false, false, 30},
                      AckCase{"Failed", "$PMTK001,182,4,2", false, true, false, 30},
                      AckCase{"Unsupported", "$PMTK001,182,4,1", false, false, true, 30},
                      // The acknowledgement of a command the dispatcher does not map changes no
                      // flag, so the wait runs its full time.
                      AckCase{"Unmapped", "$PMTK001,220,3", false, false, false, 2100},
                      AckCase{"NoAnswer", "", false, false, false, 2100}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(CommandChannel, ClosingTheWindowEndsAWaitAtOnce) {
  VirtualRig rig;
  ASSERT_TRUE(rig.Open());
  rig.loop.ScheduleIn(100, [&] { rig.loop.Post([&] { rig.state.Closing = true; }); });
  const int64_t start = rig.loop.NowMs();
  EXPECT_FALSE(rig.device.channel.SendWithAck("$PMTK182,2,7"));
  EXPECT_LE(rig.loop.NowMs() - start, 110);
  EXPECT_LE(rig.state.LastAckWaitMs, 110);
}

TEST(CommandChannel, AClosedPortEndsTheWaitAndStillEchoes) {
  VirtualRig rig;
  rig.main["CheckBoxCommand"].SetChecked(true);
  EXPECT_FALSE(rig.device.channel.SendWithAck("$PMTK182,2,7"));
  EXPECT_EQ(rig.state.LastAckWaitMs, 0);
  ASSERT_FALSE(rig.MonitorLines().empty());
  EXPECT_EQ(rig.MonitorLines().back(), "< $PMTK182,2,7*3C");
}

TEST(CommandChannel, BlockCommandWaitsForTheReadAcknowledgement) {
  VirtualRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PMTK182,7,", {"$PMTK182,8,00000000,FFFF", "$PMTK001,182,7,3"}, 20);
  ASSERT_TRUE(rig.Open());
  EXPECT_TRUE(rig.device.channel.SendBlockCommand("$PMTK182,7,FFF000,2"));
  EXPECT_FALSE(rig.state.BlockFailed);

  VirtualRig silent;
  ASSERT_TRUE(silent.Open());
  const int64_t start = silent.loop.NowMs();
  EXPECT_FALSE(silent.device.channel.SendBlockCommand("$PMTK182,7,FFF000,2"));
  EXPECT_GE(silent.loop.NowMs() - start, 3000);
}

TEST(CommandChannel, WaitNotBusyCountsItsPasses) {
  VirtualRig rig;
  ASSERT_TRUE(rig.Open());
  rig.state.CommandBusy = true;
  EXPECT_FALSE(rig.device.channel.WaitNotBusy(4));  // still busy after 4 x 50 ms
  rig.loop.ScheduleIn(120, [&] { rig.loop.Post([&] { rig.state.CommandBusy = false; }); });
  EXPECT_TRUE(rig.device.channel.WaitNotBusy(40));
  EXPECT_FALSE(rig.state.CommandBusy);
}

// The delay must end after the right time wherever the 32-bit counter stands: below the
// signed limit, across it (the sum turns negative), across the wrap to zero, and at zero.
class PumpDelayAcross : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PumpDelayAcross, TheCounter) {
  VirtualRig rig(GetParam());
  const int64_t start = rig.loop.NowMs();
  rig.device.channel.PumpDelay(100);
  const int64_t waited = rig.loop.NowMs() - start;
  EXPECT_GE(waited, 100);
  EXPECT_LE(waited, 101);
}

INSTANTIATE_TEST_SUITE_P(Counter, PumpDelayAcross,
                         ::testing::Values(1000u, 0x7FFFFFF0u, 0x7FFFFFFFu, 0xFFFFFFF0u,
                                           0xFFFFFFFFu, 0u));

TEST(CommandChannel, PumpDelayRunsTheTickAndTheReceivePath) {
  VirtualRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  ASSERT_TRUE(rig.Open());
  rig.device.mainLoop.StartTimer();
  const int32_t ticks = rig.state.TickCount;
  peer.Send("$PMTK001,182,2,3*25\r\n");
  rig.device.channel.PumpDelay(500);
  EXPECT_GE(rig.state.TickCount - ticks, 9);
  EXPECT_TRUE(rig.state.AckOk);
}

}  // namespace
}  // namespace quarnel::test
