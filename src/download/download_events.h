// What the download engine tells the front end while it reads a log: status texts and progress
// as events. The engine draws nothing; the front end (the log panel, see progress_view.h) turns
// the events into labels and bars.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quarnel {

struct DownloadEvents {
  // The status line of the download ("Downloaded: 0x010000", "Retry 1: 0x00010800", ...).
  std::function<void(const std::string& text)> status;
  // Data lines of the current sector received so far, of `perSector`.
  std::function<void(int lines, int perSector)> sectorProgress;
  // How far the reading has come: the flash address reached (`done`) of the end of the log
  // (`total`), moved by every line received.
  std::function<void(uint64_t done, uint64_t total)> readProgress;
  // Records decoded so far, of the count the logger reported.
  std::function<void(int32_t decoded, int32_t recordCount)> decodeProgress;
  // The error count line ("Skip: 1 (2,048 bytes missing)").
  std::function<void(const std::string& text)> errors;
  // The progress display back to rest (bars empty, labels cleared).
  std::function<void()> clear;
};

}  // namespace quarnel
