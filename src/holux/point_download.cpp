#include "holux/point_download.h"

#include <algorithm>
#include <cmath>

#include "common/message_box.h"
#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/commands.h"
#include "device/device_link.h"
#include "download/download_engine.h"
#include "export/log_record.h"
#include "holux/holux_transfer.h"
#include "holux/track_selector.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr uint8_t kVerdictWaiting = 1;
constexpr int kBusyWaitSteps = 750;  // x 2 ms
constexpr int kCrcPauseMs = 200;
constexpr double kSecondsPerDay = 86400.0;
constexpr double kRemainingFromSeconds = 5.0;

}  // namespace

std::string MinutesSecondsText(double seconds) {
  const auto total = static_cast<int64_t>(std::llround(std::max(seconds, 0.0)));
  const int64_t s = total % 60;
  return std::to_string(total / 60) + ":" + (s < 10 ? "0" : "") + std::to_string(s);
}

std::string ElapsedRemainingText(double elapsedSeconds, int64_t decoded, int64_t total) {
  std::string text = "Elapsed time: " + MinutesSecondsText(elapsedSeconds);
  if (elapsedSeconds >= kRemainingFromSeconds && decoded > 0) {
    const double remaining =
        (static_cast<double>(total) / static_cast<double>(decoded) - 1.0) * elapsedSeconds;
    text += " (Remaining " + MinutesSecondsText(remaining) + ")";
  }
  return text;
}

PointDownload::PointDownload(Services& svc, HoluxTransfer& transfer, DownloadEngine& engine,
                             TrackSelector& selector)
    : svc_(svc), st_(svc.state), transfer_(transfer), engine_(engine), selector_(selector) {}

int PointDownload::NextChecked(int index) const {
  for (int i = index + 1; i < selector_.RowCount(); ++i)
    if (selector_.Checked(i)) return i;
  return -1;
}

int32_t PointDownload::NextCaptureLength() const {
  if (st_.HoluxChunkLength > 0) return st_.HoluxChunkLength;
  const RecordLayout& layout = transfer_.Layout();
  const int64_t points = transfer_.Tracks()[static_cast<size_t>(current_)].points;
  const int64_t left = points * layout.recordSize - bytesReceived_;
  return static_cast<int32_t>(
      std::min<int64_t>(left, static_cast<int64_t>(layout.recordsPerBlock) * layout.recordSize));
}

void PointDownload::RequestTrack() {
  CommandChannel& ch = *svc_.channel;
  const TrackEntry& track = transfer_.Tracks()[static_cast<size_t>(current_)];
  ch.SendWithAck("$PHLX703," + std::to_string(track.reference) + "," +
                 std::to_string(track.points));
  st_.HoluxChunkLength = 0;
  ch.SendWithAck(holux::kAnnounce);
  st_.CaptureLength = NextCaptureLength();
}

void PointDownload::DecodeBlock(const std::string& block) {
  const RecordLayout& layout = transfer_.Layout();
  const auto size = static_cast<size_t>(layout.recordSize);
  const auto trackNumber = static_cast<uint16_t>(current_ + 1);
  for (size_t at = 0; size > 0 && at + size <= block.size(); at += size) {
    bool moved = false;
    const LogRecord r =
        DecodePointRecord(std::string_view(block).substr(at, size), layout, st_.StatusMask,
                          trackNumber, reference_, transfer_.EowFix(), moved);
    if (moved && PointStorable(r)) transfer_.NoteWeekRollover();
    if (PointStorable(r) && svc_.records != nullptr) svc_.records->Append(r);
    ++st_.DecodedRecords;
  }
}

void PointDownload::ShowProgress(const std::string& block) {
  const int64_t decoded = st_.DecodedRecords;
  if (Control* bar = svc_.main.Find("Image1")) DrawProgressBar(*bar, decoded, total_);
  transfer_.MonitorBlock(block);
  const double percent = total_ > 0 ? static_cast<double>(decoded) * 100.0 / total_ : 0.0;
  C("LabelProgress")
      .SetText(FormatFloat("%3.1f%%", percent) + " (" + GroupThousands(decoded) + " / " +
               GroupThousands(total_) + ")");
  const double elapsed = (svc_.clock.NowUtc() - startTime_) * kSecondsPerDay;
  C("LabelET").SetText(ElapsedRemainingText(elapsed, decoded, total_));
}

