// The idle step and the tick: which requests are served when, the periodic polls, the end of
// a download, the monitor limit, and the close sequence.
#include "device/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/sentence_codec.h"
#include "support/virtual_rig.h"

namespace quarnel::test {
namespace {

// A rig whose hooks record what the loop asked for.
struct LoopRig : VirtualRig {
  std::vector<std::string> calls;
  LoopRig() {
    auto rec = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
    hooks.StartDownload = rec("StartDownload");
    hooks.StartBinaryDownload = rec("StartBinaryDownload");
    hooks.StartLogging = rec("StartLogging");
    hooks.StopLogging = rec("StopLogging");
    hooks.ClearLogStatus = rec("ClearLogStatus");
    hooks.QueryLogStatus = rec("QueryLogStatus");
    hooks.LastSectorProbe = rec("LastSectorProbe");
    hooks.AgeingStep = rec("AgeingStep");
    hooks.SaveLog = rec("SaveLog");
    hooks.SaveSettings = rec("SaveSettings");
    hooks.DecodeFinal = [this](const std::string& hex, int32_t mask) {
      calls.push_back("DecodeFinal " + hex + " " + std::to_string(mask));
    };
  }
  bool Called(const std::string& name) const {
    for (const auto& c : calls)
      if (c == name) return true;
    return false;
  }
  void Idle() {
    bool done = true;
    device.mainLoop.ApplicationEvents1Idle(done);
  }
};

TEST(IdleStep, RequestsWaitForAnOpenPortAndAFreeChannel) {
  LoopRig rig;
  rig.state.StartLogRequest = true;
  rig.Idle();
  EXPECT_TRUE(rig.state.StartLogRequest) << "port closed: the request stays pending";

  ASSERT_TRUE(rig.Open());
  rig.state.CommandBusy = true;
  rig.Idle();
  EXPECT_TRUE(rig.state.StartLogRequest) << "a command exchange runs";

  rig.state.CommandBusy = false;
  rig.Idle();
  EXPECT_FALSE(rig.state.StartLogRequest);
  EXPECT_TRUE(rig.Called("StartLogging"));
}

TEST(IdleStep, ServesOneRequestPerPassInPriorityOrder) {
  LoopRig rig;
  ASSERT_TRUE(rig.Open());
  rig.state.StartLogRequest = rig.state.StopLogRequest = rig.state.DownloadRequest = true;
  bool done = true;
  rig.device.mainLoop.ApplicationEvents1Idle(done);
  EXPECT_TRUE(done) << "a download request ends the pass at once";
  EXPECT_FALSE(rig.state.InIdleStep);
  EXPECT_EQ(rig.calls, std::vector<std::string>{"StartDownload"});
  rig.Idle();
  rig.Idle();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"StartDownload", "StartLogging", "StopLogging"}));

  rig.state.BinaryMode = true;
  rig.state.DownloadRequest = true;
  rig.Idle();
  EXPECT_EQ(rig.calls.back(), "StartBinaryDownload");
}

TEST(IdleStep, FinishingADownload) {
  LoopRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PMTK182,2,7", {"$PMTK001,182,2,3"});
  ASSERT_TRUE(rig.Open());
  rig.state.LogImage = "0102";
  rig.state.FlushFormatMask = 0x3F;
  rig.state.DecodedRecords = 12;
  rig.state.OperationBusy = true;
  rig.state.DownloadFinished = true;
  rig.Idle();
  EXPECT_TRUE(rig.Called("DecodeFinal 0102 63"));
  EXPECT_TRUE(rig.state.LogImage.empty());
  EXPECT_EQ(rig.main["LabelStatus"].Text(), "Download completed.");
  EXPECT_TRUE(rig.main["ButtonSave"].Enabled());
  EXPECT_FALSE(rig.main["ButtonDownload"].Enabled());
  EXPECT_FALSE(rig.state.OperationBusy);
  EXPECT_FALSE(rig.state.CommandBusy);
  EXPECT_TRUE(rig.Called("SaveLog"));
  ASSERT_FALSE(peer.Received().empty());
  EXPECT_EQ(peer.Received().back(), "$PMTK182,2,7*3C");
  EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(IdleStep, FinishingADownloadWithoutRecordsWarns) {
  LoopRig rig;
  ASSERT_TRUE(rig.Open());
  rig.state.DownloadFinished = true;
  rig.Idle();
  EXPECT_FALSE(rig.Called("SaveLog"));
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, " There are not effective data.");
  EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Warning);
}

