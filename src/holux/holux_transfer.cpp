#include "holux/holux_transfer.h"

#include <algorithm>

#include "device/command_channel.h"
#include "device/commands.h"
#include "device/device_link.h"
#include "download/download_engine.h"
#include "holux/binary_block.h"

namespace quarnel {

namespace {

constexpr uint8_t kVerdictWaiting = 1;
constexpr uint8_t kVerdictNmea = 3;
constexpr int kNmeaWaitSteps = 700;   // x 10 ms
constexpr int kBlockWaitSteps = 750;  // x 2 ms
constexpr size_t kMonitorBytes = 80;
constexpr int32_t kNoChecksum = -1;  // "FFFFFFFF" in "$PHLX902"
constexpr int32_t kOldM241PlusTracks = 32;

}  // namespace

HoluxTransfer::HoluxTransfer(Services& svc, DownloadEngine& engine)
    : svc_(svc), st_(svc.state), engine_(engine) {}

void HoluxTransfer::ReadLayout(const std::string& modelKey, const std::string& row) {
  layout_ = quarnel::ReadLayout(row);
  if (!layout_.complete)
    svc_.Message(InsufficientLayoutMessage(modelKey, svc_.languageEnglish), MessageKind::Error);
  st_.LogFormatMask = layout_.contentMask;
}

std::array<CsvAuxColumn, 4> HoluxTransfer::AuxColumns() const {
  std::array<CsvAuxColumn, 4> aux = layout_.aux;
  for (size_t i = 0; i < aux.size(); ++i) {
    if (aux[i].name.empty()) aux[i].name = "Aux" + std::to_string(i + 1);
    if (aux[i].format.empty()) aux[i].format = "%1.0F";
  }
  return aux;
}

bool HoluxTransfer::OverTracks() const {
  return CallHook(svc_.hooks.IsOldM241Plus) && st_.HoluxRecordPoint > kOldM241PlusTracks;
}

bool HoluxTransfer::NeedsKeepAlive() const {
  return st_.HoluxBusy || pointDownloadRunning || OverTracks();
}

void HoluxTransfer::MonitorBlock(std::string_view block) {
  if (!C("CheckBoxLogData").Checked()) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line = ">>";
  for (size_t i = 0; i < block.size() && i < kMonitorBytes; ++i) {
    const auto b = static_cast<uint8_t>(block[i]);
    line += ' ';
    line += kHex[b >> 4];
    line += kHex[b & 15];
  }
  svc_.Monitor(std::move(line));
}

bool HoluxTransfer::AwaitNmea() {
  svc_.link->ClearReceive();
  st_.ProbeVerdict = kVerdictWaiting;
  for (int n = kNmeaWaitSteps; n > 0 && st_.ProbeVerdict != kVerdictNmea && !st_.Closing; --n)
    svc_.channel->PumpDelay(10);
  return !st_.Closing;
}

void HoluxTransfer::AwaitBlock() {
  for (int n = kBlockWaitSteps; n > 0 && !st_.CaptureDone && !st_.CancelRequested; --n)
    svc_.channel->PumpDelay(2);
}

bool HoluxTransfer::ChecksumMatches(std::string_view block) const {
  return st_.HoluxChunkChecksum == kNoChecksum ||
         static_cast<uint32_t>(st_.HoluxChunkChecksum) == BlockCrc(block, st_.BinaryVariant);
}

bool HoluxTransfer::EowFix() const {
  return svc_.settings == nullptr || svc_.settings->EOWfix;
}

void HoluxTransfer::EmptyBuffers() {
  st_.RxBuffer.clear();
  st_.CaptureBuffer.clear();
}

int32_t HoluxTransfer::ReadTrackInformation(bool poll) {
  if (st_.HoluxBusy) return 0;
  CommandChannel& ch = *svc_.channel;
  DeviceLink& link = *svc_.link;
  const bool rescue = C("CheckBoxRescue").Checked();
  st_.HoluxBusy = true;
  const double reference = svc_.clock.NowUtc() + 1.0 / 24.0;
  tracks_.clear();
  failure_.clear();
  st_.CaptureAwaitStart = true;
  st_.CaptureActive = false;

  if (!AwaitNmea()) {
    failure_ = "the window closed";
    st_.HoluxBusy = false;
    return 0;
  }

  if (!poll) {
    ch.SendWithAck(holux::kOpenTransfer);
    if (!st_.HoluxStreamOpen) {
      svc_.Message(
          svc_.Msg("Could not stop the NMEA sentence.", "NMEAセンテンスを停止できませんでした。"),
          MessageKind::Error);
      st_.CaptureActive = st_.CaptureAwaitStart = false;
      svc_.screen.SetCursor(CursorKind::Default);
      failure_ = "Could not stop the NMEA sentence.";
      st_.HoluxBusy = false;
      return 0;
    }
  }

  const int32_t entrySize = layout_.entrySize;
  const int32_t perBlock = layout_.entriesPerBlock;
  int32_t result = 0;
  ch.SendWithAck(holux::kQueryTracks);
  const int32_t count = st_.HoluxDownloadSize;
  if (count < 1) {
    C("LabelLogCount").SetText("");
  } else {
    int32_t blockNumber = 0;
    int64_t bytesReceived = 0;
    int repeats = 0;
    st_.HoluxTransferSize = 0;
    ch.SendWithAck("$PHLX702,0," + std::to_string(count));
    if (st_.HoluxTransferSize == 0) st_.HoluxTransferSize = entrySize * count;
    st_.CaptureLength = std::min(st_.HoluxTransferSize, entrySize * perBlock);
    st_.HoluxChunkLength = 0;
    link.ClearReceive();
    ch.SendWithAck(holux::kAnnounce);
    st_.CaptureDone = false;
    st_.CaptureActive = true;
    ch.SendCommand(holux::kSendBlock);

    bool timedOut = false;
    for (;;) {
      if (st_.Closing) {
        failure_ = "the window closed";
        st_.HoluxBusy = false;
        return 0;
      }
      AwaitBlock();
      if (!st_.CaptureDone || st_.CancelRequested) {
        timedOut = true;
        break;
      }
      st_.CaptureDone = false;
      const std::string block = st_.CaptureBuffer;
      if (block.empty() || static_cast<uint8_t>(block[0]) != 0xFF) {
        timedOut = true;
        break;
      }
      if (static_cast<int64_t>(block.size()) < st_.CaptureLength) continue;

      const int32_t entries = st_.CaptureLength / entrySize;
      const size_t first = static_cast<size_t>(blockNumber) * static_cast<size_t>(perBlock);
      tracks_.resize(first + static_cast<size_t>(std::max(entries, 0)));
      const bool accepted = ChecksumMatches(block) || poll || rescue;
      if (accepted) {
        for (int32_t j = 0; j < entries; ++j) {
          const std::string_view entry = std::string_view(block).substr(
              static_cast<size_t>(j * entrySize), static_cast<size_t>(entrySize));
          bool moved = false;
          tracks_[first + static_cast<size_t>(j)] =
              DecodeTrackEntry(entry, layout_, reference, EowFix(), moved);
          if (moved) week_rollover_ = true;
          bytesReceived += entrySize;
        }
      }
      MonitorBlock(block);
      st_.CaptureBuffer.clear();

      if (accepted && bytesReceived >= static_cast<int64_t>(count) * entrySize) {
        st_.HoluxChunkLength = 0;
        ch.SendCommand(holux::kSendBlock);
        if (st_.HoluxChunkLength > 0) st_.CaptureLength = st_.HoluxChunkLength;
        break;
      }
      if (accepted) {
        repeats = 0;
        ++blockNumber;
        st_.HoluxChunkLength = 0;
        ch.SendWithAck(holux::kSendBlock);
        st_.HoluxTransferSize -= st_.CaptureLength;
        st_.CaptureLength = std::min(st_.HoluxTransferSize, entrySize * perBlock);
        st_.CaptureActive = st_.CaptureAwaitStart = true;
        st_.CaptureDone = false;
        EmptyBuffers();
        ch.SendCommand(holux::kSendBlock);
      } else {
        if (++repeats >= kMaxCrcMismatches) {
          timedOut = true;
          break;
        }
        ch.SendCommand(holux::kRepeatBlock);
        st_.CaptureActive = st_.CaptureAwaitStart = true;
        st_.CaptureDone = false;
        link.ClearReceive();
        ch.SendCommand(holux::kSendBlock);
      }
    }

    result = static_cast<int32_t>(TrackPoints(tracks_));
    C("LabelLogCount").SetText(TrackCountText(tracks_, layout_.capacity, OverTracks()));

    if (timedOut) {
      tracks_.resize(static_cast<size_t>(bytesReceived / entrySize));
      if (rescue) {
        st_.HoluxDownloadSize = static_cast<int32_t>(tracks_.size());
        ch.SendWithAck(holux::kCloseTransfer);
        AwaitNmea();
        ch.SendWithAck(holux::kOpenTransfer);
      } else {
        failure_ = "Track information could not be received.";
        engine_.EndDownload("No response.", failure_);
        result = 0;
        if (poll) {
          link.SendHoluxStop();
        } else {
          svc_.Message(svc_.Msg("Track information could not be received.",
                                "トラック情報を受信できませんでした。"),
                       MessageKind::Error);
        }
        st_.CaptureActive = st_.CaptureAwaitStart = false;
        svc_.screen.SetCursor(CursorKind::Default);
      }
    }
  }

  if (st_.HoluxStreamOpen && poll) link.SendHoluxStop();
  st_.HoluxBusy = false;
  return result;
}

}  // namespace quarnel
