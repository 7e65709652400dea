/*
 * Serves the request flags that handlers set on MainState: the idle step checks them in a fixed
 * order on each pass, and the 50 ms tick counts ticks to raise the once-a-second work, the
 * periodic polls and the block timing. Both are guarded against re-entry, because the pump delays
 * inside hooks and command exchanges process events and can start them again. Hooks left empty are
 * skipped through CallHook. The close sequence sets Closing first, which stops the polls and the
 * receive polling, and leaves the idle step blocked.
 */
#include "device/main_loop.h"

#include <algorithm>

#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/commands.h"
#include "device/device_link.h"
#include "device/receive_assembler.h"
#include "device/sentence_codec.h"
#include "platform/locale.h"
#include "platform/port_directory.h"

namespace quarnel {

namespace {

// Clears a flag on every way out of a scope.
class ClearOnExit {
 public:
  explicit ClearOnExit(bool& flag) : flag_(flag) {}
  ~ClearOnExit() { flag_ = false; }
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;

 private:
  bool& flag_;
};

}  // namespace

MainLoop::MainLoop(Services& svc) : svc_(svc) {}

// The first call creates the timer and keeps its id; later calls re-enable that same timer, which
// FormClose disables by id.
void MainLoop::StartTimer() {
  if (timer_id_ < 0)
    timer_id_ = svc_.loop.AddTimer(kTickIntervalMs, [this] { Timer1Timer(); });
  else
    svc_.loop.SetTimerEnabled(timer_id_, true);
}

void MainLoop::ApplicationEvents1Idle(bool& done) {
  MainState& st = svc_.state;
  Form& f = svc_.main;
  CommandChannel& ch = *svc_.channel;

  // The erase request runs before the re-entrancy test: the erase dialog is opened from inside
  // this step's own waits.
  if (st.EraseRequest) {
    // Waits at most 20 x 100 ms = 2 s for a running Holux exchange before the erase starts.
    for (int i = 0; i < 20 && st.HoluxBusy; ++i) ch.PumpDelay(100);
    f["ButtonDownload"].SetEnabled(false);
    if (svc_.hooks.EraseLog)
      svc_.hooks.EraseLog();
    else
      st.EraseRequest = false;
  }

  // The guard against re-entry: pump delays inside the hooks below process events, and those can
  // call the idle step again.
  if (st.InIdleStep) return;
  st.InIdleStep = true;
  bool setCommandBusy = false;
  // Restores the flags on every way out, including the early returns after a download start or a
  // close and the catch.
  struct PassEnd {
    MainState& st;
    bool& setCommandBusy;
    ~PassEnd() {
      if (!st.Closing) st.InIdleStep = false;  // closing keeps the idle step off for good
      if (setCommandBusy) st.CommandBusy = false;
    }
  } passEnd{st, setCommandBusy};

  try {
    // Verdict 3 is NMEA flowing again, so the wait cursor kept for a Holux transfer mode can go.
    if (st.AwaitNmeaResume && st.ProbeVerdict == 3) {
      st.AwaitNmeaResume = false;
      svc_.screen.SetCursor(CursorKind::Default);
    }

    // In binary mode the cancel request stays set and is not served here.
    if (st.CancelRequested && !st.BinaryMode) {
      st.CancelRequested = false;
      CallHook(svc_.hooks.CancelDownload);
    }

    if (st.PortTextTrim) {
      // An entry chosen from the list keeps only its port name, not its description.
      Control& port = f["ComboBoxPort"];
      const std::string name = PortName(port.Text());
      if (name != port.Text()) port.SetText(name);
      st.PortTextTrim = false;
    }

    // Requests wait while a command is busy, the port is closed or a download runs. A download
    // start ends the pass; start logging wins over stop logging, so a stop set together with a
    // start waits for the next pass.
    if (!st.CommandBusy && svc_.port.IsOpen() && st.DownloadCounter < 0) {
      if (st.DownloadRequest) {
        st.DownloadRequest = false;
        if (st.BinaryMode)
          CallHook(svc_.hooks.StartBinaryDownload);
        else
          CallHook(svc_.hooks.StartDownload);
        return;  // the rest of the pass resumes on the next one; Done stays as it is
      }
      if (st.StartLogRequest) {
        st.StartLogRequest = false;
        CallHook(svc_.hooks.StartLogging);
      } else if (st.StopLogRequest) {
        st.StopLogRequest = false;
        CallHook(svc_.hooks.StopLogging);
      }
    }
    // A finished download is decoded and saved even when the link went down just after its
    // last block.
    if (st.DownloadFinished && !st.CommandBusy && st.DownloadCounter < 0 && !st.DownloadRequest &&
        !st.StartLogRequest && !st.StopLogRequest) {
      st.DownloadFinished = false;
      FinishDownload();
    }

    if (st.DownloadCounter < 0 && (st.RmcFresh > 0 || st.GgaFresh > 0 || st.GnsFresh > 0) &&
        svc_.screen.Cursor() != CursorKind::Wait)
      f["ButtonDownload"].SetEnabled(true);

    if (st.ScanRequest) {
      st.ScanRequest = false;
      CallHook(svc_.hooks.ScanThenDownload);
    } else {
      bool agpsStepRan = false;
      AutoRun& run = *svc_.run;
      // The /D erase: scans when the port is closed, then gives detection at most 20 x 50 ms = 1
      // s.
      if (st.AutoErase && !st.ScanAndDownload) {
        if (!svc_.port.IsOpen() && !CallHook(svc_.hooks.PortScan))
          run.Report(AutoStep::Connect, Outcome::NoLogger, "no logger was found");
        for (int i = 0; i < 20 && st.AutoErase && !st.LoggerDetected; ++i) ch.PumpDelay(50);
        if (st.AutoErase && st.LoggerDetected)
          CallHook(svc_.hooks.OpenEraseDialog);  // the erase reports its own outcome
        else if (st.AutoErase)
          run.Report(AutoStep::Connect, Outcome::NoLogger, "no logger answered");
        run.StepOver(AutoStep::Erase);
      }
      // The /G run waits until no erase, /A run or undecoded download is pending; it takes the
      // AGPS button becoming visible within 1 s as the sign that the GPS supports AGPS.
      if (st.AutoAgps && !st.DownloadFinished && !st.ScanAndDownload && !st.AutoErase) {
        agpsStepRan = true;
        if (!svc_.port.IsOpen() && !CallHook(svc_.hooks.PortScan))
          run.Report(AutoStep::Connect, Outcome::NoLogger, "no GPS was found");
        for (int i = 0; i < 20 && st.AutoAgps && !f["ButtonAGPS"].Visible(); ++i) ch.PumpDelay(50);
        if (st.AutoAgps && f["ButtonAGPS"].Visible()) {
          CallHook(svc_.hooks.AgpsUpdate);  // the update reports its own outcome
          ch.PumpDelay(500);
        } else if (st.AutoAgps) {
          svc_.Message(svc_.Msg("GPS doesn't support the AGPS function.",
                                "GPSはAGPS機能をサポートしていません。"),
                       MessageKind::Warning);
          run.Report(AutoStep::Agps, Outcome::Failed, "the GPS does not support AGPS");
        }
        run.StepOver(AutoStep::Agps);
      }
      // /Q closes the window only on a pass with no automatic work left, and never on the pass
      // that ran the AGPS step.
      if (!agpsStepRan && st.QuitWhenDone && !st.AutoAgps && !st.DownloadFinished &&
          !st.ScanAndDownload && !st.AutoErase) {
        CloseMainWindow();
        return;
      }
    }

    if (st.SecondDue) {
      st.SecondDue = false;
      OnceASecond(setCommandBusy);
    }

    // Reads only when more than 6 bytes wait, at most one receive buffer at a time; the rest stays
    // for the next pass.
    if (!st.InReceive && !st.Closing && svc_.port.IsOpen()) {
      const int waiting = svc_.port.PendingReceive();
      if (waiting > 6)
        svc_.receiver->CommX1Receive(std::min(waiting, SerialPort::kReceiveBufferLength));
    }

    if (st.GeoidRequest && !st.GeoidBusy) {
      st.GeoidRequest = false;
      CallHook(svc_.hooks.GeoidReload);
    }

    if (st.BaudTextSync) {
      st.BaudTextSync = false;
      f["ComboBoxBaud2"].SetText(f["ComboBoxBaud"].Text());
    }
  } catch (...) {
    // A failing step ends this pass only; the flags are restored by PassEnd.
    svc_.ReportCaught("the idle step");
    return;
  }

  // The pause that keeps the processor load low; an event that arrives meanwhile ends it.
  svc_.loop.WaitForEvents(5);
  done = false;
}

void MainLoop::OnceASecond(bool& setCommandBusy) {
  MainState& st = svc_.state;
  Form& f = svc_.main;
  if (!svc_.port.IsOpen() || st.Closing) {
    CallHook(svc_.hooks.ClearLogStatus);
  } else if (st.DownloadCounter >= 0) {
    f["LabelET"].SetText("Elapsed time: " +
                         FormatDateTime("nn:ss", svc_.clock.NowUtc() - st.DownloadStartTime));
    f["ButtonEraseLog"].SetEnabled(false);
    f["ButtonStartLog"].SetEnabled(false);
  } else if (!st.OperationBusy && !st.CommandBusy && f["PanelLog"].Visible()) {
    if (st.BinaryMode) {
      if (!st.AwaitNmeaResume) {
        f["ButtonEraseLog"].SetEnabled(true);
        if (CallHook(svc_.hooks.HoluxNeedsKeepAlive))
          svc_.channel->SendWithAck(holux::kQueryTracks);
        else
          CallHook(svc_.hooks.HoluxStatusPoll);
      }
    } else {
      // CommandBusy is held around the probe so the tick's polls stay off. setCommandBusy mirrors
      // it so that PassEnd clears it if the probe throws.
      st.CommandBusy = true;
      setCommandBusy = true;
      // On a slow link the probe runs only when the tick has set SlowPollDue, every 160 ticks (8
      // s); otherwise it runs every second.
      if (st.SlowPollDue || !st.SlowLink) {
        st.SlowPollDue = false;
        CallHook(svc_.hooks.LastSectorProbe);
      }
      st.CommandBusy = false;
      setCommandBusy = false;
      CallHook(svc_.hooks.QueryLogStatus);
      f["ButtonEraseLog"].SetEnabled(true);
    }
  }
  CallHook(svc_.hooks.AgeingStep);
}

void MainLoop::FinishDownload() {
  MainState& st = svc_.state;
  Form& f = svc_.main;
  f["ButtonCancel"].SetEnabled(false);
  // The final part goes to the decoder before the summary, the record count and the save are read,
  // since all of them follow from the decoding.
  if (!st.BinaryMode && !st.LogImage.empty()) {
    // The last part of the log; the hand-over buffer is emptied once the decoder has it.
    CallHook(svc_.hooks.DecodeFinal, st.LogImage, st.FlushFormatMask);
    st.LogImage.clear();
  }
  CallHook(svc_.hooks.ResetNewestMarkIfPastEnd);
  const std::string summary = st.BinaryMode ? "" : CallHook(svc_.hooks.DownloadSummary);
  f["LabelStatus"].SetText("Download completed." + (summary.empty() ? "" : " " + summary));
  if (st.DecodedRecords > 0) {
    f["ButtonSave"].SetEnabled(true);
    // The decoded log can be converted before it is saved.
    if (Control* kml = f.Find("ButtonToKML")) kml->SetEnabled(true);
  }
  // The status query after the download holds CommandBusy, and ClearOnExit releases it even when
  // the exchange throws.
  if (!st.BinaryMode && !st.CommandBusy && svc_.port.IsOpen()) {
    st.CommandBusy = true;
    ClearOnExit busy(st.CommandBusy);
    svc_.channel->SendWithAck(mtk::kQueryStatus);
  }
  st.OperationBusy = false;
  f["ButtonDownload"].SetEnabled(false);
  if (st.DecodedRecords > 0) {
    CallHook(svc_.hooks.SaveLog);
  } else {
    svc_.Message(svc_.Msg(" There are not effective data.", " 有効なデータがありません。"),
                 MessageKind::Warning);
    if (svc_.run != nullptr)
      svc_.run->Report(AutoStep::Download, Outcome::Failed, "no valid records were decoded");
  }
  // The receiver clock correction is offered only when the decoder moved dates by 1024 weeks.
  if (CallHook(svc_.hooks.WeekRolloverCorrected)) CallHook(svc_.hooks.ReceiverClockCorrection);
}

void MainLoop::Timer1Timer() {
  MainState& st = svc_.state;
  // A tick that arrives while one is running, for example from a pump delay inside a hook, is
  // skipped.
  if (st.InTick) return;
  st.InTick = true;
  ClearOnExit tickEnd(st.InTick);
  try {
    ++st.TickCount;
    // 20 ticks of 50 ms make one second; the idle step does the work when it consumes SecondDue.
    if (st.TickCount % 20 == 0) {
      st.SecondDue = true;
      if (st.ScanDialogCloseRequest) {
        st.ScanDialogCloseRequest = false;
        CallHook(svc_.hooks.CloseScanDialog);
      }
      if (!st.BinaryMode && st.DownloadCounter < 0 && !st.OperationBusy && svc_.port.IsOpen() &&
          !st.Closing) {
        // Every 160 ticks (8 s) the model poll is sent. It first waits briefly for a running
        // exchange and is skipped if one is still busy.
        if (st.TickCount % 160 == 0) {
          st.SlowPollDue = true;
          svc_.channel->WaitNotBusy(10);
          if (!st.CommandBusy) {
            const std::string poll = CallHook(svc_.hooks.ModelPollCommand);
            if (!poll.empty()) svc_.channel->SendCommand(poll);
          }
        }
        // The status query goes out every 60 ticks (3 s), on ticks 20, 80, 140 and so on, while
        // the log panel is visible.
        if (st.TickCount % 60 == 20 && svc_.main["PanelLog"].Visible())
          svc_.channel->SendCommand(mtk::kQueryStatus);
      }
    }

    // Supervised from the first request on, so that a block without a single good line is
    // repeated and timed out like any other.
    if (!st.BinaryMode && (st.DownloadCounter > 0 || (st.DownloadCounter == 0 && st.AwaitingBlock)))
      CallHook(svc_.hooks.BlockSupervision);

    TrimMonitor();

    if (st.NextBlockDue && !st.Closing) {
      ++st.InterBlockTicks;
      // The delay counts ticks: with InterBlockDelay 2 the next block is requested on the third
      // tick after NextBlockDue.
      if (st.InterBlockTicks > st.InterBlockDelay) {
        st.NextBlockDue = false;
        CallHook(svc_.hooks.RequestBlock);
      }
    }
  } catch (...) {
    // The next tick starts afresh.
    svc_.ReportCaught("the tick");
  }
}

void MainLoop::TrimMonitor() {
  Control& memo = svc_.main["Memo1"];
  const int limit = svc_.state.MemoMaxLine;
  if (static_cast<int>(memo.Lines().size()) <= limit) return;
  // During a download the monitor is emptied at once; trimming line by line would cost time on
  // every tick.
  if (svc_.state.DownloadCounter > 0) {
    memo.ClearLines();
    return;
  }
  // Trims 10 lines below the limit, giving headroom before the next trim. With a limit of 5000 and
  // 5003 lines, 13 lines go and 4990 stay.
  while (static_cast<int>(memo.Lines().size()) > std::max(0, limit - 10)) {
    memo.DeleteFirstLines(1);
    // Events are processed between deletions so the window keeps responding during a long trim.
    svc_.loop.ProcessPendingEvents();
  }
}

void MainLoop::FormClose() {
  MainState& st = svc_.state;
  // Closing and StopRequested come first, so that waits and polls started from here on stop.
  st.Closing = true;
  st.StopRequested = true;
  if (timer_id_ >= 0) svc_.loop.SetTimerEnabled(timer_id_, false);
  svc_.screen.SetCursor(CursorKind::Wait);
  st.InIdleStep = true;  // the idle step no longer runs
  svc_.loop.ProcessPendingEvents();
  CallHook(svc_.hooks.FreeRecordStore);
  if (svc_.port.IsOpen()) {
    // A receiver in MTK binary output (verdict 6 or an EPO upload) gets the packet back to NMEA
    // before the port closes; 100 ms lets it go out.
    if ((st.ProbeVerdict == 6 || st.EpoBinaryActive) && svc_.hooks.ToNmeaPacket) {
      svc_.link->SendRaw(svc_.hooks.ToNmeaPacket(svc_.port.Baud()));
      svc_.channel->PumpDelay(100);
    }
    svc_.link->ClearReceive();
    svc_.port.Close();
    svc_.channel->PumpDelay(50);
  }
  // Waits at most 50 x 50 ms = 2.5 s for a running tick to end before the settings are saved and
  // the models released.
  for (int i = 0; i < 50 && st.InTick; ++i) svc_.channel->PumpDelay(50);
  CallHook(svc_.hooks.SaveSettings);
  CallHook(svc_.hooks.ReleaseModels);
}

void MainLoop::CloseMainWindow() {
  // A second call does nothing, so the close sequence runs only once.
  if (closed_) return;
  closed_ = true;
  FormClose();
  svc_.main.SetVisible(false);
  if (svc_.hooks.QuitApplication)
    svc_.hooks.QuitApplication();
  else
    svc_.loop.Quit();
}

}  // namespace quarnel
