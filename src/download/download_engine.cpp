#include "download/download_engine.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/message_box.h"
#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/commands.h"
#include "device/device_link.h"
#include "device/sentence_codec.h"
#include "download/exchange.h"
#include "download/hex_bytes.h"
#include "download/line_intake.h"
#include "download/log_cache_store.h"
#include "download/log_control.h"
#include "download/log_status.h"
#include "export/log_record.h"
#include "export/record_variant.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

constexpr int32_t kSectorBytes = 0x10000;
constexpr int32_t kLastSkippableSector = 0xF80000;
constexpr int32_t kStatusStopWhenFull = 4;
constexpr int kStartBusyPasses = 300;  // 15 s for a running exchange to end
constexpr int kNoAnswerTicks = 40;     // 2 s without an acknowledgement
constexpr int kTimeOverTicks = 700;    // 35 s
constexpr int kNmeaResumePasses = 800;
constexpr uint8_t kVerdictWaiting = 1;
constexpr uint8_t kVerdictNmea = 3;
constexpr uint8_t kVerdictMtk = 6;
constexpr size_t kDataStart = 11;           // 0-based index of the first address digit
constexpr int kSectorLines = 32;            // data lines per sector on the sector bar
constexpr uint32_t kDataLineBytes = 0x800;  // the bytes of a full data line of a log read
constexpr int kSilenceTicks = 100;          // 5 s without a line or an acknowledgement
constexpr int kSilenceLines = 3;            // ... or three data lines' time at a slow rate
constexpr int kDataLineChars = 4200;        // a 2 KiB data line with its frame
constexpr uint16_t kLastSectorErased = 0xFFFF;
// How long a logger switched to a fast rate may take to answer after a silent attempt (its
// answer may wait behind a whole block still on the way): 400 x 5 ms.
constexpr int kStillThereConfirmPasses = 400;

// The ranges of [address, address + size) that `missing` does not cover.
std::vector<FlashRange> ReceivedRanges(uint32_t address, uint32_t size,
                                       const std::vector<FlashRange>& missing) {
  return SubtractRanges({{address, size}}, missing);
}

}  // namespace

BlockChoice BlockChoiceFor(int itemIndex) {
  if (itemIndex >= 0 && itemIndex <= 5) return {1024 << itemIndex, 64 >> itemIndex, true};
  return {65536, 1, false};
}

int32_t SkipFailedSectors(int32_t address, const std::array<uint8_t, 32>& failSectorMap) {
  for (;;) {
    const uint32_t a = static_cast<uint32_t>(address);
    const size_t byte = (a / 524288u) % failSectorMap.size();
    const int bit = static_cast<int>((a / 65536u) % 8);
    const bool failed = ((failSectorMap[byte] >> bit) & 1) == 0;
    if (!failed) return address;
    const bool more = address < kLastSkippableSector;
    address += kSectorBytes;
    if (!more) return address;
  }
}

DownloadEngine::DownloadEngine(Services& svc, LogDecoder& decoder, LogStatus& status,
                               LogControl& control)
    : svc_(svc), st_(svc.state), decoder_(decoder), start_(svc, status, control), rate_(svc) {
  decoder_.OnProgress = [this](int32_t decoded, int32_t count) {
    Emit(events.decodeProgress, decoded, count);
  };
  decoder_.OnHoluxText = [this](const std::string& text) {
    if (Control* msg = svc_.main.Find("LabelMsg")) msg->SetText(text);
  };
  // A sector whose data ended before its header's count: the monitor says so.
  decoder_.OnShortfall = [this](const SectorShortfall& s) { svc_.Monitor(ShortfallText(s)); };
}

void DownloadEngine::PrepareDownload() {
  stopWhy_.clear();
  decoder_.ClearWeekRollover();
  C("Memo1").ClearLines();
  if (svc_.records) svc_.records->Clear();
  decoder_.SetSectorRecordCount(0);
  st_.PendingHex.clear();
  st_.RescueMode = C("CheckBoxRescue").Checked();
  SelectBlockSize();
  st_.AckedSinceFlush = 0;
  st_.EndOfDataSeen = false;
  ShowStatus("Waiting...");
  if (svc_.run != nullptr) svc_.run->DownloadStarting();
  st_.DownloadRequest = true;
}

void DownloadEngine::SelectBlockSize() {
  Control& box = C("ComboBoxBlocks");
  const BlockChoice choice = BlockChoiceFor(box.ItemIndex());
  st_.BlockSize = choice.blockSize;
  st_.BlocksPerFlush = choice.blocksPerFlush;
  if (!choice.valid) box.SetItemIndex(6);
}

void DownloadEngine::ErrorUnlessQuiet(const char* english, const char* japanese) {
  // Unattended, the box becomes a line on the status line and the monitor (Engine's rule).
  svc_.Message(svc_.Msg(english, japanese), MessageKind::Error);
}

