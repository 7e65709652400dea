// The track view's model of a decoded log: the fix records with a position, in time order, split
// into tracks and grouped by day, with their waypoints and world bounds; the simplified lines
// drawn at each zoom level; the selection a user makes in the view. Pure: no window, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "export/log_record.h"
#include "trackview/geo_view.h"

namespace quarnel {

// One fix of the log with a position.
struct TrackPoint {
  double time = kNaN;  // UTC, days since 1899-12-30; NaN when the log has no time
  double latitude = 0;
  double longitude = 0;
  WorldPoint world;
  float speedKmh = kNaNf;  // NaN: not logged
  float heightM = kNaNf;   // NaN: not logged
  float hdop = kNaNf;      // NaN: not logged
  int16_t satsUsed = -1;   // -1: not logged
  uint16_t valid = kAbsent16;
  uint32_t record = 0;    // index of the fix in the RecordStore
  uint16_t track = 0;     // index into TrackModel::tracks
  uint16_t day = 0;       // index into TrackModel::days
  bool waypoint = false;  // a point the user marked (button)
};

struct TrackPart {
  size_t first = 0;  // index of its first point
  size_t count = 0;
  double startUtc = kNaN;
  double endUtc = kNaN;
};

struct TrackDay {
  int32_t dayNumber = 0;  // local day, days since 1899-12-30
  size_t count = 0;       // points of that day
};

struct TrackModelOptions {
  // The zone in which days begin: its offset from UTC in days (+9 h = 0.375).
  double utcOffsetDays = 0;
};

struct TrackModel {
  std::vector<TrackPoint> points;  // in log order (ring order from the newest-record mark)
  std::vector<TrackPart> tracks;   // consecutive runs of points
  std::vector<TrackDay> days;      // sorted by day
  std::vector<size_t> waypoints;   // indices of points marked as waypoints
  WorldBounds bounds;
  float maxSpeedKmh = 0;      // 0 when no speed was logged
  bool binaryTracks = false;  // tracks are the logger's own (binary-mode track numbers)
  double utcOffsetDays = 0;   // the zone the days are counted in (TrackModelOptions)
  size_t storeRecords = 0;    // records of the store it was built from
};

// Builds the model. Satellite entries and records without a position are left out. Tracks: a
// binary-mode log's track numbers; otherwise a new track starts where the logger started a log
// session (LogRecord::SessionStart), where the time goes backwards, or where it jumps forward by
// more than the larger of 10 minutes and 10 log intervals (the median step), as in the GPX file.
TrackModel BuildTrackModel(const RecordStore& store, const TrackModelOptions& options = {});

// The lines drawn at each zoom level: point indices of the model, thinned so that consecutive
// points of a level lie at least half a pixel apart at that level's zoom (radial distance).
// Track ends are always kept; the finest level holds every point. Building is linear in the
// number of points per level, and a level of a coarse zoom holds few points, so a 500,000-point
// log draws quickly at every zoom.
class TrackLevels {
 public:
  static constexpr int kLevels = 23;  // zoom 0 to 21, then every point

  TrackLevels() = default;
  explicit TrackLevels(const TrackModel& model);
  // The level for a viewport's zoom.
  const std::vector<uint32_t>& ForZoom(double zoom) const;
  const std::vector<uint32_t>& Level(int level) const {
    return levels_[static_cast<size_t>(level)];
  }

 private:
  std::vector<std::vector<uint32_t>> levels_ = std::vector<std::vector<uint32_t>>(kLevels);
};

// The point drawn nearest to the screen position (sx, sy) within `maxPixels`, among the points
// of the viewport's level; -1 when there is none.
long NearestPoint(const TrackModel& model, const TrackLevels& levels, const Viewport& view,
                  double sx, double sy, double maxPixels);

// What the user chose in the view: a time range and tracks or days. A plain value: the export's
// record filter takes it over as it is.
struct TrackSelection {
  double fromUtc = kNaN;     // NaN: open start
  double toUtc = kNaN;       // NaN: open end
  std::vector<bool> tracks;  // empty: every track; else one flag per track of the model
  std::vector<bool> days;    // empty: every day; else one flag per day of the model

  bool Any() const;  // true when something is excluded
  bool Selects(const TrackPoint& p) const;
};
// RecordStore indices of the fix records the selection keeps, in log order.
std::vector<uint32_t> SelectedRecords(const TrackModel& model, const TrackSelection& selection);
// The selection as the export's choice (TrackSplitOptions::chosen): one flag per record of
// `store`, the store the model was built from. A point of the model is chosen as Selects says;
// a fix the model left out (no position) by its own time, on the track of the point before it
// (the first track before any point); one without a time as the fix before it. Satellite
// entries follow their fix. Empty when the selection excludes nothing, or when `store` is not of
// the model's length (the model was built from another store: nothing is chosen rather than the
// wrong records).
std::vector<bool> ChosenRecords(const TrackModel& model, const TrackSelection& selection,
                                const RecordStore& store);
// Narrows a time range to the times of the first and last point inside it, so that the range
// shown is the range saved; false (the range unchanged) when no point lies inside.
bool NarrowToPoints(const TrackModel& model, double& fromUtc, double& toUtc);

// The profiles below the map: one value series over time (speed or height), reduced to the
// minimum and maximum per pixel column.
struct ProfileColumns {
  double fromUtc = 0, toUtc = 0;     // the time range of the columns
  float minValue = 0, maxValue = 0;  // over all columns
  std::vector<float> low, high;      // per column; NaN where no point falls
};
enum class ProfileValue { Speed, Height };
ProfileColumns BuildProfile(const TrackModel& model, ProfileValue value, int columns,
                            double fromUtc, double toUtc);
// The time span of the model's points; false when no point has a time.
bool TimeSpan(const TrackModel& model, double& fromUtc, double& toUtc);
// The point nearest in time to `utc`; -1 when no point has a time.
long PointAtTime(const TrackModel& model, double utc);

}  // namespace quarnel
