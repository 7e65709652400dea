#include "download/log_control.h"

#include "common/form_erase_log.h"
#include "common/message_box.h"
#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/commands.h"
#include "download/download_engine.h"
#include "download/exchange.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int32_t kStatusLogging = 2;
constexpr int kEraseWaitPasses = 500;       // 50 s in steps of 100 ms (binary-mode loggers)
constexpr uint32_t kEraseWaitMs = 50'000;   // the longest wait for the erase's acknowledgement
constexpr uint32_t kEraseIgnoredMs = 3000;  // acknowledgements within the first 3 s do not count
constexpr int kHoluxBusyPasses = 100;       // 2 s in steps of 20 ms
// The write position of an erased log: nothing written, or at most the first sector's header.
constexpr int32_t kErasedPointerLimit = 0x200;

}  // namespace

LogControl::LogControl(Services& svc)
    : svc_(svc),
      st_(svc.state),
      window_("FormEraseLog", "Erase log", kEraseLogFormBounds, EraseLogFormTable()) {
  window_.OnShow = [this] { FormActivate(); };
  W("ButtonNo").OnClick = [this] { ButtonNoClick(); };
}

void LogControl::ButtonStartLogClick() {
  if (st_.DownloadCounter < 0) st_.StartLogRequest = true;
}

void LogControl::ButtonStopLogClick() {
  if (st_.DownloadCounter < 0) st_.StopLogRequest = true;
}

bool LogControl::Switch(const char* command) {
  CommandScope busy(svc_);
  svc_.channel->SendWithAck(command);
  return svc_.channel->SendWithAck(mtk::kQueryStatus);
}

bool LogControl::StartLogging() {
  return Switch("$PMTK182,4");
}

bool LogControl::StopLogging() {
  return Switch(mtk::kStopLogging);
}

void LogControl::ButtonEraseLogClick() {
  if (st_.DownloadCounter >= 0) return;
  const MessageResult answer =
      svc_.Message(svc_.Msg("Erase all Log data?\r\n", "ログデータを消去しますか?\r\n"),
                   MessageKind::Warning, MessageButtons::YesNo);
  if (answer == MessageResult::Yes) OpenEraseDialog();
}

void LogControl::OpenEraseDialog() {
  ShowCentred(svc_.dialogs, svc_.main, window_, true);
}

void LogControl::FormActivate() {
  st_.DownloadCounter = 0;
  W("LabelMsg").SetText("Erasing ...");
  W("LabelEtime").SetText("");
  FontSpec font = W("LabelMsg").Font();
  font.size = static_cast<int>(svc_.main["PanelTop"].Font().size * 1.2 + 0.5);
  W("LabelMsg").SetFont(font);
  eraseCloseClicked_ = false;
  st_.EraseRequest = true;
}

void LogControl::ButtonNoClick() {
  eraseCloseClicked_ = true;
  st_.DownloadCounter = -1;
  window_.Close();
}

void LogControl::ShowElapsed(double startUtc) {
  W("LabelEtime").SetText(FormatDateTime("nn:ss", svc_.clock.NowUtc() - startUtc));
}

void LogControl::WaitBeforeClose() {
  W("ButtonNo").SetVisible(true);
  const int passes = st_.AutoErase ? 5 : 20;
  for (int i = 0; i < passes && !eraseCloseClicked_; ++i) svc_.channel->PumpDelay(100);
}

void LogControl::ReportErase(Outcome outcome, const std::string& detail) {
  if (svc_.run != nullptr) svc_.run->Report(AutoStep::Erase, outcome, detail);
}

LogControl::LogAfterErase LogControl::AskLogAfterErase() {
  CommandChannel& ch = *svc_.channel;
  st_.RecordPointer = -1;
  st_.RecordCount = -1;
  const bool answered = ch.SendWithAck("$PMTK182,2,8") && ch.SendWithAck("$PMTK182,2,10");
  LogAfterErase after;
  if (!answered || st_.RecordPointer < 0 || st_.RecordCount < 0) {
    after.why = "the logger did not confirm the erase and did not answer for its log";
  } else if (st_.RecordCount != 0 || st_.RecordPointer > kErasedPointerLimit) {
    after.why = "the logger still reports " + GroupThousands(st_.RecordCount) +
                " records, written up to 0x" + HexText(static_cast<uint32_t>(st_.RecordPointer));
  } else {
    after.empty = true;
  }
  svc_.main["LabelRecPoint"].SetText(answered ? HexText(static_cast<uint32_t>(st_.RecordPointer))
                                              : std::string());
  return after;
}