void DownloadEngine::StartDownload() {
  CommandChannel& ch = *svc_.channel;
  ClearProgress();
  ShowStatus("Waiting...");
  if (!st_.DeviceIdentified) {
    svc_.link->ClosePort();
    ch.PumpDelay(200);
    CallHook(svc_.hooks.DetectAndOpen);
  }
  st_.OperationBusy = true;
  C("ButtonSave").SetEnabled(false);
  if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(false);
  C("ButtonDownload").SetEnabled(false);
  C("ButtonCancel").SetEnabled(true);
  svc_.loop.ProcessPendingEvents();

  ch.WaitNotBusy(kStartBusyPasses);
  svc_.link->ClearReceive();
  st_.BlockAckOk = false;
  st_.BlockFailed = false;

  st_.BlockAddressError = false;
  attempts_.Reset();
  st_.RetryCount = 0;
  st_.InterBlockDelay = attempts_.Delay();
  st_.SkippedBlocks = 0;
  st_.DownloadCounter = 0;
  st_.LogImage.clear();
  raw_.Clear();
  st_.DecodedRecords = 0;
  st_.StopRequested = false;
  erasedSectorStart_ = false;
  pastErasedSpace_ = false;
  handOverFrom_ = -1;
  acceptedTo_ = 0;
  readEnd_ = 0;
  logEnd_ = 0;
  lineEnd_ = 0;
  keptNote_.clear();
  summary_.clear();
  requests_.clear();
  blockStarted_ = false;

  StartSequence::Failure failure;
  if (!start_.Run([this](const std::string& text) { ShowStatus(text); }, failure)) {
    if (failure.empty) {
      // An empty log is nothing to download, not a failure.
      EndDownload("Nothing to download.", "the log is empty", Outcome::Nothing);
      svc_.Message(svc_.Msg("Nothing to download: the log is empty.",
                            "ダウンロードするデータがありません（ログは空です）。"),
                   MessageKind::Information);
      return;
    }
    EndDownload("Aborted.", failure.english);
    ErrorUnlessQuiet(failure.english, failure.japanese);
    return;
  }

  SwitchToFastRate();
  ShowStatus(rate_.Switched()
                 ? "Download started at " + std::to_string(svc_.port.Baud()) + " baud ..."
                 : std::string("Download started ..."));
  CallHook(svc_.hooks.ShowFlashSize);
  logEnd_ = LogEndAtStart();
  DecoderOptions options;
  if (const Settings* s = svc_.settings) {
    options.logDateOffset = s->LogDateOffset;
    options.timeVerification = s->TimeVerification;
    options.eowFix = s->EOWfix;
  }
  options.formatCode = st_.FormatCode;
  options.holuxDecoding = st_.HoluxDecoding;
  options.recordCount = st_.RecordCount;
  options.rescueMode = st_.RescueMode;
  options.loggerFormat = static_cast<uint32_t>(st_.LogFormatMask);
  decoder_.StartDownload(options, svc_.clock.NowUtc());
  // Room for every record the log can hold, made once: a store that grew by doubling would hold
  // its old and new copies at once, and up to twice the room it needs. Room never written to
  // takes no memory.
  if (logEnd_ > 0) {
    decoder_.ReserveFor(logEnd_, options.loggerFormat);
    // The image ends with the block that holds the log's end, which is at most a sector past it.
    // Growing a string by even a little can double it (and copy it), so the room is made once.
    const auto sectors = (static_cast<size_t>(logEnd_) + kSectorBytes - 1) / kSectorBytes;
    raw_.Reserve((sectors + 1) * kSectorBytes);
  }
  st_.ReadAddress = 0;
  st_.DecodedRecords = 0;
  st_.DownloadCounter = 0;
  st_.DownloadStartTime = svc_.clock.NowUtc();
  PrepareKeptImage();
  RequestBlock();
}

void DownloadEngine::SwitchToFastRate() {
  const Control* box = svc_.main.Find("CheckBoxFast");
  if (!st_.FastRequested && (box == nullptr || !box->Checked())) return;
  if (st_.BinaryMode || !svc_.port.IsOpen()) return;
  const std::string device = svc_.ports.DeviceFor(C("ComboBoxPort").Text());
  const std::vector<int> rates = FastRates(device, st_.ModelFastBaud, svc_.port.Baud());
  if (rates.empty()) {
    svc_.Monitor(st_.ModelFastBaud <= 0
                     ? "Fast download: this model is not switched to another rate."
                     : "Fast download: not on this port; the log is read at " +
                           std::to_string(svc_.port.Baud()) + " baud.");
    return;
  }
  ShowStatus("Fast download: asking the logger for " + std::to_string(rates.front()) + " baud.");
  if (rate_.Switch(rates))
    ShowStatus("Fast download: " + std::to_string(svc_.port.Baud()) + " baud.");
}

void DownloadEngine::RestoreRate() {
  if (rate_.Switched() && svc_.port.IsOpen()) rate_.Restore();
}

bool DownloadEngine::FallBackFromFastRate(bool answered, uint32_t missingBytes) {
  if (!rate_.Switched()) return false;
  const bool silent = !answered || silentEnd_;
  const bool damaged = attempts_.Repeats() >= 2 && missingBytes > 0;
  if (!silent && !damaged) return false;
  // Silence alone may be the program's own delay or lines still on the way: a logger that still
  // answers at the fast rate (its answer queued behind what it was sending) stays there.
  if (!damaged && rate_.Answers(kStillThereConfirmPasses)) return false;
  svc_.Monitor("Fast download: the logger stopped answering at " + std::to_string(st_.FastBaud) +
               " baud; the download goes on at " + std::to_string(st_.FastRestoreBaud) + " baud.");
  rate_.Restore();
  // What the block holds stays; the rest is asked for again at the old rate with fresh repeats.
  requests_.clear();
  attempts_.NewBlock();
  st_.RetryCount = 0;
  return true;
}

uint32_t DownloadEngine::LogEndAtStart() const {
  if (st_.RecordPointer <= 0) return 0;
  const bool stopWhenFull = (st_.LogStatusFlags & kStatusStopWhenFull) != 0;
  // A ring log whose last sector was written (or not probed yet) may hold records anywhere.
  if (!stopWhenFull && st_.LastSectorProbe != kLastSectorErased)
    return st_.FlashBytes > 0 ? static_cast<uint32_t>(st_.FlashBytes) : 0;
  return static_cast<uint32_t>(st_.RecordPointer);
}

std::vector<FlashRange> DownloadEngine::InsideLog(const std::vector<FlashRange>& ranges) const {
  return logEnd_ > 0 ? ClipRanges(ranges, 0, logEnd_) : ranges;
}

