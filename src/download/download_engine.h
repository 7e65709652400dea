// The download engine of MTK loggers: reads the log memory block by block ("$PMTK182,7"
// requests answered by "$PMTK182,8" data lines and an acknowledgement), repeats what is missing,
// skips failed sectors and hands each sector's bytes, with the ranges that could not be read, to
// the log decoder. Its jobs each have one place: the start sequence (download_start.h), line
// intake (line_intake.h), the decision after each attempt at a block (block_attempt.h), the
// kept image's contract (log_cache.h), progress as events (download_events.h) and the hand-over
// to the decoder (HandOver). This class runs them: the idle step starts a download, the 50 ms
// tick supervises each block and paces the next request, the receive path delivers the lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/auto_run.h"
#include "device/link_rate.h"
#include "device/services.h"
#include "download/block_assembly.h"
#include "download/block_attempt.h"
#include "download/download_events.h"
#include "download/download_start.h"
#include "download/log_cache.h"
#include "download/progress_view.h"
#include "download/raw_log_image.h"
#include "export/log_decoder.h"

namespace quarnel {

class LogStatus;
class LogControl;

// Block size and hand-over period for an item index of ComboBoxBlocks (0 "1kb" .. 6 "64kb").
struct BlockChoice {
  int32_t blockSize;       // bytes per request
  int32_t blocksPerFlush;  // requests per 64 KiB hand-over
  bool valid;              // false: not an index 0 to 5 (64 KiB is taken)
};
BlockChoice BlockChoiceFor(int itemIndex);

// The address to read from: `address` moved past consecutive failed sectors of the map (a
// clear bit marks a failed sector), stopping at F80000 (hexadecimal) at the latest.
int32_t SkipFailedSectors(int32_t address, const std::array<uint8_t, 32>& failSectorMap);

class DownloadEngine {
 public:
  DownloadEngine(Services& svc, LogDecoder& decoder, LogStatus& status, LogControl& control);

  // What the engine reports to the front end (set by InstallDownload; empty ones are skipped).
  DownloadEvents events;

  // Download button: empties the record store, takes the rescue switch and the block size, and
  // asks the idle step for the download.
  void ButtonDownloadClick() { PrepareDownload(); }
  void PrepareDownload();
  void SelectBlockSize();
  // The start sequence (idle step), then the first block request.
  void StartDownload();
  // Requests the block at ReadAddress (failed sectors skipped), or its missing ranges.
  void RequestBlock();
  // One "$PMTK182,8" data line, as received without the line end.
  void ReceiveDataLine(const std::string& line);
  // Tick step: time-outs of the outstanding attempt, then the block-attempt decision.
  void BlockSupervision();
  // The logger acknowledged (or refused) a log read. The answer to a head check is acted on as
  // soon as the loop is free rather than at the next tick: a repeat download checks each held
  // sector with a few short reads, and a tick and the delay between blocks for each would cost
  // far more than the reads.
  void BlockAnswered();
  // Ends a download that did not complete ("Aborted.", "Canceled.", "Time over."); nothing of
  // it is kept for saving (rescue mode aside, as the Save button has always allowed), but the
  // kept image holds every line placed. `reason`: what the automatic run reports (the message
  // when empty).
  void EndDownload(const std::string& message, const std::string& reason = {},
                   Outcome outcome = Outcome::Failed);
  // Ends a download that lost its link or whose logger stopped answering: every line received
  // is decoded and kept as an incomplete result (complete when nothing below the end of the log
  // is missing). An automatic run saves it; otherwise the user is offered to save it. `why`
  // says what happened, for the status line and the monitor.
  void EndIncomplete(const std::string& why);
  // Idle step, for a cancel of an MTK download: waits for NMEA to resume, then ends.
  void CancelDownload();
  // Waits up to 40 s for NMEA sentences to arrive again; true when they did.
  bool WaitNmeaResume();
  void ClearProgress() { Emit(events.clear); }
  // A stop from outside (the headless program's SIGINT or SIGTERM): the download stops as a
  // cancel does, without waiting for NMEA, and what it received is kept as an incomplete result
  // (`why` says what stopped it). Also for a binary-mode download.
  void StopFromOutside(const std::string& why);
  // What stopped the running download from outside; empty when nothing did.
  const std::string& StoppedFromOutside() const { return stopWhy_; }
  // Cancel button and the Esc key.
  void ButtonCancelClick();
  void EscapeKey();

