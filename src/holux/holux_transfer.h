// The block transfer of binary-mode loggers and their track information: the model's record
// layout (read from its catalogue row), the track information read that also serves as the
// once-a-second status poll of the log panel, and the binary monitor line.
//
// Blocks arrive as raw bytes collected by the receive assembler's capture; the "$PHLX" replies
// that frame them are recorded in MainState by the dispatcher (HoluxStreamOpen,
// HoluxDownloadSize, HoluxTransferSize, HoluxChunkLength, HoluxChunkChecksum).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/services.h"
#include "export/csv_writer.h"
#include "holux/record_layout.h"
#include "holux/track_list.h"

namespace quarnel {

class DownloadEngine;

class HoluxTransfer {
 public:
  HoluxTransfer(Services& svc, DownloadEngine& engine);
  HoluxTransfer(const HoluxTransfer&) = delete;
  HoluxTransfer& operator=(const HoluxTransfer&) = delete;

  // The layout reader of the identification: reads the row's layout description, shows the
  // insufficient-description message as an error box when the row is incomplete, and makes the
  // layout's content mask the LogFormatMask.
  void ReadLayout(const std::string& modelKey, const std::string& row);
  const RecordLayout& Layout() const { return layout_; }
  // Names and formats of the four auxiliary CSV columns ("Aux1".."Aux4", "%1.0F" when the
  // layout names none).
  std::array<CsvAuxColumn, 4> AuxColumns() const;

  // Reads the track information into the track list. `poll`: the status poll (transfer mode is
  // not opened, CRC mismatches are ignored, failures are silent); otherwise the start of a point
  // download. Returns the points of all tracks read, 0 on failure.
  int32_t ReadTrackInformation(bool poll);
  // Why the last track information read returned 0; empty when it did not fail (an empty list).
  const std::string& Failure() const { return failure_; }
  // The once-a-second status poll of the log panel: the track information read with poll.
  void StatusPoll() { ReadTrackInformation(true); }
  // True when the status poll must only send "$PHLX701": a Holux exchange or a point download
  // runs, or an old M-241 Plus reports more than 32 tracks.
  bool NeedsKeepAlive() const;
  // An old M-241 Plus reporting more than 32 tracks: only the first block of entries is read.
  bool OverTracks() const;

  TrackList& Tracks() { return tracks_; }
  const TrackList& Tracks() const { return tracks_; }

  // The binary monitor: with "Log data (First 80char)" checked, ">>" and the first 80 bytes of
  // the block as " HH" each.
  void MonitorBlock(std::string_view block);

  // A date was moved forward by 1024 weeks since the last ClearWeekRollover.
  bool WeekRolloverMoved() const { return week_rollover_; }
  void ClearWeekRollover() { week_rollover_ = false; }
  void NoteWeekRollover() { week_rollover_ = true; }
  // The setting EOWfix (on when no settings are attached).
  bool EowFix() const;

  // Set while the point download runs (the status poll then only keeps the link alive).
  bool pointDownloadRunning = false;

  // The block transfer shared by the track information read and the point download.
  // Rejected blocks in a row that end a transfer.
  static constexpr int kMaxCrcMismatches = 4;
  // Waits in 2 ms steps, at most 1.5 s, for CaptureDone or CancelRequested.
  void AwaitBlock();
  // True when the captured block matches the checksum "$PHLX902" announced (or none was given).
  bool ChecksumMatches(std::string_view block) const;
  // Empties the receive and capture buffers.
  void EmptyBuffers();

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  // Waits in 10 ms steps, at most 7 s, for NMEA sentences; false when the window closes.
  bool AwaitNmea();

  Services& svc_;
  MainState& st_;
  DownloadEngine& engine_;
  RecordLayout layout_;
  std::string failure_;
  TrackList tracks_;
  bool week_rollover_ = false;
};

}  // namespace quarnel