void DownloadEngine::RequestBlock() {
  if (st_.StopRequested || !svc_.port.IsOpen() || st_.Closing) return;
  if (requests_.empty()) {
    if (!blockStarted_) {
      if (StartBlock()) return;
    } else {
      // A repeat asks only for what is still missing inside the log, one request per range.
      requests_ = InsideLog(block_.Missing());
      if (requests_.empty()) requests_ = block_.Missing();
      if (requests_.empty()) requests_.push_back({block_.Address(), block_.Size()});
      ShowStatus("Retry " + std::to_string(st_.RetryCount) + ": 0x" +
                 HexText(requests_.front().address, 8));
    }
  }
  const FlashRange range = requests_.front();
  requests_.erase(requests_.begin());
  asked_.push_back(range);
  st_.BlockAddressError = false;
  st_.InterBlockTicks = 0;
  linesThisAttempt_ = 0;
  silentTicks_ = 0;
  silentEnd_ = false;
  {
    CommandScope busy(svc_);
    svc_.channel->SendCommand(std::string(mtk::kReadLog) + HexText(range.address) + "," +
                              HexText(range.length));
  }
  st_.BlockWaitTicks = 0;
  st_.AwaitingBlock = true;
}

void DownloadEngine::ReceiveDataLine(const std::string& line) {
  ++linesThisAttempt_;
  silentTicks_ = 0;
  const bool rescueNow = C("CheckBoxRescue").Checked();
  const LineIntake in = TakeDataLine(line, block_, asked_, st_.RescueMode || rescueNow);
  if (in.checksumFailed) {
    ShowStatus("CheckSum Error in sector!! 0x" + line.substr(std::min(kDataStart, line.size()), 8));
    if (!rescueNow) {
      attempts_.LineDamaged();
      st_.InterBlockDelay = attempts_.Delay();
    }
  }
  switch (in.kind) {
    case LineIntake::Kind::Damaged:
      // It stays a hole of its own length, asked for again.
      return;
    case LineIntake::Kind::NoAddress:
      ShowStatus("Record point Error!!");
      st_.BlockAddressError = true;
      return;
    case LineIntake::Kind::Unasked:
      // Damaged on the way whatever its checksum said: what it should have brought stays
      // missing and is asked for again.
      ++st_.DownloadCounter;
      ShowStatus("Data address unmatched !!");
      st_.BlockAddressError = true;
      attempts_.LineDamaged();
      st_.InterBlockDelay = attempts_.Delay();
      return;
    case LineIntake::Kind::Placed:
      break;
  }
  ++st_.DownloadCounter;
  bytesRead_ += in.bytes;
  lineEnd_ = std::max(lineEnd_, in.address + in.bytes);
  if (logEnd_ > 0) Emit(events.readProgress, lineEnd_, logEnd_);
  const bool sectorStart = in.address % kSectorBytes == 0;
  // A sector header's unused bytes are erased memory by design: a line that begins among them
  // (the rest of a header whose first bytes were read already) says nothing about the log's end.
  const bool insideHeader = !sectorStart && in.address % kSectorBytes < kSectorHeaderBytes;
  if (in.erased && !insideHeader) {
    // Erased memory at a sector start was never written: it ends the download in any mode.
    if (sectorStart) {
      st_.EndOfDataSeen = true;
      erasedSectorStart_ = true;
    } else if (!st_.RescueMode) {
      st_.EndOfDataSeen = true;
    }
  }
  st_.SectorChunkCount = sectorStart ? 1 : st_.SectorChunkCount + 1;
  const int chunks = st_.BlocksPerFlush == 64 ? st_.SectorChunkCount / 2 : st_.SectorChunkCount;
  Emit(events.sectorProgress, chunks, kSectorLines);
  st_.ProbeVerdict = kVerdictMtk;
}

int DownloadEngine::SilenceTicks() const {
  const int baud = svc_.port.IsOpen() ? svc_.port.Baud() : 0;
  if (baud <= 0) return kSilenceTicks;
  // Ten bits a character; a tick is 50 ms.
  const int64_t lineTicks = int64_t{kDataLineChars} * 10 * 20 / baud + 1;
  return static_cast<int>(std::max<int64_t>(kSilenceTicks, kSilenceLines * lineTicks));
}

std::string DownloadEngine::MissingRangesText() const {
  return RangesText(raw_.Holes(), ", ");
}

std::string DownloadEngine::TimeLeft() const {
  constexpr double kTimeLeftFromSeconds = 5.0;
  if (st_.DownloadCounter < 0 || logEnd_ == 0 || bytesRead_ == 0) return {};
  const double elapsed = (svc_.clock.NowUtc() - st_.DownloadStartTime) * 86400.0;
  if (elapsed < kTimeLeftFromSeconds) return {};
  const double rate = static_cast<double>(bytesRead_) / elapsed;
  const double left = static_cast<double>(logEnd_ - std::min(lineEnd_, logEnd_)) / rate;
  return TimeLeftText(left);
}

void DownloadEngine::ShowReadingStatus(const std::string& text) {
  std::string status = text;
  if (!keptNote_.empty()) status += " (" + keptNote_ + ")";
  const std::string left = TimeLeft();
  if (!left.empty()) status += ", " + left;
  ShowStatus(status);
}

void DownloadEngine::ReportFinished() {
  // What could not be read, and flash inside the written log that held neither records, markers
  // nor erased space: either leaves the result incomplete (no erase follows it).
  const std::vector<FlashRange>& holes = raw_.Holes();
  std::string why;
  if (!holes.empty()) {
    why = std::to_string(holes.size()) + (holes.size() == 1 ? " range" : " ranges") + " of " +
          GroupThousands(static_cast<int64_t>(RangeBytes(holes))) +
          " bytes could not be read: " + MissingRangesText();
  }
  if (!decoder_.Damage().empty()) {
    const std::string ranges = decoder_.DamageText();
    svc_.Monitor("Damaged flash inside the log at " + ranges + ": the records there are lost.");
    why += std::string(why.empty() ? "" : "; ") + "damaged flash inside the log: " + ranges;
  }
  if (svc_.run == nullptr) return;
  if (why.empty()) {
    svc_.run->Report(AutoStep::Download, Outcome::Done);
    return;
  }
  svc_.run->Report(AutoStep::Download, Outcome::Incomplete, why);
}

