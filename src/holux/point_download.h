// The point download of binary-mode loggers: started by the idle step for a Download request
// when the connected logger is a binary-mode one. Reads the track information, lets the user
// choose tracks, then fetches the point records of each chosen track block by block (each block
// checked against its announced CRC, a rejected block asked for again at most three times),
// decodes them with the model's layout into the record store and hands the finished download to
// the idle step's completion, which saves it like an MTK download.
//
// The Cancel button of the log panel (DownloadEngine::ButtonCancelClick) already ends transfer
// mode and sets CancelRequested for a binary-mode logger; the block loop notices it within its
// next wait step.
#pragma once

#include <cstdint>
#include <string>

#include "device/auto_run.h"
#include "device/services.h"

namespace quarnel {

class DownloadEngine;
class HoluxTransfer;
class TrackSelector;

// Elapsed or remaining time as minutes and two-digit seconds ("m:ss", minutes not padded,
// seconds rounded).
std::string MinutesSecondsText(double seconds);
// LabelET during the download: "Elapsed time: m:ss", and from 5 s on, when some of `total` have
// arrived, " (Remaining m:ss)" with (total / decoded - 1) x elapsed.
std::string ElapsedRemainingText(double elapsedSeconds, int64_t decoded, int64_t total);

class PointDownload {
 public:
  PointDownload(Services& svc, HoluxTransfer& transfer, DownloadEngine& engine,
                TrackSelector& selector);
  PointDownload(const PointDownload&) = delete;
  PointDownload& operator=(const PointDownload&) = delete;

  // The whole download, from the track information read to the finish; returns when it ended.
  void Run();

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  // The next checked row after `index` (-1 for the first); -1 when there is none.
  int NextChecked(int index) const;
  // Capture length of the next block of the current track.
  int32_t NextCaptureLength() const;
  // "$PHLX703" for the current track, the announcement, and the request of its first block.
  void RequestTrack();
  // Decodes the records of an accepted block into the record store.
  void DecodeBlock(const std::string& block);
  void ShowProgress(const std::string& block);
  void Finish();
  // The download's outcome, to the automatic run.
  void Report(Outcome outcome, const std::string& detail);

  Services& svc_;
  MainState& st_;
  HoluxTransfer& transfer_;
  DownloadEngine& engine_;
  TrackSelector& selector_;

  int current_ = -1;           // row of the track being fetched
  int32_t unreadTracks_ = 0;   // tracks the logger holds beyond its list (old M-241 Plus)
  int64_t bytesReceived_ = 0;  // of the current track
  int repeats_ = 0;
  int64_t total_ = 0;  // points of the checked tracks
  double startTime_ = 0;
  double reference_ = 0;
};

}  // namespace quarnel
