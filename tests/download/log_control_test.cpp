#include "download/log_control.h"

#include <gtest/gtest.h>

#include "download/download_rig.h"
#include "support/engine_rig.h"

namespace quarnel::test {
namespace {

// The erase window is answered as a user would: the loop runs until it closes (or, when
// `pressClose`, Close is pressed once it shows).
struct EraseRig {
  explicit EraseRig(const sim::LoggerOptions& o = {}) : r(o) {
    r.rig.dialogs.onShowWindow = [this](Form& form, bool) {
      r.RunUntil([&] { return !form.Visible() || (form["ButtonNo"].Visible() && r.Idle()); },
                 120'000);
      closedAtMs = r.rig.loop.NowMs();
      if (form.Visible() && pressClose) form["ButtonNo"].UserClick();
    };
  }
  std::string Message() { return r.download.control.EraseWindow()["LabelMsg"].Text(); }
  DownloadRig r;
  bool pressClose = true;
  int64_t closedAtMs = 0;
};

TEST(EraseLog, ErasesAfterConfirmationAndClosesAfterTwoSeconds) {
  sim::LoggerOptions o;
  o.flashMiB = 2;
  o.prefillRecords = 500;
  EraseRig e(o);
  const int64_t start = e.r.rig.loop.NowMs();
  e.r.rig.main["ButtonEraseLog"].UserClick();
  EXPECT_EQ(e.r.rig.dialogs.messages.back().text, "Erase all Log data?\r\n");
  EXPECT_EQ(e.Message(), "Erase completed.");
  EXPECT_EQ(e.r.Logger().Flash().RecordCount(), 0u);
  EXPECT_FALSE(e.r.download.control.EraseWindow().Visible());
  EXPECT_EQ(e.r.rig.state.DownloadCounter, -1);
  EXPECT_FALSE(e.r.rig.state.OperationBusy);
  // The logger takes 4 s; the result then shows for 2 s.
  EXPECT_NEAR(static_cast<double>(e.closedAtMs - start), 6000, 300);
  EXPECT_EQ(e.r.download.control.EraseWindow()["LabelEtime"].Text(), "00:04");
}

// The window's erase as on the desktop: Log Download, Erase Log, Yes, and the erase window waits
// in the program's loop, so the erase its showing asks for runs while it is open, the status
// poll goes on, and the window closes by itself.
TEST(EraseLog, ModalEraseWindowKeepsTheIdleStepRunning) {
  sim::LoggerOptions o;
  o.flashMiB = 2;
  o.prefillRecords = 500;
  o.logging = false;
  EngineRig rig(o);
  rig.dialogs.modalLoop = &rig.loop;
  ASSERT_TRUE(rig.Connect());
  rig.C("ButtonDL").UserClick();
  ASSERT_TRUE(rig.C("PanelLog").Visible());
  rig.RunUntil([] { return false; }, 3000);
  const int64_t start = rig.loop.NowMs();
  rig.C("ButtonEraseLog").UserClick();
  EXPECT_EQ(rig.dialogs.messages.back().text, "Erase all Log data?\r\n");
  EXPECT_EQ(rig.Logger().Flash().RecordCount(), 0u);
  const Form& erase = rig.engine.download.control.EraseWindow();
  EXPECT_FALSE(erase.Visible());
  EXPECT_EQ(erase["LabelMsg"].Text(), "Erase completed.");
  EXPECT_LT(rig.loop.NowMs() - start, 10'000);
  EXPECT_EQ(rig.engine.state.DownloadCounter, -1);
}

TEST(EraseLog, AutoEraseClosesAfterHalfASecond) {
  EraseRig e([] {
    sim::LoggerOptions o;
    o.flashMiB = 2;
    return o;
  }());
  // The /D switch: the idle step opens the erase window once the logger is known.
  e.r.rig.state.LoggerDetected = true;
  e.r.rig.state.AutoErase = true;
  const int64_t start = e.r.rig.loop.NowMs();
  e.r.RunUntil([&] { return !e.r.rig.state.AutoErase; }, 60'000);
  EXPECT_EQ(e.Message(), "Erase completed.");
  EXPECT_NEAR(static_cast<double>(e.closedAtMs - start), 4500, 300);
}

// A logger that finishes its erase within the 3 s in which acknowledgements are not counted: the
// wait runs its course, then the logger's own answer (no records, nothing written) says the log
// is gone, and the automatic run counts the erase as done.
TEST(EraseLog, QuickEraseIsJudgedByWhatTheLoggerReports) {
  sim::LoggerOptions o;
  o.flashMiB = 2;
  o.prefillRecords = 500;
  o.eraseMs = 1500;
  EraseRig e(o);
  AutoRun run(e.r.rig.state);
  e.r.rig.svc.run = &run;
  run.Begin(false, true, false, true);
  e.r.rig.state.LoggerDetected = true;
  e.r.rig.state.AutoErase = true;
  e.r.RunUntil([&] { return !e.r.rig.state.AutoErase; }, 120'000);
  EXPECT_EQ(e.r.Logger().Flash().RecordCount(), 0u);
  EXPECT_EQ(e.Message(), "Erase completed.");
  EXPECT_EQ(run.ExitStatus(), kExitDone);
  EXPECT_TRUE(run.Problems().empty());
}

// The logger's answer after the wait decides, whatever the acknowledgement said.
TEST(EraseLog, OutcomeFollowsTheLoggersAnswerAfterTheWait) {
  struct Case {
    const char* name;
    std::vector<std::string> ackReplies;  // to "$PMTK182,6,1", 4 s later
    std::string pointer, count;           // replies to "$PMTK182,2,8" and "$PMTK182,2,10"
    bool erased;
  };
  const std::vector<Case> cases = {
      {"acknowledged, empty", {"$PMTK001,182,6,3"}, "00000000", "00000000", true},
      {"acknowledged, records left", {"$PMTK001,182,6,3"}, "00012000", "000001F4", false},
      {"no acknowledgement, empty", {}, "00000000", "00000000", true},
      {"no acknowledgement, no answer", {}, "", "", false},
  };
  for (const Case& c : cases) {
    VirtualRig rig;
    ScriptedPeer peer(rig.loop, rig.port);
    peer.On("$PMTK182,2,7", {"$PMTK182,3,7,0", "$PMTK001,182,2,3"});
    if (!c.pointer.empty()) {
      peer.On("$PMTK182,2,8", {"$PMTK182,3,8," + c.pointer, "$PMTK001,182,2,3"});
      peer.On("$PMTK182,2,10", {"$PMTK182,3,10," + c.count, "$PMTK001,182,2,3"});
    }
    peer.On("$PMTK182,6,1", c.ackReplies, 4000);
    RecordStore records;
    quarnel::Download d(rig.svc, records);
    InstallDownload(rig.svc, d);
    AutoRun run(rig.state);
    rig.svc.run = &run;
    run.Begin(false, true, false, true);
    rig.state.AutoErase = true;
    rig.Open();
    rig.dialogs.onShowWindow = [&](Form& form, bool) {
      rig.loop.RunUntil([&] { return !form.Visible(); }, 120'000,
                        [&](bool& done) { rig.device.mainLoop.ApplicationEvents1Idle(done); });
    };
    d.control.OpenEraseDialog();
    EXPECT_EQ(d.control.EraseWindow()["LabelMsg"].Text(),
              c.erased ? "Erase completed." : "Time Over!!")
        << c.name;
    EXPECT_EQ(run.ExitStatus(), c.erased ? kExitDone : kExitFailed) << c.name;
  }
}

TEST(EraseLog, EarlyAcknowledgementIsIgnoredAndEndsInTimeOver) {
  VirtualRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PMTK182,2,7", {"$PMTK182,3,7,0", "$PMTK001,182,2,3"});
  peer.On("$PMTK182,6,1", {"$PMTK001,182,6,3"}, 1000);
  // ... and the log is still there afterwards.
  peer.On("$PMTK182,2,8", {"$PMTK182,3,8,00012000", "$PMTK001,182,2,3"});
  peer.On("$PMTK182,2,10", {"$PMTK182,3,10,000001F4", "$PMTK001,182,2,3"});
  RecordStore records;
  quarnel::Download d(rig.svc, records);
  InstallDownload(rig.svc, d);
  rig.Open();
  int64_t closedAt = 0;
  const int64_t start = rig.loop.NowMs();
  rig.dialogs.onShowWindow = [&](Form& form, bool) {
    rig.loop.RunUntil([&] { return !form.Visible(); }, 120'000,
                      [&](bool& done) { rig.device.mainLoop.ApplicationEvents1Idle(done); });
    closedAt = rig.loop.NowMs();
  };
  d.control.OpenEraseDialog();
  EXPECT_EQ(d.control.EraseWindow()["LabelMsg"].Text(), "Time Over!!");
  EXPECT_NEAR(static_cast<double>(closedAt - start), 52000, 500);
}

TEST(EraseLog, LoggerThatKeepsLoggingIsNotErased) {
  VirtualRig rig;
  ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PMTK182,2,7", {"$PMTK182,3,7,2", "$PMTK001,182,2,3"});
  RecordStore records;
  quarnel::Download d(rig.svc, records);
  InstallDownload(rig.svc, d);
  rig.Open();
  bool stayedOpen = false;
  rig.dialogs.onShowWindow = [&](Form& form, bool) {
    rig.loop.RunUntil([&] { return !rig.state.OperationBusy && !rig.state.EraseRequest; }, 60'000,
                      [&](bool& done) { rig.device.mainLoop.ApplicationEvents1Idle(done); });
    stayedOpen = form.Visible();
    form["ButtonNo"].UserClick();
  };
  d.control.OpenEraseDialog();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(d.control.EraseWindow()["LabelMsg"].Text(), "Can't Stop Logging mode");
  for (const std::string& c : peer.Received()) EXPECT_NE(c.rfind("$PMTK182,6", 0), 0u);
  EXPECT_EQ(rig.state.DownloadCounter, -1);
}

TEST(StartStop, ButtonsWorkThroughTheIdleStepAndNotDuringADownload) {
  sim::LoggerOptions o;
  o.logging = false;
  DownloadRig r(o);
  r.rig.main["ButtonStartLog"].SetEnabled(true);
  r.rig.main["ButtonStartLog"].UserClick();
  r.RunUntil([&] { return !r.rig.state.StartLogRequest; }, 5000);
  EXPECT_TRUE(r.Logger().Flash().Logging());
  EXPECT_EQ(r.rig.main["LabelLogStatus"].Text(), "Log Started");
  r.rig.main["ButtonStopLog"].SetEnabled(true);
  r.rig.main["ButtonStopLog"].UserClick();
  r.RunUntil([&] { return !r.rig.state.StopLogRequest; }, 5000);
  EXPECT_FALSE(r.Logger().Flash().Logging());
  r.rig.state.DownloadCounter = 3;
  r.download.control.ButtonStartLogClick();
  EXPECT_FALSE(r.rig.state.StartLogRequest);
}

}  // namespace
}  // namespace quarnel::test