void DownloadEngine::BlockSupervision() {
  if (st_.BinaryMode || st_.DownloadCounter < 0) return;
  if (st_.DownloadCounter == 0 && !st_.AwaitingBlock) return;  // before the first request
  CommandChannel& ch = *svc_.channel;
  if (st_.AwaitingBlock) {
    ++st_.BlockWaitTicks;
    ++silentTicks_;
    if (st_.BlockWaitTicks == kNoAnswerTicks) st_.ProbeVerdict = kVerdictWaiting;
    if (st_.BlockWaitTicks > kNoAnswerTicks && st_.ProbeVerdict == kVerdictNmea &&
        !st_.BlockAckOk && !st_.BlockFailed) {
      st_.BlockFailed = true;
      silentEnd_ = true;
      ShowStatus("*** No Answer!! ***");
      ch.PumpDelay(500);
    }
    if (st_.BlockWaitTicks > kTimeOverTicks) {
      st_.BlockFailed = true;
      silentEnd_ = true;
      ShowStatus("*** Time Over!! ***");
      ch.PumpDelay(500);
    }
    // A logger that went silent (out of radio range, frozen) while the port stays open: the
    // attempt ends long before the 35 s time-out.
    if (!st_.BlockAckOk && !st_.BlockFailed && silentTicks_ > SilenceTicks()) {
      st_.BlockFailed = true;
      silentEnd_ = true;
      ShowStatus("*** No Answer!! ***");
    }
  }
  if (!(st_.BlockAckOk || st_.BlockFailed) || st_.Closing) return;
  ConcludeAttempt();
}

void DownloadEngine::BlockAnswered() {
  if (!checkingHead_ || !st_.AwaitingBlock || concludePosted_) return;
  concludePosted_ = true;
  svc_.loop.Post([this, life = std::weak_ptr<int>(life_)] {
    if (life.expired()) return;
    concludePosted_ = false;
    if (!checkingHead_ || !st_.AwaitingBlock || !(st_.BlockAckOk || st_.BlockFailed) ||
        st_.Closing || st_.StopRequested)
      return;
    ConcludeAttempt();
  });
}

void DownloadEngine::ContinueAtOnce() {
  st_.NextBlockDue = true;
  st_.InterBlockTicks = st_.InterBlockDelay;
  if (continuePosted_) return;
  continuePosted_ = true;
  svc_.loop.Post([this, life = std::weak_ptr<int>(life_)] {
    if (life.expired()) return;
    continuePosted_ = false;
    if (!st_.NextBlockDue || st_.Closing || st_.StopRequested) return;
    st_.NextBlockDue = false;
    RequestBlock();
  });
}

void DownloadEngine::ConcludeAttempt() {
  // A head check goes on at once, whichever came first: the tick or the posted answer.
  const bool head = checkingHead_;
  DecideAttempt();
  if (head && st_.NextBlockDue) ContinueAtOnce();
}

void DownloadEngine::DecideAttempt() {
  CommandChannel& ch = *svc_.channel;
  st_.AwaitingBlock = false;
  if (svc_.port.IsOpen() && !st_.ModelPollCommand.empty()) {
    CommandScope busy(svc_);
    ch.SendCommand(st_.ModelPollCommand);
  }
  st_.NextBlockDue = true;
  st_.BlockAckOk = false;
  st_.BlockFailed = false;
  st_.InterBlockTicks = 0;

  AttemptResult attempt;
  attempt.answered = linesThisAttempt_ > 0;
  attempt.moreRanges = !requests_.empty();
  attempt.receivedBytes = block_.Received();
  attempt.missingBytes = static_cast<uint32_t>(RangeBytes(InsideLog(block_.Missing())));
  if (FallBackFromFastRate(attempt.answered, attempt.missingBytes)) return;
  const BlockAction action = attempts_.Decide(attempt);
  st_.RetryCount = attempts_.Repeats();
  if (action == BlockAction::AskNextRange) return;
  requests_.clear();
  switch (action) {
    case BlockAction::AskNextRange:
    case BlockAction::AskMissing:
      return;  // RequestBlock asks for what is missing
    case BlockAction::GiveUp:
      // Nothing of a block inside the log came after the repeats: the download ends there,
      // keeping everything received before.
      st_.NextBlockDue = false;
      EndIncomplete(!attempt.answered ? "The logger stopped answering."
                                      : "No line of the block at 0x" +
                                            HexText(block_.Address(), 6) + " could be read.");
      return;
    case BlockAction::Accept:
      AcceptBlock();
      return;
  }
}

bool DownloadEngine::StartBlock() {
  for (;;) {
    st_.ReadAddress = SkipFailedSectors(st_.ReadAddress, st_.FailSectorMap);
    const auto address = static_cast<uint32_t>(st_.ReadAddress);
    checkingHead_ = address % kSectorBytes == 0 && cache_.NeedsHeadCheck(address);
    if (checkingHead_) {
      block_.Start(address, std::min<uint32_t>(cache_.HeadCheckLength(address), st_.BlockSize));
      // Only the check ranges are asked for (what lies between them is marked as present), and
      // of those only what an earlier, shorter check of the sector did not read.
      for (const FlashRange& gap :
           SubtractRanges({{0, block_.Size()}}, HeadCheckRanges(block_.Size())))
        block_.Put(address + gap.address, std::string(gap.length, '\xFF'));
      if (checkedAddress_ == address) PutCheckedHead();
    } else {
      block_.Start(address, static_cast<uint32_t>(st_.BlockSize));
      for (const FlashRange& r : cache_.Prefill(address, block_.Size())) {
        block_.Put(r.address, cache_.Image().Bytes(r));
        bytesKept_ += r.length;
      }
      if (cache_.Active()) SkipErasedTail();
      // The head just read is the logger's own (a sector closed since carries its count now).
      PutCheckedHead();
      checkedHead_.clear();
    }
    blockStarted_ = true;
    attempts_.NewBlock();
    asked_.clear();
    requests_ = block_.Missing();
    if (!requests_.empty()) return false;
    // Held whole by the kept image: taken without asking the logger.
    ++st_.DownloadCounter;
    AcceptBlock();
    if (st_.StopRequested || st_.DownloadCounter < 0) return true;
    if (st_.ReadAddress % kSectorBytes == 0) {
      // A sector was handed to the decoder: the loop goes on once it is free, so the window
      // stays live.
      ContinueAtOnce();
      return true;
    }
  }
}

