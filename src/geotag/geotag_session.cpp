/*
 * Keeps the photo list of a geotagging run. Each GeotagRow holds what ReadPhotoInfo read, its UTC
 * instant and its track match, while track_, choices_ and localToUtc_ are shared by all rows.
 * Changing the track or the choices rematches every row and clears its write result, so states
 * never mix old writes with new positions. StateOf derives a row's state, and StateText,
 * PendingWrites and Counts build on it. WriteRow records each write's outcome in the row.
 */
#include "geotag/geotag_session.h"

#include <cmath>
#include <filesystem>
#include <utility>

#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

std::string BaseName(const std::string& path) {
  // Only '/' counts as a separator; a path without one is returned whole.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Compares files by absolute, lexically normalised path, so "x/../p.jpg" and "p.jpg" match; links
// are not resolved. When absolute fails, the path itself is the key.
std::string SameFileKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace

std::string PositionText(double latitude, double longitude, double heightM) {
  // Six decimals with hemisphere letters; zero shows as N or E. The height is left out when it is
  // NaN or infinite.
  std::string s = FixedText(std::fabs(latitude), 6) + (latitude < 0 ? " S " : " N ") +
                  FixedText(std::fabs(longitude), 6) + (longitude < 0 ? " W" : " E");
  if (std::isfinite(heightM)) s += " " + FixedText(heightM, 1) + " m";
  return s;
}

GeotagSession::GeotagSession(LocalToUtc localToUtc) : localToUtc_(std::move(localToUtc)) {}

void GeotagSession::SetTrack(std::vector<GeotagPoint> points) {
  track_ = std::move(points);
  // Rows are matched against the sorted copy, as MatchPosition requires.
  SortTrack(track_);
  for (GeotagRow& row : rows_) {
    row.written.reset();
    row.writeError.clear();
    Match(row);
  }
}

std::vector<std::string> GeotagSession::AddPhotos(const std::vector<std::string>& filesOrFolders) {
  std::vector<std::string> missing, photos;
  for (const std::string& a : filesOrFolders) {
    std::error_code ec;
    if (FileExists(a)) {
      photos.push_back(a);
    } else if (std::filesystem::is_directory(a, ec)) {
      for (const std::string& p : PhotosIn(a)) photos.push_back(p);
    } else {
      missing.push_back(a);
    }
  }
  for (const std::string& p : photos) {
    const std::string key = SameFileKey(p);
    bool listed = false;
    // rows_ grows inside this loop, so the same photo given twice in one call is listed once.
    for (const GeotagRow& row : rows_) listed = listed || SameFileKey(row.path) == key;
    if (listed) continue;
    GeotagRow row;
    row.path = p;
    row.info = ReadPhotoInfo(p, choices_.write.sidecar);
    Match(row);
    rows_.push_back(std::move(row));
  }
  return missing;
}

void GeotagSession::ClearPhotos() {
  rows_.clear();
}

void GeotagSession::SetChoices(const GeotagChoices& choices) {
  // Rows are reread only when the sidecar choice changes, since that is what ReadPhotoInfo depends
  // on.
  const bool reread = choices.write.sidecar != choices_.write.sidecar;
  choices_ = choices;
  for (GeotagRow& row : rows_) {
    if (reread) row.info = ReadPhotoInfo(row.path, choices_.write.sidecar);
    row.written.reset();
    row.writeError.clear();
    Match(row);
  }
}

void GeotagSession::Match(GeotagRow& row) const {
  // Cleared first, so an unreadable or timeless row keeps a NaN time and a NoTrack match.
  row.utc = kNaN;
  row.match = {};
  if (!row.info.error.empty() || !row.info.capture) return;
  row.utc = CaptureUtc(*row.info.capture, choices_.zone, choices_.offsetSeconds, localToUtc_);
  row.match = MatchPosition(track_, row.utc, choices_.maxGapSeconds);
}

RowState GeotagSession::StateOf(const GeotagRow& row) const {
  // The checks run in order: a read error wins over a missing time, which wins over a failed
  // match. A write result counts only for a matched row.
  if (!row.info.error.empty()) return RowState::Unreadable;
  if (!row.info.capture) return RowState::NoCaptureTime;
  if (row.match.kind != MatchKind::Matched) return RowState::NoPosition;
  if (row.written) {
    switch (*row.written) {
      case WriteResult::Written:
        return RowState::Written;
      case WriteResult::SidecarWritten:
        return RowState::SidecarWritten;
      case WriteResult::KeptExisting:
        return RowState::Kept;
      case WriteResult::Failed:
        return RowState::WriteFailed;
    }
  }
  // An unwritten matched row is WillKeep when the photo already has GPS data and overwrite is off,
  // otherwise ToWrite.
  return row.info.hasGps && !choices_.write.overwrite ? RowState::WillKeep : RowState::ToWrite;
}

std::string GeotagSession::TimeText(const GeotagRow& row) {
  if (std::isnan(row.utc)) return {};
  return FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", row.utc) + " UTC";
}

std::string GeotagSession::StateText(const GeotagRow& row) const {
  const std::string at = PositionText(row.match.latitude, row.match.longitude, row.match.heightM);
  switch (StateOf(row)) {
    case RowState::Unreadable:
      return "cannot be read (" + row.info.error + ")";
    case RowState::NoCaptureTime:
      return "no position: no capture time (DateTimeOriginal)";
    case RowState::NoPosition:
      return "no position: " + MatchReason(row.match, choices_.maxGapSeconds);
    case RowState::ToWrite:
      return at;
    case RowState::WillKeep:
      return at + " (has a position already; kept)";
    case RowState::Written:
      return at + ", written";
    case RowState::SidecarWritten:
      return at + ", written to " + BaseName(SidecarPathOf(row.path));
    case RowState::Kept:
      return at + ", not written: it has a position already (overwrite replaces it)";
    case RowState::WriteFailed:
      return at + ", not written: " + row.writeError;
  }
  return {};
}

std::vector<size_t> GeotagSession::PendingWrites() const {
  std::vector<size_t> out;
  // Indexes are returned in row order; WillKeep rows and rows already written are skipped.
  for (size_t i = 0; i < rows_.size(); ++i)
    if (StateOf(rows_[i]) == RowState::ToWrite) out.push_back(i);
  return out;
}

WriteResult GeotagSession::WriteRow(size_t index) {
  // at() throws std::out_of_range for a bad index.
  GeotagRow& row = rows_.at(index);
  row.writeError.clear();
  if (row.match.kind != MatchKind::Matched) {
    row.writeError = "no position";
    row.written = WriteResult::Failed;
    return WriteResult::Failed;
  }
  const GeotagFields fields{row.match.latitude, row.match.longitude, row.match.heightM, row.utc};
  row.written = WriteGeotag(row.path, fields, choices_.write, row.writeError);
  // After a successful write, hasGps is true. Once SetChoices clears `written`, the row becomes
  // WillKeep unless overwrite is on.
  if (*row.written == WriteResult::Written || *row.written == WriteResult::SidecarWritten)
    row.info.hasGps = true;
  return *row.written;
}

GeotagCounts GeotagSession::Counts() const {
  // Each row adds to exactly one of failed, without, toWrite, kept, written or sidecars.
  // withPosition counts every matched row. failed covers both unreadable photos and failed writes.
  GeotagCounts c;
  c.photos = rows_.size();
  for (const GeotagRow& row : rows_) {
    switch (StateOf(row)) {
      case RowState::Unreadable:
        ++c.failed;
        break;
      case RowState::NoCaptureTime:
      case RowState::NoPosition:
        ++c.without;
        break;
      case RowState::ToWrite:
        ++c.withPosition;
        ++c.toWrite;
        break;
      case RowState::WillKeep:
      case RowState::Kept:
        ++c.withPosition;
        ++c.kept;
        break;
      case RowState::Written:
        ++c.withPosition;
        ++c.written;
        break;
      case RowState::SidecarWritten:
        ++c.withPosition;
        ++c.sidecars;
        break;
      case RowState::WriteFailed:
        ++c.withPosition;
        ++c.failed;
        break;
    }
  }
  return c;
}

std::string GeotagSession::SummaryText(bool dryRun) const {
  return GeotagSummaryText(Counts(), dryRun);
}

std::string GeotagSummaryText(const GeotagCounts& c, bool dryRun) {
  std::string s = std::to_string(c.photos) + " photo" + (c.photos == 1 ? "" : "s") + ": ";
  // A dry run reports rows with a position in place of written files and sidecars. "photo" takes
  // no "s" only for exactly 1.
  if (dryRun)
    s += std::to_string(c.withPosition) + " with a position";
  else
    s +=
        std::to_string(c.written) + " written, " + std::to_string(c.sidecars) + " sidecars written";
  return s + ", " + std::to_string(c.kept) + " kept as they were, " + std::to_string(c.without) +
         " without a position, " + std::to_string(c.failed) + " failed";
}

std::optional<double> GeotagSession::ClockOffsetFrom(size_t index,
                                                     const ClockReading& shown) const {
  const GeotagRow& row = rows_.at(index);
  if (!row.info.error.empty() || !row.info.capture) return std::nullopt;
  // Uses the current camera zone only; choices_.offsetSeconds plays no part.
  return ClockPhotoOffsetSeconds(*row.info.capture, choices_.zone, shown, localToUtc_);
}

std::optional<double> GeotagSession::ClockOffsetFrom(const std::string& photo,
                                                     const ClockReading& shown,
                                                     std::string& error) const {
  // Read without the sidecar choice. `error` is set only when nullopt is returned.
  const PhotoInfo info = ReadPhotoInfo(photo, false);
  if (!info.error.empty()) {
    error = info.error;
    return std::nullopt;
  }
  if (!info.capture) {
    error = photo + " has no capture time (DateTimeOriginal)";
    return std::nullopt;
  }
  return ClockPhotoOffsetSeconds(*info.capture, choices_.zone, shown, localToUtc_);
}

}  // namespace quarnel
