// The filter-and-split stage between the decoder and the writers: which records a save keeps
// (by fix kind, DOP, satellites, speed and time range; waypoints on their own terms), where
// tracks begin (time gap, distance gap, binary-mode track numbers, log sessions), how the
// records are cut into files (one file, one per day of the output zone, one per track) and the
// zone the times are written in. Pure: the local zone is handed in as a function.
//
// With nothing chosen the stage passes the store through untouched, so every writer makes
// exactly the bytes it made without the stage.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/log_record.h"

namespace quarnel {

// The offset of the output zone from UTC (days, local = UTC + offset) at a UTC instant (days
// since 1899-12-30). An empty function means UTC.
using ZoneOffset = std::function<double(double utcDays)>;

// Fix kinds a filter asks for, one bit each. A record's kind is the lowest VALID bit it holds;
// an SPS fix is "2d" when fewer than four satellites were used, else "3d" (also when the
// satellite count was not logged).
enum FixKindBit : uint32_t {
  kFixKindNone = 1u << 0,
  kFixKind2d = 1u << 1,
  kFixKind3d = 1u << 2,
  kFixKindDgps = 1u << 3,
  kFixKindPps = 1u << 4,
  kFixKindRtk = 1u << 5,
  kFixKindFrtk = 1u << 6,
  kFixKindEstimated = 1u << 7,
  kFixKindManual = 1u << 8,
  kFixKindSimulated = 1u << 9,
};

// The fix kind bit of a record; 0 when it holds no VALID value.
uint32_t FixKindOf(const LogRecord& r);

// What a record must show to be kept. An unset bound (NaN, -1, 0 kinds) asks nothing. A bound
// on a value the record does not hold (not logged) drops the record: nothing shows it passes.
struct RecordFilter {
  uint32_t fixKinds = 0;      // FixKindBit set; 0: any kind
  double maxHdop = kNaN;      // inclusive
  double maxVdop = kNaN;      // inclusive
  double maxPdop = kNaN;      // inclusive
  int minSatsUsed = -1;       // satellites used, inclusive
  double minSpeedKmh = kNaN;  // inclusive
  double maxSpeedKmh = kNaN;  // inclusive
  double fromUtc = kNaN;      // days since 1899-12-30, inclusive
  double toUtc = kNaN;        // exclusive

  bool Any() const;
  bool Keeps(const LogRecord& r) const;
};

enum class SplitOutput { OneFile, PerDay, PerTrack };

struct TrackSplitOptions {
  RecordFilter trackPoints;  // records that are not waypoints
  RecordFilter waypoints;    // button-marked records (RCR "B", the Holux waypoint mark)
  double gapSeconds = 0;     // a new track after a step longer than this (or backwards); 0: none
  double gapMetres = 0;      // a new track after a step farther than this; 0: none
  SplitOutput output = SplitOutput::OneFile;
  ZoneOffset zone;  // the output zone; empty: UTC
  // The records the user chose in the track view: one flag per record of the store (its index
  // in Records()), for track points and waypoints alike; a fix's satellite entries follow it.
  // Empty, or every flag set: no choice. A flag list of another length than the store's is
  // taken as no choice, never as a wrong one.
  std::vector<bool> chosen;

  // A filter, split or cut is asked for (the zone alone changes nothing the writers are given,
  // and the track view's choice is asked by ChoosesFrom).
  bool Any() const;
  // The track view's choice leaves out some record of a store of `count` records.
  bool ChoosesFrom(size_t count) const;
};

// One output file's records. `Records()` is in output order (a store with its newest-record
// mark at 0), except for the pass-through part, which is the stage's input as it is.
struct ExportPart {
  const RecordStore& Records() const { return source != nullptr ? *source : own; }

  const RecordStore* source = nullptr;  // the pass-through: the input store itself
  RecordStore own;
  // Per record of Records(): true where a track begins. Empty: the writers' own track rule.
  std::vector<bool> trackStarts;
  // Added to the file's name: "" for one file, "_yyyy-mm-dd" (the day in the output zone) or
  // "_NNN" (the track's number from 001 in the file's order).
  std::string nameSuffix;
};

// Runs the stage. `binaryMode`: records of a binary-mode logger (TrackNumber starts a track).
// Fix records without any kept neighbour are not special: a part holds at least one record,
// and no part is made when nothing is kept.
std::vector<ExportPart> FilterAndSplit(const RecordStore& store, bool binaryMode,
                                       const TrackSplitOptions& options);

// The writers' own track rule over fix records in output order: a track begins at the first
// point, at a record the decoder marked as a session start, where the time goes backwards, or
// where it jumps forward by more than the larger of 10 minutes and 10 log intervals (the median
// step between consecutive timed points).
std::vector<bool> SessionStarts(const std::vector<LogRecord>& points);

// The fix records with a position in output order (from the newest-record mark), and per point
// whether a track begins there: by `trackStarts` (one flag per record of the store; a start on a
// record without a position passes to the next point), or by SessionStarts when it is empty.
struct TrackLayout {
  std::vector<LogRecord> points;
  std::vector<bool> starts;
};
TrackLayout CollectTrackPoints(const RecordStore& store, const std::vector<bool>& trackStarts);

// True for a button-marked record (RCR "B", or the Holux waypoint mark without RCR).
bool IsWaypointRecord(const LogRecord& r);

// Great-circle distance in metres between two positions in degrees (mean Earth radius).
double DistanceMetres(double lat1, double lon1, double lat2, double lon2);

// --- Texts of the command line and the settings ---
// Each returns nullopt for text it cannot read.

// "90", "90s", "30m", "2h" (seconds when no unit) -> seconds, above 0.
std::optional<double> ParseDurationSeconds(std::string_view text);
// "500", "500m", "2km", "1.5mi" (metres when no unit) -> metres, above 0.
std::optional<double> ParseDistanceMetres(std::string_view text);
// "3d,dgps": none, 2d, 3d, sps (2d and 3d), dgps, pps, rtk, frtk, estimated, manual,
// simulated; case ignored -> FixKindBit set.
std::optional<uint32_t> ParseFixKinds(std::string_view text);
// "yyyy-mm-dd", "yyyy-mm-ddThh:mm", "yyyy-mm-ddThh:mm:ss" (also with a blank for "T"),
// read in the zone given by `offsetAt` (empty: UTC) -> UTC days since 1899-12-30.
std::optional<double> ParseDateTime(std::string_view text, const ZoneOffset& offsetAt);
// "+09:00", "-05:30", "+0900", "+9", "Z", "UTC" -> offset in days.
std::optional<double> ParseFixedOffset(std::string_view text);

}  // namespace quarnel