void DownloadEngine::SkipErasedTail() {
  // Only where the end of the log is the write pointer (a ring log may hold records anywhere).
  if (logEnd_ == 0 || static_cast<int64_t>(logEnd_) != st_.RecordPointer) return;
  const uint32_t blockEnd = block_.Address() + block_.Size();
  // Only the block the write pointer lies in: a ring log holds older records past it in later
  // sectors.
  if (logEnd_ < block_.Address() || logEnd_ >= blockEnd) return;
  for (const FlashRange& r : block_.Missing()) {
    if (r.End() <= logEnd_) continue;
    // The request for this range brings lines of kDataLineBytes from its start: the first line
    // that starts at or past the write pointer is erased memory and ends the log.
    const uint32_t past = logEnd_ > r.address ? logEnd_ - r.address : 0;
    const uint64_t tail = uint64_t{r.address} +
                          (past + kDataLineBytes - 1) / kDataLineBytes * kDataLineBytes +
                          kDataLineBytes;
    if (tail >= blockEnd) return;
    const auto from = static_cast<uint32_t>(tail);
    for (const FlashRange& gap : ClipRanges(block_.Missing(), from, blockEnd - from))
      block_.Put(gap.address, std::string(gap.length, '\xFF'));
    return;
  }
}

void DownloadEngine::PutCheckedHead() {
  for (const FlashRange& r : HeadCheckRanges(static_cast<uint32_t>(checkedHead_.size())))
    block_.Put(checkedAddress_ + r.address,
               std::string_view(checkedHead_).substr(r.address, r.length));
}

void DownloadEngine::ResolveHeadCheck() {
  checkingHead_ = false;
  blockStarted_ = false;
  attempts_.NewBlock();
  st_.RetryCount = 0;
  const uint32_t sector = block_.Address();
  const bool complete = block_.Complete();
  const CachePlan::Verdict verdict = cache_.CheckHead(sector, block_.Bytes(), complete);
  if (complete) {
    // Read from the logger: the sector's first block takes it as it is.
    checkedHead_ = block_.Bytes();
    checkedAddress_ = sector;
  }
  if (verdict == CachePlan::Verdict::Rejected) {
    svc_.Monitor("Sector 0x" + HexText(sector, 6) +
                 " differs from the image kept of the last download: it is read again.");
  }
  // The next request (already due) starts the sector's first block at the same address.
}

bool DownloadEngine::OverlapsMatch() {
  const uint32_t first = block_.Address();
  for (const FlashRange& r : cache_.Overlaps(first, block_.Size())) {
    const std::string_view got =
        std::string_view(block_.Bytes()).substr(r.address - first, r.length);
    if (ClipRanges(block_.Missing(), r.address, r.length).empty() && cache_.Matches(r, got))
      continue;
    const uint32_t sector = r.address / kSectorBytes * kSectorBytes;
    cache_.Reject(sector);
    svc_.Monitor("The end of the image kept of sector 0x" + HexText(sector, 6) +
                 " no longer matches the logger: the sector is read again.");
    blockStarted_ = false;
    attempts_.NewBlock();
    st_.RetryCount = 0;
    // What was accepted of the sector is not handed over; it is read again.
    if (handOverFrom_ >= 0 && static_cast<uint32_t>(handOverFrom_) >= sector) handOverFrom_ = -1;
    acceptedTo_ = std::min(acceptedTo_, sector);
    st_.EndOfDataSeen = false;
    erasedSectorStart_ = false;
    checkedHead_.clear();
    raw_.ForgetHoles({sector, kSectorBytes});
    // The next request (already due) starts the sector again.
    st_.ReadAddress = static_cast<int32_t>(sector);
    return false;
  }
  return true;
}

bool DownloadEngine::KeepingImages() const {
  return !svc_.cacheDir.empty() && !st_.RescueMode && !st_.BinaryMode;
}

namespace {

std::string LoggerModel(const MainState& st) {
  return !st.ModelKey.empty() ? st.ModelKey : st.GpsDisplayName;
}

std::string SectorsText(int n) {
  return std::to_string(n) + (n == 1 ? " sector" : " sectors");
}

}  // namespace

void DownloadEngine::PrepareKeptImage() {
  cache_.Reset();
  cacheFiles_.clear();
  checkingHead_ = false;
  checkedHead_.clear();
  bytesRead_ = 0;
  bytesKept_ = 0;
  imageKept_ = false;
  if (!KeepingImages()) return;
  const Control* box = svc_.main.Find("CheckBoxFullRead");
  if (st_.FullReadRequested || (box != nullptr && box->Checked())) {
    svc_.Monitor("Full read: the whole log is read again.");
    return;
  }
  KeptImages kept = LoadKeptImages(svc_.cacheDir, LoggerModel(st_), st_.FlashId, st_.FormatCode);
  for (const std::string& problem : kept.problems) svc_.Monitor(problem);
  if (kept.images.empty()) return;
  const CachedLog& newest = kept.images.front();
  // The sectors of the log now: up to the write position, the whole memory once a ring log has
  // wrapped (its last sector written).
  int total =
      static_cast<int>((static_cast<int64_t>(st_.RecordPointer) + kSectorBytes - 1) / kSectorBytes);
  const bool wrapped = (st_.LogStatusFlags & kStatusStopWhenFull) == 0 &&
                       st_.LastSectorProbe != 0xFFFF && st_.LastSectorProbe != 0 &&
                       st_.FlashBytes > 0;
  if (wrapped) total = st_.FlashBytes / kSectorBytes;
  int whole = newest.WholeSectors();
  total = std::max(total, whole);
  int reading = std::max(total - whole, 0);
  if (total > 0) {
    // The log grows from where it was (a ring log round past its end): the sectors from the
    // kept image's write position to the logger's, the one being written included, are new
    // whatever the image holds.
    const int from = static_cast<int>(newest.recordPointer / kSectorBytes) % total;
    const int to =
        static_cast<int>(static_cast<uint32_t>(st_.RecordPointer) / kSectorBytes) % total;
    reading = std::clamp(std::max(reading, (to - from + total) % total + 1), 0, total);
    whole = total - reading;
  }
  const std::string text = std::to_string(whole) + " of " + SectorsText(total) +
                           " already downloaded; reading " + SectorsText(reading);
  ShowStatus(text);
  svc_.Monitor(text + ".");
  if (whole > 0) keptNote_ = std::to_string(whole) + " of " + SectorsText(total) + " kept";
  cacheFiles_ = std::move(kept.files);
  cache_.SetCandidates(std::move(kept.images));
}