  // The flash bytes read by the last download (see RawLogImage).
  const RawLogImage& RawImage() const { return raw_; }
  // Flash ranges that stayed missing after the repeats (holes of the raw image); empty when the
  // download read everything it asked for.
  const std::vector<FlashRange>& MissingRanges() const { return raw_.Holes(); }
  // "0x010000-0x01FFFF, 0x050000-0x05FFFF" for the ranges above.
  std::string MissingRangesText() const;

  // Forgets the images kept of this logger's downloads (its log is being erased).
  void ForgetKeptImage();

  // Bytes of the log this download read from the logger, and bytes it took from the image kept
  // of an earlier download.
  uint64_t BytesRead() const { return bytesRead_; }
  uint64_t BytesKept() const { return bytesKept_; }
  // The time left of the running download from the rate measured so far ("about 12 min left");
  // empty before a few seconds of reading, and when no download runs.
  std::string TimeLeft() const;
  // The closing figures of the last download that used a kept image ("Read N bytes from the
  // logger; M bytes came from ..."); empty otherwise.
  const std::string& Summary() const { return summary_; }

  // The hand-over to the decoder: the bytes accepted since the last hand-over (one sector at
  // most) with the ranges of them that could not be read. A sector's header that lies in such a
  // range is unknown: the fail-sector map stays as it was and the records are read with the
  // format in force before it. The one place the decoder is given log data.
  void HandOver();

 private:
  template <typename F, typename... A>
  static void Emit(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
  }
  void ShowStatus(const std::string& text) { Emit(events.status, text); }
  // A status of the reading, with the kept-image note and the time left after it.
  void ShowReadingStatus(const std::string& text);
  Control& C(std::string_view name) { return svc_.main[name]; }
  void ErrorUnlessQuiet(const char* english, const char* japanese);

  Services& svc_;
  MainState& st_;
  LogDecoder& decoder_;
  StartSequence start_;
  BlockAttempts attempts_;

  // Fast download: the logger is switched to a faster rate before the log is read (when the
  // box or --fast asks for it and the port and the model allow it) and put back at every end.
  LinkRate rate_;
  void SwitchToFastRate();
  // Puts a switched logger back at its own rate (nothing when it was not switched).
  void RestoreRate();
  // The attempt that just ended leaves the fast rate in doubt: no line, or silence took its
  // acknowledgement's place, or its lines keep failing. The logger is put back at its own rate
  // and the block goes on there from what it holds. True when that happened.
  bool FallBackFromFastRate(bool answered, uint32_t missingBytes);
  bool silentEnd_ = false;  // the outstanding attempt was ended by silence or the time-out

  // The end of the log when the download started: the write position, the whole memory once a
  // ring log has wrapped; 0 when not known. Nothing past it is ever missing.
  uint32_t LogEndAtStart() const;
  uint32_t logEnd_ = 0;
  // `ranges` without what lies at or past the end of the log.
  std::vector<FlashRange> InsideLog(const std::vector<FlashRange>& ranges) const;

  // After an accepted block that met erased memory inside a sector of an overwriting logger
  // with records still missing: the rest of that sector is skipped and the download goes on at
  // the next sector, where the older records of a wrapped ring log lie. True when it goes on.
  bool ContinuePastErasedSpace();
  // The download read everything it needs: the rest goes to the decoder, the image is kept, the
  // idle step finishes (saving).
  void FinishReading();
  // Reports the end of the download to the automatic run: done, or incomplete with what is
  // missing.
  void ReportFinished();
  // Ticks of silence (no data line, no acknowledgement) after which an attempt counts as
  // unanswered: 5 s, or three data lines' time at a slow baud rate.
  int SilenceTicks() const;