TEST(IdleStep, OnceASecondWork) {
  LoopRig rig;
  rig.state.SecondDue = true;
  rig.Idle();
  EXPECT_TRUE(rig.Called("ClearLogStatus")) << "port closed: status labels cleared";

  ASSERT_TRUE(rig.Open());
  rig.calls.clear();
  rig.main["PanelLog"].SetVisible(true);
  rig.state.SecondDue = true;
  rig.Idle();
  EXPECT_EQ(rig.calls,
            (std::vector<std::string>{"LastSectorProbe", "QueryLogStatus", "AgeingStep"}));
  EXPECT_TRUE(rig.main["ButtonEraseLog"].Enabled());

  // On a slow link the last-sector probe waits for the 8-second mark.
  rig.calls.clear();
  rig.state.SlowLink = true;
  rig.state.SecondDue = true;
  rig.Idle();
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"QueryLogStatus", "AgeingStep"}));

  // During a download: the elapsed time instead of the polls.
  rig.calls.clear();
  rig.state.DownloadCounter = 10;
  rig.state.DownloadStartTime = rig.clock.NowUtc() - (75.0 / 86400.0);
  rig.state.SecondDue = true;
  rig.Idle();
  EXPECT_EQ(rig.main["LabelET"].Text(), "Elapsed time: 01:15");
  EXPECT_FALSE(rig.main["ButtonEraseLog"].Enabled());
  EXPECT_EQ(rig.calls, std::vector<std::string>{"AgeingStep"});
}

TEST(IdleStep, ReadsThePortOnlyWhenMoreThanSixBytesWait) {
  LoopRig rig;
  ASSERT_TRUE(rig.Open());
  rig.port.SetReceiveHandler(nullptr);  // no notifications: only the idle step reads
  rig.port.PeerSend("$GPG");
  rig.loop.SleepMs(20);
  rig.Idle();
  EXPECT_EQ(rig.port.PendingReceive(), 4);
  rig.port.PeerSend("LL,1*");
  rig.loop.SleepMs(20);
  rig.Idle();
  EXPECT_EQ(rig.port.PendingReceive(), 0);
}

TEST(IdleStep, PortTextTrimAndBaudSync) {
  LoopRig rig;
  rig.main["ComboBoxPort"].SetText("COM3  Prolific USB-to-Serial");
  rig.state.PortTextTrim = true;
  rig.main["ComboBoxBaud"].SetText("38400");
  rig.state.BaudTextSync = true;
  rig.Idle();
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "COM3");
  EXPECT_EQ(rig.main["ComboBoxBaud2"].Text(), "38400");
  EXPECT_FALSE(rig.state.PortTextTrim);

  // An entry of the listing keeps its port name.
  rig.main["ComboBoxPort"].SetText(
      "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0  FTDI FT232R (/dev/ttyUSB0)");
  rig.state.PortTextTrim = true;
  rig.Idle();
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
}

TEST(IdleStep, QuitWhenDoneClosesOnceNoAutomaticStepIsPending) {
  LoopRig rig;
  rig.state.QuitWhenDone = true;
  rig.state.ScanAndDownload = true;
  rig.Idle();
  EXPECT_FALSE(rig.device.mainLoop.Closed());
  rig.state.ScanAndDownload = false;
  rig.Idle();
  EXPECT_TRUE(rig.device.mainLoop.Closed());
  EXPECT_TRUE(rig.Called("SaveSettings"));
  EXPECT_TRUE(rig.state.InIdleStep) << "the idle step stays off after closing";
}

TEST(IdleStep, UnsupportedAgpsWarnsAndKeepsTheWindowOpen) {
  LoopRig rig;
  ASSERT_TRUE(rig.Open());
  rig.state.AutoAgps = true;
  rig.state.QuitWhenDone = true;
  rig.Idle();
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, "GPS doesn't support the AGPS function.");
  EXPECT_FALSE(rig.state.AutoAgps);
  EXPECT_FALSE(rig.state.QuitWhenDone);
  rig.Idle();
  EXPECT_FALSE(rig.device.mainLoop.Closed());
}