void DownloadEngine::ForgetKeptImage() {
  cache_.Reset();
  ForgetKeptImages(svc_.cacheDir, LoggerModel(st_), st_.FlashId, st_.FormatCode);
}

void DownloadEngine::KeepImage() {
  if (imageKept_ || !KeepingImages() || raw_.Bytes().empty()) return;
  imageKept_ = true;
  CachedLog log;
  log.model = LoggerModel(st_);
  log.flashId = st_.FlashId;
  log.formatCode = st_.FormatCode;
  log.recordPointer = st_.RecordPointer;
  log.recordCount = st_.RecordCount;
  log.savedUtc = svc_.clock.NowUtc();
  const std::vector<FlashRange> placed = raw_.Placed();
  log.held = HeldRanges(raw_.Bytes(), placed, raw_.Holes());
  const bool sameLog = cache_.Active() && cache_.Chosen() && cache_.TrustedSectors() > 0;
  // Only what the old image holds beyond this download needs a copy to add it to; otherwise the
  // download's image is written as it is.
  std::string_view image = raw_.Bytes();
  if (sameLog) {
    log.image = raw_.Bytes();
    cache_.AddKeptBeyond(log, placed);
    image = log.image;
  }
  std::string path, error;
  if (!StoreKeptImage(svc_.cacheDir, log, image, path, error)) {
    svc_.Monitor("The image of this download could not be kept in " + svc_.cacheDir + ": " + error +
                 ".");
    return;
  }
  if (sameLog && cacheFiles_[cache_.ChosenIndex()] != path)
    RemoveFile(cacheFiles_[cache_.ChosenIndex()]);
  if (cache_.Active() && cache_.Chosen() && cache_.TrustedSectors() == 0) {
    svc_.Monitor("The log did not match the image kept of the last download: it was read whole.");
  } else if (cache_.Active()) {
    summary_ = "Read " + GroupThousands(static_cast<int64_t>(bytesRead_)) +
               " bytes from the logger; " + GroupThousands(static_cast<int64_t>(bytesKept_)) +
               " bytes came from the image kept of the last download.";
    svc_.Monitor(summary_);
  }
}

void DownloadEngine::AcceptBlock() {
  if (checkingHead_) {
    ResolveHeadCheck();
    return;
  }
  if (!OverlapsMatch()) return;
  const uint32_t first = block_.Address();
  const uint32_t end = first + block_.Size();
  blockStarted_ = false;
  attempts_.NewBlock();
  st_.RetryCount = 0;
  const std::vector<FlashRange> received = ReceivedRanges(first, block_.Size(), block_.Missing());
  const uint32_t receivedEnd = received.empty() ? first : received.back().End();
  // The ranges still missing after the repeats stay holes, at their own addresses; what lies
  // past the end of the log is no loss.
  const std::vector<FlashRange> missing = InsideLog(block_.Missing());
  if (!missing.empty()) {
    for (const FlashRange& r : missing) raw_.AddHole(r);
    ++st_.SkippedBlocks;
    Emit(events.errors, "Skip: " + std::to_string(st_.SkippedBlocks) + " (" +
                            GroupThousands(static_cast<int64_t>(RangeBytes(raw_.Holes()))) +
                            " bytes missing)");
    svc_.Monitor("Skip: " + RangesText(missing, ", ") + " (" +
                 GroupThousands(static_cast<int64_t>(RangeBytes(missing))) +
                 " bytes) could not be read without errors.");
  }
  // The logger fell silent past the end of its log: nothing of it is missing.
  const bool silentPastEnd = logEnd_ > 0 && receivedEnd < end && missing.empty();
  const uint32_t placeEnd =
      silentPastEnd ? std::clamp(std::max(receivedEnd, logEnd_), first, end) : end;
  if (placeEnd > first) {
    // What was not read past the end of the log was never written: it is erased memory, as the
    // rest of the image beyond what was read.
    std::string bytes = block_.Bytes().substr(0, placeEnd - first);
    for (const FlashRange& r : SubtractRanges(block_.Missing(), missing)) {
      const uint32_t from = std::min(r.address, placeEnd), to = std::min(r.End(), placeEnd);
      std::fill(bytes.begin() + (from - first), bytes.begin() + (to - first), '\xFF');
    }
    raw_.Place(first, bytes);
    if (handOverFrom_ < 0) handOverFrom_ = first;
    acceptedTo_ = placeEnd;
  }
  readEnd_ = std::max(readEnd_, receivedEnd);
  ShowReadingStatus("Downloaded: 0x" + HexText(first, 6));
  // A sector is handed to the decoder once its last block is in.
  if (end % kSectorBytes == 0) {
    st_.AckedSinceFlush = 0;
    HandOver();
  }
  if (silentPastEnd) {
    svc_.Monitor("The logger stopped sending past the end of its log (0x" + HexText(logEnd_, 6) +
                 "); everything below it was read.");
    FinishReading();
    return;
  }
  // Going on past erased space moves ReadAddress to the next sector start itself.
  if (!ContinuePastErasedSpace()) {
    const bool flashEnd =
        pastErasedSpace_ && st_.ReadAddress + int64_t{st_.BlockSize} >= st_.FlashBytes;
    if (st_.EndOfDataSeen || flashEnd ||
        (st_.RecordCount > 0 && st_.DecodedRecords >= st_.RecordCount && !st_.RescueMode)) {
      FinishReading();
    }
    st_.ReadAddress += st_.BlockSize;
  }
}

