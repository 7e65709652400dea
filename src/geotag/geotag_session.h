// One geotagging job as the window's "Geotag" dialog and `quarnel --geotag` run it: the track,
// the photos with what was read from them, the user's choices (camera zone, clock error, maximum
// gap, write options), each photo's capture instant and matched position or the reason it has
// none, and the writing, one photo at a time, with what became of each. The dialog only shows
// this model and passes the user's choices to it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "geotag/geotag_match.h"
#include "geotag/photo_metadata.h"

namespace quarnel {

inline constexpr double kDefaultMaxGapSeconds = 300;

struct GeotagChoices {
  CameraZone zone;           // Auto: the photo's OffsetTimeOriginal, else the system's zone
  double offsetSeconds = 0;  // added to the camera's time (+30: the camera is 30 s slow)
  double maxGapSeconds = kDefaultMaxGapSeconds;
  WriteOptions write;
};

// What a photo's row says, before and after writing.
enum class RowState {
  Unreadable,     // the file could not be read as a photo
  NoCaptureTime,  // no readable DateTimeOriginal
  NoPosition,     // outside the track or beyond the gap
  ToWrite,        // a position that Write will write
  WillKeep,       // a position, but the photo has one already and Overwrite is off
  Written,        // written into the photo
  SidecarWritten,
  Kept,         // Write left the position it had
  WriteFailed,  // nothing of the photo changed
};

struct GeotagRow {
  std::string path;
  PhotoInfo info;     // as read when the photo was added (hasGps updated by writing)
  double utc = kNaN;  // the capture instant in UTC under the choices; NaN without a capture time
  PhotoMatch match;
  std::optional<WriteResult> written;  // the last Write's result for this photo
  std::string writeError;
};

struct GeotagCounts {
  size_t photos = 0, withPosition = 0, toWrite = 0, written = 0, sidecars = 0, kept = 0,
         without = 0, failed = 0;
};

class GeotagSession {
 public:
  explicit GeotagSession(LocalToUtc localToUtc);

  // The track: every point of the tracks chosen (sorted here). Matches are made again.
  void SetTrack(std::vector<GeotagPoint> points);
  const std::vector<GeotagPoint>& Track() const { return track_; }

  // Adds the files named and the photos directly in the folders named (PhotosIn), each read
  // once; a photo listed already is not listed again. Returns the names that are neither a file
  // nor a folder.
  std::vector<std::string> AddPhotos(const std::vector<std::string>& filesOrFolders);
  void ClearPhotos();

  // New choices: the capture instants and matches are made again and the last Write's results
  // forgotten. A change of the sidecar box reads the photos again (a sidecar may hold a position
  // the photo lacks).
  void SetChoices(const GeotagChoices& choices);
  const GeotagChoices& Choices() const { return choices_; }

  const std::vector<GeotagRow>& Rows() const { return rows_; }
  RowState StateOf(const GeotagRow& row) const;
  // "2008-01-27 14:15:09.250 UTC"; empty without a capture time.
  static std::string TimeText(const GeotagRow& row);
  // "57.707192 N 11.967000 E 34.3 m", "no position: before the track (...)", "written", ...
  std::string StateText(const GeotagRow& row) const;

  // The rows Write writes (ToWrite), in list order.
  std::vector<size_t> PendingWrites() const;
  // Writes one row's position (its photo or sidecar); the result is kept in the row.
  WriteResult WriteRow(size_t row);

  GeotagCounts Counts() const;
  // "3 photos: 2 written, 0 sidecars written, 1 kept as they were, 0 without a position,
  // 0 failed"; with `dryRun` the photos with a position instead of the writing.
  std::string SummaryText(bool dryRun = false) const;

  // The clock error from the photo `row` (a photo of a clock) and the time the clock shows, in
  // the camera's zone of the choices; nullopt when that photo has no capture time.
  std::optional<double> ClockOffsetFrom(size_t row, const ClockReading& shown) const;
  // The same for any photo file; nullopt with the reason in `error`.
  std::optional<double> ClockOffsetFrom(const std::string& photo, const ClockReading& shown,
                                        std::string& error) const;

 private:
  void Match(GeotagRow& row) const;

  LocalToUtc localToUtc_;
  std::vector<GeotagPoint> track_;
  std::vector<GeotagRow> rows_;
  GeotagChoices choices_;
};

// "3 photos: 2 written, 0 sidecars written, 1 kept as they were, 0 without a position, 0 failed";
// with `dryRun` the photos with a position in place of what was written.
std::string GeotagSummaryText(const GeotagCounts& counts, bool dryRun);

// "57.707192 N 11.967000 E 34.3 m" (the height only when there is one).
std::string PositionText(double latitude, double longitude, double heightM);

}  // namespace quarnel