  // The block being read, assembled by address, and the ranges of it still to ask for in this
  // attempt; `blockStarted_` while the block has not been accepted.
  BlockAssembly block_;
  std::vector<FlashRange> requests_;
  // The ranges of the block asked for so far: only their lines are placed.
  std::vector<FlashRange> asked_;
  bool blockStarted_ = false;
  // Starts the block at ReadAddress: the head of a sector the kept image holds is read and
  // checked first; what the image holds of a trusted sector is taken from it. Blocks held whole
  // are taken at once, up to the end of a sector. True when nothing is to be asked for now.
  bool StartBlock();
  // The checked head of a sector: the kept image's verdict on it.
  void ResolveHeadCheck();
  // A download that uses a kept image: the erased tail of the block past the write pointer is not
  // asked for (it is taken as the erased memory it is), only a line past the pointer that shows
  // the log's end. Nothing new since the last download then costs a few lines, not the rest of
  // the sector at the line's pace.
  void SkipErasedTail();
  // Puts what the last head check read (checkedHead_ from checkedAddress_) into the block.
  void PutCheckedHead();
  // The block-attempt decision once the attempt was acknowledged or failed (DecideAttempt);
  // after a head check the next request goes out at once.
  void ConcludeAttempt();
  void DecideAttempt();
  // The next request goes out as soon as the loop is free, without the delay between blocks.
  void ContinueAtOnce();
  bool continuePosted_ = false;
  bool concludePosted_ = false;
  // Posted callbacks run only while the engine lives.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  // The overlaps of the block read again equal the kept image; otherwise the sector is not
  // trusted any more and is read again from its start (false).
  bool OverlapsMatch();
  // The kept images of this logger: the candidates, and the status line saying what is held.
  void PrepareKeptImage();
  // Keeps this download's image (with what the old image held beyond it) for the next one.
  void KeepImage();
  bool KeepingImages() const;
  CachePlan cache_;
  std::vector<std::string> cacheFiles_;
  bool checkingHead_ = false;
  // A sector head read for the check, placed into the sector's first block.
  std::string checkedHead_;
  uint32_t checkedAddress_ = 0;
  uint64_t bytesRead_ = 0;
  uint64_t bytesKept_ = 0;
  // How many sectors came from the kept image ("1 of 2 sectors from the last download"), for
  // the status line through the whole download.
  std::string keptNote_;
  std::string summary_;
  // The end of the furthest line placed in this download.
  uint32_t lineEnd_ = 0;
  bool imageKept_ = false;

  // The block is taken (holes and all): its bytes go to the raw image and on to the decoder;
  // the download ends or moves on.
  void AcceptBlock();
  // A download that ends inside a block: the lines of it received so far are placed in the raw
  // image (for the kept image and the result); the ranges before the last one received that
  // stayed missing are holes. Then no block is in progress.
  void PlaceInterruptedBlock();
  // The record store holds at least one record.
  bool HaveRecord() const;
  // What every end of a download does: Save enabled when `saveable`, the other buttons and the
  // progress back to rest, the logger asked for its status again (and, when `aborted`, a Holux
  // M-241 told to go on logging), `message` in the status line.
  void StopReading(const std::string& message, bool saveable, bool aborted);
  // "last address received 0x019307; not read: 0x010800-0x010FFF, 0x019308-0x01FFFF".
  std::string ReadSoFarText() const;
  // The flash bytes of the accepted blocks, for saving as a raw image.
  RawLogImage raw_;
  // Bytes accepted but not yet handed to the decoder: [handOverFrom_, acceptedTo_).
  int64_t handOverFrom_ = -1;
  uint32_t acceptedTo_ = 0;
  // The end of the highest byte of the log received (from the logger or the kept image).
  uint32_t readEnd_ = 0;
  // The erased memory that set EndOfDataSeen began at a sector start: nothing was ever written
  // past it, so it ends the download in any mode.
  bool erasedSectorStart_ = false;
  // The download went on past erased space: it ends at the end of the flash at the latest.
  bool pastErasedSpace_ = false;
  // Data lines (good or damaged) of the outstanding attempt, and ticks since the last line or
  // the request.
  int linesThisAttempt_ = 0;
  int silentTicks_ = 0;

  std::string stopWhy_;  // StopFromOutside's reason
};

}  // namespace quarnel