TEST(Tick, PeriodicPollsWhenIdle) {
  LoopRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  rig.hooks.ModelPollCommand = [] { return std::string("$PMTK605"); };
  ASSERT_TRUE(rig.Open());
  rig.main["PanelLog"].SetVisible(true);
  for (int i = 0; i < 160; ++i) rig.device.mainLoop.Timer1Timer();
  rig.Pump(100);
  // Status every 3 s from the first second on (ticks 20, 80, 140); the model poll at 8 s.
  EXPECT_EQ(peer.Received(), (std::vector<std::string>{"$PMTK182,2,7*3C", "$PMTK182,2,7*3C",
                                                       "$PMTK182,2,7*3C", "$PMTK605*31"}));
  EXPECT_TRUE(rig.state.SlowPollDue);
  EXPECT_TRUE(rig.state.SecondDue);

  // No polls while a download runs.
  rig.state.DownloadCounter = 0;
  for (int i = 0; i < 160; ++i) rig.device.mainLoop.Timer1Timer();
  rig.Pump(100);
  EXPECT_EQ(peer.Received().size(), 4u);
}

TEST(Tick, ATickInsideAWaitOfTheTickReturnsAtOnce) {
  LoopRig rig;
  ASSERT_TRUE(rig.Open());
  int supervisions = 0;
  rig.state.DownloadCounter = 1;
  rig.hooks.BlockSupervision = [&] {
    ++supervisions;
    rig.device.channel.PumpDelay(500);  // ten ticks fall due meanwhile
  };
  rig.device.mainLoop.StartTimer();
  rig.Pump(60);
  EXPECT_EQ(supervisions, 1);
  EXPECT_FALSE(rig.state.InTick);
}

TEST(Tick, NextBlockWaitsForTheInterBlockDelay) {
  LoopRig rig;
  int requests = 0;
  rig.hooks.RequestBlock = [&] { ++requests; };
  rig.state.NextBlockDue = true;
  rig.state.InterBlockDelay = 3;
  for (int i = 0; i < 3; ++i) rig.device.mainLoop.Timer1Timer();
  EXPECT_EQ(requests, 0);
  rig.device.mainLoop.Timer1Timer();
  EXPECT_EQ(requests, 1);
  EXPECT_FALSE(rig.state.NextBlockDue);
}

TEST(Tick, MonitorLimit) {
  LoopRig rig;
  rig.state.MemoMaxLine = 100;
  for (int i = 0; i < 105; ++i) rig.svc.Monitor(std::to_string(i));
  rig.device.mainLoop.Timer1Timer();
  ASSERT_EQ(rig.MonitorLines().size(), 90u);
  EXPECT_EQ(rig.MonitorLines().front(), "15");

  for (int i = 0; i < 20; ++i) rig.svc.Monitor("x");
  rig.state.DownloadCounter = 5;
  rig.device.mainLoop.Timer1Timer();
  EXPECT_TRUE(rig.MonitorLines().empty()) << "cleared rather than trimmed during a download";
}

TEST(CloseSequence, ReturnsABinaryModeReceiverToNmeaAndClosesThePort) {
  LoopRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  int packetBaud = 0;
  rig.hooks.ToNmeaPacket = [&](int baud) {
    packetBaud = baud;
    return std::string("\x04\x24\x0E\x00\xFD\x00\x00\x00\xC2\x01\x00\x30\x0D\x0A", 14);
  };
  ASSERT_TRUE(rig.Open(115200));
  rig.state.ProbeVerdict = 6;
  rig.device.mainLoop.StartTimer();
  rig.device.mainLoop.FormClose();
  EXPECT_EQ(packetBaud, 115200);
  // The packet reached the receiver before the port closed, not only the send queue.
  ASSERT_FALSE(peer.Received().empty());
  EXPECT_EQ(peer.Received().back().substr(0, 2), "\x04\x24");
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_TRUE(rig.state.Closing);
  EXPECT_TRUE(rig.state.StopRequested);
  EXPECT_TRUE(rig.Called("SaveSettings"));
  const int32_t ticks = rig.state.TickCount;
  rig.Pump(500);
  EXPECT_EQ(rig.state.TickCount, ticks) << "the tick is stopped";
}

// Closing the link while a Holux transfer mode is open: "$PHLX827" is sent and reaches the
// logger before the close, at any rate, so that the logger does not stay in transfer mode.
TEST(ClosingTheLink, LeavingTheTransferModeReachesTheLogger) {
  for (int baud : {115200, 9600, 4800}) {
    SCOPED_TRACE(baud);
    LoopRig rig;
    ScriptedPeer peer(rig.loop, rig.port);
    ASSERT_TRUE(rig.Open(baud));
    rig.state.HoluxStreamOpen = true;
    rig.device.link.ClosePort();
    EXPECT_FALSE(rig.port.IsOpen());
    EXPECT_EQ(peer.Received(), (std::vector<std::string>{"$PHLX827*" + NmeaChecksum("$PHLX827")}));
  }
}

}  // namespace
}  // namespace quarnel::test