void LogControl::EraseLog() {
  CommandChannel& ch = *svc_.channel;
  st_.EraseRequest = false;
  W("LabelMsg").SetText("Erasing ...");
  svc_.loop.ProcessPendingEvents();
  W("ButtonNo").SetVisible(false);
  st_.OperationBusy = true;
  const double start = svc_.clock.NowUtc();
  ch.WaitNotBusy(40);

  if (st_.BinaryMode) {
    for (int i = 0; i < kHoluxBusyPasses && st_.HoluxBusy; ++i) ch.PumpDelay(20);
    {
      CommandScope busy(svc_);
      ch.SendWithAck(holux::kOpenTransfer);
      ch.SendCommand("$PHLX839");
      st_.HoluxEraseDone = false;
      for (int i = 0; i < kEraseWaitPasses && !st_.HoluxEraseDone; ++i) {
        ch.PumpDelay(100);
        ShowElapsed(start);
      }
      ch.SendCommand(holux::kCloseTransfer);
    }
    if (st_.HoluxEraseDone) {
      if (engine_) engine_->ClearProgress();
      W("LabelMsg").SetText("Erase completed.");
    } else {
      W("LabelMsg").SetText("Time Over!!");
    }
    WaitBeforeClose();
    if (st_.HoluxEraseDone)
      ReportErase(Outcome::Done, {});
    else
      ReportErase(Outcome::Failed, "the logger did not confirm the erase");
    svc_.main["LabelLogCount"].SetText("");
    svc_.main["LabelRecPoint"].SetText("");
    window_.Close();
    st_.OperationBusy = false;
    W("ButtonNo").SetVisible(true);
    st_.DownloadCounter = -1;
    return;
  }

  {
    CommandScope busy(svc_);
    ch.SendWithAck(mtk::kQueryStatus);
    if ((st_.LogStatusFlags & kStatusLogging) != 0 && !ch.SendWithAck(mtk::kStopLogging)) {
      // The memory stays as it is; the window waits for Close.
      W("LabelMsg").SetText("Can't Stop Logging mode");
      W("ButtonNo").SetVisible(true);
      ReportErase(Outcome::Failed, "Can't Stop Logging mode");
    } else {
      st_.AckOk = st_.AckFailed = st_.AckRejected = false;
      // The image kept of the last download is of a log that is going away.
      if (engine_) engine_->ForgetKeptImage();
      ch.SendCommand(mtk::kEraseLog);
      // The first 3 s and the 50 s are measured on the clock, not counted in passes: on a busy
      // machine a pass takes longer than its 100 ms, and a logger that answers after 4 s would
      // have its acknowledgement thrown away with the early ones (and the window wait 50 s).
      const uint32_t sentMs = svc_.clock.TickCountMs();
      bool ignoring = true;
      for (;;) {
        ch.PumpDelay(100);
        ShowElapsed(start);
        const uint32_t elapsedMs = svc_.clock.TickCountMs() - sentMs;
        if (ignoring && elapsedMs >= kEraseIgnoredMs) {
          ignoring = false;
          st_.AckOk = st_.AckFailed = st_.AckRejected = false;
        }
        if (!ignoring && (st_.AckOk || st_.AckFailed || st_.AckRejected)) break;
        if (elapsedMs >= kEraseWaitMs || st_.Closing) break;
      }
      // The acknowledgement only says the command ended (an early one was thrown away above,
      // a late one may never come): whether the log is gone is what the logger answers now.
      const bool acknowledged = st_.AckOk;
      const LogAfterErase after = AskLogAfterErase();
      if (after.empty) {
        if (engine_) engine_->ClearProgress();
        W("LabelMsg").SetText("Erase completed.");
        if (!acknowledged)
          svc_.Monitor(
              "The erase was not acknowledged in time, but the logger reports an empty "
              "log.");
      } else {
        W("LabelMsg").SetText("Time Over!!");
      }
      WaitBeforeClose();
      if (after.empty)
        ReportErase(Outcome::Done, {});
      else
        ReportErase(Outcome::Failed, after.why);
      window_.Close();
    }
    ch.SendWithAck(mtk::kQueryStatus);
  }
  st_.OperationBusy = false;
  W("ButtonNo").SetVisible(true);
  st_.DownloadCounter = -1;
}

}  // namespace quarnel