void DownloadEngine::FinishReading() {
  RestoreRate();
  st_.StopRequested = true;
  st_.NextBlockDue = false;
  if (logEnd_ > 0) Emit(events.readProgress, logEnd_, logEnd_);
  HandOver();
  st_.DownloadCounter = -1;
  KeepImage();
  ReportFinished();
  st_.DownloadFinished = true;
}

bool DownloadEngine::ContinuePastErasedSpace() {
  // A logger that overwrites its oldest sector when full erases the sector it enters: behind the
  // newest records lies erased space, and the older records follow in the next sectors. A
  // stop-when-full logger, rescue mode (which reads on anyway) and erased memory at a sector
  // start (never written) keep the end at erased memory.
  if (!st_.EndOfDataSeen || erasedSectorStart_ || st_.RescueMode ||
      (st_.LogStatusFlags & kStatusStopWhenFull) != 0 || st_.RecordCount <= 0 ||
      st_.FlashBytes <= 0) {
    return false;
  }
  // The sector ends here: hand what it held to the decoder now, so that the record count says
  // whether records are still missing.
  HandOver();
  st_.AckedSinceFlush = 0;
  if (st_.DecodedRecords >= st_.RecordCount) return false;
  const int64_t next =
      (static_cast<int64_t>(static_cast<uint32_t>(st_.ReadAddress)) / kSectorBytes + 1) *
      kSectorBytes;
  if (next >= st_.FlashBytes) return false;
  st_.EndOfDataSeen = false;
  pastErasedSpace_ = true;
  st_.ReadAddress = static_cast<int32_t>(next);
  return true;
}

void DownloadEngine::HandOver() {
  if (handOverFrom_ < 0) return;
  const auto from = static_cast<uint32_t>(handOverFrom_);
  const uint32_t to = std::min<uint32_t>(acceptedTo_, static_cast<uint32_t>(raw_.Bytes().size()));
  handOverFrom_ = -1;
  if (to <= from) return;
  // What of [from, to) is not log data: holes, and what was never placed.
  std::vector<FlashRange> unknown = ClipRanges(raw_.Holes(), from, to - from);
  const std::vector<FlashRange> unplaced = SubtractRanges({{from, to - from}}, raw_.Placed());
  unknown.insert(unknown.end(), unplaced.begin(), unplaced.end());
  unknown = JoinRanges(std::move(unknown));
  const std::string_view image = raw_.Bytes();

  uint32_t records = from;
  const uint32_t sector = from / kSectorBytes * kSectorBytes;
  if (from == sector) {
    // The header as far as it was read, its unread parts as holes: the decoder reads an unknown
    // header as the format in force before it (for the first sector the logger's), no record
    // limit, and the fail-sector map as known before.
    const uint32_t headEnd = std::min<uint32_t>(to, sector + kSectorHeaderBytes);
    std::vector<ByteRange> headHoles;
    for (const FlashRange& r : ClipRanges(unknown, sector, headEnd - sector))
      headHoles.push_back({r.address - sector, r.length});
    decoder_.ReadSectorHeader(AsLogBytes(image.substr(sector, headEnd - sector)), headHoles,
                              sector);
    if (decoder_.SectorHeaderKnown()) {
      st_.FailSectorMap = decoder_.FailSectorBytes();
    } else {
      svc_.Monitor("The header of sector 0x" + HexText(sector, 6) +
                   " could not be read: its records are read with the format in force before it.");
    }
    records = sector + kSectorHeaderBytes;
  }
  if (to <= records) return;
  std::vector<ByteRange> holes;
  for (const FlashRange& r : ClipRanges(unknown, records, to - records))
    holes.push_back({r.address - records, r.length});
  decoder_.SetReferenceUtc(svc_.clock.NowUtc());
  // Each sector is read in the format it was written with; the columns are those of every
  // format met.
  decoder_.DecodeSector(AsLogBytes(image.substr(records, to - records)), holes);
  // Where the holes cut records: the saved image is made safe for other readers from there.
  std::vector<FlashRange> cut;
  for (const ByteRange& c : decoder_.CutRecords())
    cut.push_back({static_cast<uint32_t>(c.offset), static_cast<uint32_t>(c.bytes)});
  raw_.SetCutRecords(std::move(cut));
  st_.DecodedRecords = decoder_.DecodedRecords();
  st_.FlushFormatMask = static_cast<int32_t>(decoder_.ColumnsMask());
}

void DownloadEngine::PlaceInterruptedBlock() {
  if (!blockStarted_ || st_.BinaryMode) return;
  blockStarted_ = false;
  requests_.clear();
  const std::vector<FlashRange> received =
      ReceivedRanges(block_.Address(), block_.Size(), block_.Missing());
  if (received.empty()) return;
  const uint32_t first = block_.Address();
  for (const FlashRange& r : received)
    raw_.Place(r.address, std::string_view(block_.Bytes()).substr(r.address - first, r.length));
  const uint32_t receivedEnd = received.back().End();
  // Asked for and not read, before the last line that came: holes. What follows the last line
  // was not read at all.
  for (const FlashRange& r : InsideLog(ClipRanges(block_.Missing(), first, receivedEnd - first)))
    raw_.AddHole(r);
  if (checkingHead_) {
    checkingHead_ = false;
    return;  // a head read for the kept image's check: the sector was not started
  }
  if (handOverFrom_ < 0) handOverFrom_ = first;
  acceptedTo_ = receivedEnd;
  readEnd_ = std::max(readEnd_, receivedEnd);
}

std::string DownloadEngine::ReadSoFarText() const {
  std::string text;
  uint32_t last = readEnd_;
  if (logEnd_ > 0) last = std::min(last, logEnd_);
  if (last > 0) text = "last address received 0x" + HexText(last - 1, 6);
  std::vector<FlashRange> unread = raw_.Holes();
  if (logEnd_ > last) unread.push_back({last, logEnd_ - last});
  unread = JoinRanges(std::move(unread));
  if (!unread.empty())
    text += (text.empty() ? "not read: " : "; not read: ") + RangesText(unread, ", ");
  return text;
}