void PointDownload::Run() {
  CommandChannel& ch = *svc_.channel;
  DeviceLink& link = *svc_.link;
  transfer_.pointDownloadRunning = true;
  st_.DownloadCounter = 0;
  for (int n = kBusyWaitSteps; n > 0 && st_.HoluxBusy; --n) ch.PumpDelay(2);
  st_.FlushFormatMask = transfer_.Layout().contentMask;
  reference_ = svc_.clock.NowUtc() + 1.0 / 24.0;
  transfer_.ClearWeekRollover();
  st_.CancelRequested = false;
  engine_.ClearProgress();
  C("ButtonEraseLog").SetEnabled(false);

  if (!link.PortOpen()) {
    svc_.Message(svc_.Msg("RS-232C is not opened.", "RS-232Cを開いていません。"),
                 MessageKind::Error);
    Report(Outcome::Failed, "RS-232C is not opened.");
    Finish();
    return;
  }

  C("LabelStatus").SetText("Waiting...");
  st_.OperationBusy = true;
  C("ButtonSave").SetEnabled(false);
  if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(false);
  C("ButtonDownload").SetEnabled(false);
  C("ButtonCancel").SetEnabled(true);
  ch.WaitNotBusy(300);
  link.ClearReceive();
  st_.BlockAckOk = st_.BlockFailed = false;
  C("LabelStatus").SetText("Loading track information...");

  const auto noValidData = [this](const std::string& why) {
    svc_.Message(svc_.Msg("No valid data.", "有効なデータがありません。"), MessageKind::Error);
    Report(Outcome::Failed, why);
  };

  if (transfer_.ReadTrackInformation(false) == 0) {
    // A failed read has already ended the download (and reported why); an empty list has not:
    // an empty log is nothing to download. A failed read is told to the user as well (a closing
    // window excepted).
    if (st_.DownloadCounter >= 0 && transfer_.Failure().empty()) {
      C("LabelStatus").SetText("Nothing to download.");
      svc_.Message(svc_.Msg("Nothing to download: the logger holds no track.",
                            "ダウンロードするデータがありません（トラックがありません）。"),
                   MessageKind::Information);
      Report(Outcome::Nothing, "the logger holds no track");
    } else if (st_.DownloadCounter >= 0) {
      noValidData(transfer_.Failure());
    } else if (!st_.Closing) {
      svc_.Message(svc_.Msg("No valid data.", "有効なデータがありません。"), MessageKind::Error);
    }
    svc_.screen.SetCursor(CursorKind::Default);
    Finish();
    return;
  }

  const TrackList& tracks = transfer_.Tracks();
  // An automatic or unattended run takes every track and never waits at the window.
  const bool unattended = svc_.run != nullptr && svc_.run->Unattended();
  const bool skipDialog =
      (svc_.settings != nullptr && svc_.settings->SkipOneTrack && tracks.size() < 2) ||
      st_.ScanAndDownload || unattended;
  // An old M-241 Plus lists 32 tracks at most: the newer ones cannot be read.
  unreadTracks_ =
      transfer_.OverTracks()
          ? std::max<int32_t>(0, st_.HoluxRecordPoint - static_cast<int32_t>(tracks.size()))
          : 0;
  if (skipDialog) {
    selector_.FillList();
  } else if (!selector_.ShowModal()) {
    st_.ProbeVerdict = kVerdictWaiting;
    link.SendHoluxStop();
    st_.CancelRequested = true;
    Finish();
    return;
  }

  current_ = NextChecked(-1);
  if (current_ < 0) {
    noValidData("the logger holds no track with points");
    st_.CancelRequested = true;
    Finish();
    return;
  }
  total_ = 0;
  for (int i = current_; i >= 0; i = NextChecked(i))
    total_ += tracks[static_cast<size_t>(i)].points;
  startTime_ = svc_.clock.NowUtc();
  C("LabelStatus").SetText("Download started ...");
  st_.DecodedRecords = 0;

  const RecordLayout& layout = transfer_.Layout();
  const bool rescue = C("CheckBoxRescue").Checked();
  const auto startCapture = [this] {
    st_.CaptureActive = true;
    st_.CaptureDone = false;
    st_.CaptureAwaitStart = false;  // point blocks are captured from their first byte
  };

  if (st_.HoluxStreamOpen) {
    bytesReceived_ = 0;
    RequestTrack();
    link.ClearReceive();
    startCapture();
    ch.SendCommand(holux::kSendBlock);
    st_.CaptureBuffer.clear();
  }

  bool failed = false;
  bool cancelled = false;
  bool lost = false;
  repeats_ = 0;
  for (;;) {
    C("LabelStatus").SetText("Downloading track " + std::to_string(current_ + 1));
    transfer_.AwaitBlock();
    // A lost link also asks for the cancel; it is no cancel of the user's: the points received
    // are kept, as those of a logger that stopped answering are.
    if (!link.PortOpen()) {
      st_.CancelRequested = false;
      lost = true;
      failed = true;
      break;
    }
    if (st_.CancelRequested && !engine_.StoppedFromOutside().empty()) {
      // Stopped from outside: the points received are kept too.
      st_.CancelRequested = false;
      failed = true;
      break;
    }
    if (st_.CancelRequested) {
      C("LabelStatus").SetText("Canceling...");
      cancelled = true;
      break;
    }
    // A block that did not arrive in time is asked for again like a damaged one.
    const bool arrived = st_.CaptureDone;
    st_.CaptureDone = false;
    const std::string block = arrived ? st_.CaptureBuffer : std::string();
    const bool accepted = arrived && (transfer_.ChecksumMatches(block) || rescue);
    if (accepted) DecodeBlock(block);
    if (arrived) ShowProgress(block);
    st_.CaptureBuffer.clear();
    // Only an accepted block counts towards the track: a rejected one is asked for again.
    if (accepted) bytesReceived_ += st_.CaptureLength;

    const int64_t trackBytes =
        static_cast<int64_t>(tracks[static_cast<size_t>(current_)].points) * layout.recordSize;
    if (accepted && bytesReceived_ >= trackBytes) {
      bytesReceived_ = 0;
      current_ = NextChecked(current_);
      if (current_ >= 0) {
        transfer_.EmptyBuffers();
        ch.SendCommand(holux::kSendBlock);
        RequestTrack();
        startCapture();
        transfer_.EmptyBuffers();
        ch.SendCommand(holux::kSendBlock);
        continue;
      }
      ch.SendCommand(holux::kSendBlock);
      if (unreadTracks_ > 0) {
        const std::string why =
            std::to_string(unreadTracks_) + " of " + std::to_string(st_.HoluxRecordPoint) +
            " tracks were left unread (this logger lists 32 tracks at most: Over)";
        svc_.Monitor("Over: " + why + ".");
        Report(Outcome::Incomplete, why);
      } else {
        Report(Outcome::Done, {});
      }
      st_.DownloadFinished = true;
      break;
    }
    if (accepted) {
      C("LabelMsg").SetText("");
      repeats_ = 0;
      st_.HoluxChunkLength = 0;
      transfer_.EmptyBuffers();
      ch.SendWithAck(holux::kSendBlock);
      st_.CaptureLength = NextCaptureLength();
      if (!st_.CancelRequested) {
        startCapture();
        transfer_.EmptyBuffers();
        ch.SendCommand(holux::kSendBlock);
      }
      continue;
    }
    ++repeats_;
    C("LabelErr").SetText((arrived ? "CRC error! " : "No block! ") + std::to_string(repeats_));
    ch.PumpDelay(kCrcPauseMs);
    if (repeats_ >= HoluxTransfer::kMaxCrcMismatches) {
      failed = true;
      break;
    }
    ch.SendWithAck(holux::kRepeatBlock);
    link.ClearReceive();
    startCapture();
    transfer_.EmptyBuffers();
    ch.SendCommand(holux::kSendBlock);
  }

  if (failed && st_.DecodedRecords > 0) {
    // The points received so far are kept as an incomplete result.
    if (st_.HoluxStreamOpen && link.PortOpen()) link.SendHoluxStop();
    const std::string track = std::to_string(current_ + 1);
    const std::string& outside = engine_.StoppedFromOutside();
    engine_.EndIncomplete(lost ? "The link to the logger was lost during track " + track + "."
                          : !outside.empty()
                              ? outside + " during track " + track + "."
                              : "Log data of track " + track + " could not be received.");
  } else if (failed || cancelled) {
    engine_.EndDownload("No response.",
                        cancelled ? "Canceled." : "Log data could not be received.");
    if (!cancelled) {
      if (st_.HoluxStreamOpen) link.SendHoluxStop();
      svc_.Message(
          svc_.Msg("Log data could not be received.", "ログデータを受信できませんでした。"),
          MessageKind::Error);
    }
  }
  C("LabelET").SetText("Elapsed time: " +
                       MinutesSecondsText((svc_.clock.NowUtc() - startTime_) * kSecondsPerDay));
  Finish();
}

void PointDownload::Report(Outcome outcome, const std::string& detail) {
  if (svc_.run != nullptr) svc_.run->Report(AutoStep::Download, outcome, detail);
}

void PointDownload::Finish() {
  if (st_.CancelRequested) {
    st_.CancelRequested = false;
    if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(false);
    C("ButtonCancel").SetEnabled(false);
    st_.DecodedRecords = 0;
    engine_.ClearProgress();
    C("LabelStatus").SetText("Canceled");
  } else {
    C("LabelStatus").SetText("");
  }
  if (st_.HoluxStreamOpen) svc_.link->SendHoluxStop();
  st_.DownloadCounter = -1;
  st_.OperationBusy = false;
  transfer_.pointDownloadRunning = false;
}

}  // namespace quarnel
