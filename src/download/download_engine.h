// The download engine of MTK loggers: reads the log memory block by block ("$PMTK182,7"
// requests answered by "$PMTK182,8" data lines and an acknowledgement), checks every line,
// repeats bad blocks, skips failed sectors and hands the collected hex text to the log decoder
// one 64 KiB sector at a time. The idle step runs the start sequence, the 50 ms tick supervises
// each block and paces the next request, the receive path delivers the data lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/auto_run.h"
#include "device/services.h"
#include "download/block_assembly.h"
#include "download/log_cache.h"
#include "download/raw_log_image.h"
#include "export/log_decoder.h"

namespace quarnel {

class LogStatus;
class LogControl;

// Progress bar colours (0x00BBGGRR).
inline constexpr uint32_t kBarFillColor = 16750899;
inline constexpr uint32_t kBarBackColor = 15132390;
inline constexpr uint32_t kBarFrameColor = 12369084;

// Draws a progress bar on an image control: value of maximum filled (value x width / maximum
// + 1 pixels, at most the width), the rest in the background colour, and a frame. A maximum of
// 0 or less, or `empty`, draws the bar with nothing filled.
void DrawProgressBar(Control& image, int64_t value, int64_t maximum, bool empty = false);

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

  // Download button: empties the record store, takes the rescue switch and the block size, and
  // asks the idle step for the download.
  void ButtonDownloadClick() { PrepareDownload(); }
  void PrepareDownload();
  void SelectBlockSize();
  // The start sequence (idle step): stop logging when the model wants it, the fail-sector,
  // bitmask and status queries, the record count, then the first block request.
  void StartDownload();
  // Requests the block at ReadAddress (failed sectors skipped).
  void RequestBlock();
  // One "$PMTK182,8" data line, as received without the line end.
  void ReceiveDataLine(const std::string& line);
  // Tick step: time-outs of the outstanding block, acceptance or repetition, hand-over to the
  // decoder, end of the download.
  void BlockSupervision();
  // Ends a download that did not complete ("Aborted.", "Canceled.", "Time over."); nothing of
  // it is kept for saving (rescue mode aside, as the Save button has always allowed).
  // `reason`: what the automatic run reports (the message when empty).
  void EndDownload(const std::string& message, const std::string& reason = {},
                   Outcome outcome = Outcome::Failed);
  // Ends a download that lost its link or whose logger stopped answering: what was received is
  // decoded and kept as an incomplete result. An automatic run saves it; otherwise the user is
  // offered to save it. `why` says what happened, for the status line and the monitor.
  void EndIncomplete(const std::string& why);
  // Idle step, for a cancel of an MTK download: waits for NMEA to resume, then ends.
  void CancelDownload();
  // Waits up to 40 s for NMEA sentences to arrive again; true when they did.
  bool WaitNmeaResume();
  void ClearProgress();
  // A stop from outside (the headless program's SIGINT or SIGTERM): the download stops as a
  // cancel does, without waiting for NMEA, and what it received is kept as an incomplete result
  // (`why` says what stopped it). Also for a binary-mode download.
  void StopFromOutside(const std::string& why);
  // What stopped the running download from outside; empty when nothing did.
  const std::string& StoppedFromOutside() const { return stopWhy_; }
  // Cancel button and the Esc key.
  void ButtonCancelClick();
  void EscapeKey();

  // The decoder's progress after a sector: Image1, LabelProgress, Image2 cleared.
  void ShowDecodeProgress(int32_t decodedRecords, int32_t recordCount);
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

  // Hands the hex text of a sector's records to the decoder, with the ranges of that sector that
  // stayed missing as holes, and mirrors DecodedRecords.
  void Decode(std::string_view hex, int32_t formatMask);

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  bool StartQuery(const char* status, const char* query, const char* english, const char* japanese);
  void ErrorUnlessQuiet(const char* english, const char* japanese);

  Services& svc_;
  MainState& st_;
  LogDecoder& decoder_;
  LogStatus& status_;
  LogControl& control_;
  // After an accepted block that met erased memory inside a sector of an overwriting logger
  // with records still missing: the rest of that sector is skipped and the download goes on at
  // the next sector, where the older records of a wrapped ring log lie. True when it goes on.
  bool ContinuePastErasedSpace();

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
  bool blockStarted_ = false;
  // Starts the block at ReadAddress: the head of a sector the kept image holds is read and
  // checked first; what the image holds of a trusted sector is taken from it. Blocks held whole
  // are taken at once, up to the end of a sector. True when nothing is to be asked for now.
  bool StartBlock();
  // The checked head of a sector: the kept image's verdict on it.
  void ResolveHeadCheck();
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
  bool imageKept_ = false;

  // The block is taken (holes and all): its bytes go to the raw image and, from behind the
  // sector header, to the decoder; the download ends or moves on.
  void AcceptBlock();
  // The one place the download's status line is set.
  void ShowStatus(const std::string& text);
  // The record store holds at least one record.
  bool HaveRecord() const;
  // What every end of a download does: Save enabled when `saveable`, the other buttons and the
  // progress back to rest, the logger asked for its status again (and, when `aborted`, a Holux
  // M-241 told to go on logging), `message` in the status line.
  void StopReading(const std::string& message, bool saveable, bool aborted);
  // The flash bytes of the accepted blocks, for saving as a raw image.
  RawLogImage raw_;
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

  // Flash address of the sector whose header was read last (-1 none yet): the log image being
  // collected starts 512 bytes after it.
  int64_t sectorStart_ = -1;
};

}  // namespace quarnel