void DownloadEngine::EndDownload(const std::string& message, const std::string& reason,
                                 Outcome outcome) {
  const bool running = st_.DownloadCounter >= 0;
  // What was read is good for the next download, which goes on from here.
  if (running) {
    PlaceInterruptedBlock();
    KeepImage();
  }
  st_.StopRequested = true;
  st_.AwaitingBlock = false;
  svc_.channel->PumpDelay(100);
  st_.DecodedRecords = 0;
  StopReading(message, st_.RescueMode && HaveRecord(), true);
  // Only a download that was running has an outcome (a status poll ends here too).
  if (running && svc_.run != nullptr)
    svc_.run->Report(AutoStep::Download, outcome, reason.empty() ? message : reason);
}

bool DownloadEngine::HaveRecord() const {
  return svc_.records != nullptr && svc_.records->SizeBytes() >= LogRecord::kStoredSize;
}

void DownloadEngine::StopReading(const std::string& message, bool saveable, bool aborted) {
  RestoreRate();
  C("ButtonSave").SetEnabled(saveable);
  if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(false);
  C("ButtonCancel").SetEnabled(false);
  st_.DownloadCounter = -1;
  ClearProgress();
  st_.BlockAckOk = false;
  st_.BlockFailed = false;
  if (!st_.BinaryMode && svc_.port.IsOpen()) {
    CommandScope busy(svc_);
    svc_.channel->SendWithAck(mtk::kQueryStatus);
    const char* afterAbort = VariantOf(st_.FormatCode).afterAbort;
    if (aborted && afterAbort != nullptr) svc_.channel->SendWithAck(afterAbort);
  }
  ShowStatus(message);
  st_.OperationBusy = false;
}

void DownloadEngine::EndIncomplete(const std::string& why) {
  RestoreRate();
  const bool running = st_.DownloadCounter >= 0;
  st_.StopRequested = true;
  st_.AwaitingBlock = false;
  st_.NextBlockDue = false;
  if (!st_.BinaryMode) {
    // Every line received belongs to the result: blocks accepted but not yet handed over, and
    // the lines of the block being read.
    if (running) PlaceInterruptedBlock();
    HandOver();
    st_.PendingHex.clear();
    st_.LogImage.clear();
    CallHook(svc_.hooks.ResetNewestMarkIfPastEnd);
    // Everything below the end of the log was read: nothing is missing.
    if (running && logEnd_ > 0 && readEnd_ >= logEnd_ && raw_.Holes().empty()) {
      svc_.Monitor(why + " Everything below the end of the log (0x" + HexText(logEnd_, 6) +
                   ") was read.");
      st_.DownloadCounter = -1;
      KeepImage();
      ReportFinished();
      st_.DownloadFinished = true;
      return;
    }
  }
  if (running) KeepImage();
  const int32_t decoded = st_.DecodedRecords;
  if (!running || decoded <= 0 || !HaveRecord()) {
    EndDownload(why);
    return;
  }
  StopReading(why, true, false);

  std::string detail = why + " " + GroupThousands(decoded) + " records were received";
  if (!st_.BinaryMode) {
    const std::string read = ReadSoFarText();
    if (!read.empty()) detail += " (" + read + ")";
  }
  svc_.Monitor(detail + ".");
  if (svc_.run != nullptr) svc_.run->Report(AutoStep::Download, Outcome::Incomplete, detail);

  // An automatic run saves what it has (under a name of its own); the user is asked.
  if (st_.ScanAndDownload) {
    CallHook(svc_.hooks.SaveLog);
    return;
  }
  const std::string question =
      svc_.languageEnglish ? "The download is incomplete:\r\n" + why + "\r\n\r\nSave the " +
                                 GroupThousands(decoded) + " records received?"
                           : "ダウンロードは完了していません:\r\n" + why + "\r\n\r\n受信した " +
                                 GroupThousands(decoded) + " 件のレコードを保存しますか?";
  if (svc_.Message(question, MessageKind::Warning, MessageButtons::YesNo) == MessageResult::Yes)
    CallHook(svc_.hooks.SaveLog);
}

void DownloadEngine::CancelDownload() {
  // A lost link cannot bring NMEA back, and a stop from outside does not wait for it: the
  // download ends at once with what it has.
  const std::string at = HexText(static_cast<uint32_t>(st_.ReadAddress), 6);
  if (!svc_.port.IsOpen()) {
    EndIncomplete("The link to the logger was lost.");
    return;
  }
  if (!stopWhy_.empty()) {
    EndIncomplete(stopWhy_ + " at 0x" + at + ".");
    return;
  }
  EndDownload(WaitNmeaResume() ? "Canceled." : "Time over.");
}

bool DownloadEngine::WaitNmeaResume() {
  st_.ProbeVerdict = kVerdictWaiting;
  int passes = kNmeaResumePasses;
  while (passes > 0 && st_.ProbeVerdict != kVerdictNmea && !st_.Closing) {
    svc_.channel->PumpDelay(50);
    --passes;
  }
  return passes > 0;
}

void DownloadEngine::StopFromOutside(const std::string& why) {
  stopWhy_ = why;
  ButtonCancelClick();
}

void DownloadEngine::ButtonCancelClick() {
  if (st_.BinaryMode) {
    st_.ProbeVerdict = kVerdictWaiting;
    svc_.link->SendHoluxStop();
  }
  st_.BlockAckOk = false;
  st_.BlockFailed = false;
  st_.AwaitingBlock = false;
  ShowStatus("Waiting of download cancellation ...");
  st_.StopRequested = true;
  st_.CancelRequested = true;
}

void DownloadEngine::EscapeKey() {
  st_.StopRequested = true;
  if (st_.DownloadCounter > 0) ButtonCancelClick();
}

}  // namespace quarnel
