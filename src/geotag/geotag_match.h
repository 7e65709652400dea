// Matching photos to a track: a photo's capture time (the camera's wall time) is turned into UTC
// with the camera's zone and clock error, and its position is interpolated between the two track
// records around that instant. Pure: no files, no loop, no form.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/log_record.h"

namespace quarnel {

// A photo's capture time as the camera wrote it.
struct CaptureTime {
  double wallDays = kNaN;  // the camera clock's wall time, days since 1899-12-30 (sub-seconds
                           // included)
  std::optional<double> offsetDays;  // the offset the camera recorded with it (local = UTC +
                                     // offset), when it recorded one
};

// Reads the EXIF texts: DateTimeOriginal "yyyy:mm:dd hh:mm:ss", SubSecTimeOriginal (decimal
// digits of the second: "5" is 0.5 s, "045" is 0.045 s; empty or unreadable: none) and
// OffsetTimeOriginal ("+09:00", "-05:30"; empty or unreadable: none). nullopt when the date-time
// cannot be read (an empty or all-blank one among them).
std::optional<CaptureTime> ParseCaptureTime(std::string_view dateTime, std::string_view subSec,
                                            std::string_view offset);

// The zone the camera's clock was set to.
struct CameraZone {
  enum class Kind {
    Auto,   // the photo's own offset when it has one, else the system's zone
    Fixed,  // a fixed offset from UTC
    Local,  // the system's zone (with its summer time rules)
  };
  Kind kind = Kind::Auto;
  double fixedDays = 0;  // Fixed: local = UTC + fixedDays
};

// "+09:00", "-05:30", "UTC" -> Fixed; "local" -> Local; nullopt for anything else.
std::optional<CameraZone> ParseCameraZone(std::string_view text);

// The system's zone: the UTC instant of a local wall time (days since 1899-12-30 both).
using LocalToUtc = std::function<double(double localDays)>;

// The capture instant in UTC: the wall time read in the camera's zone, plus the clock error
// `clockOffsetSeconds` (what must be added to the camera's time to get the true time: +30 for a
// camera 30 s slow).
double CaptureUtc(const CaptureTime& capture, const CameraZone& zone, double clockOffsetSeconds,
                  const LocalToUtc& localToUtc);

// A time read off a photographed clock (the logger's display or a phone): the time of day it
// shows and, when the user says so, the zone it shows. None: the clock shows the camera's zone.
struct ClockReading {
  double secondsOfDay = 0;  // 0 <= s < 86400, fractions allowed
  std::optional<CameraZone> zone;
};

// "HH:MM:SS" (a fraction of the second after "." allowed), optionally followed by the clock's
// zone: "Z", "UTC", "+09:00", "-05:30" or "local" (a blank before it allowed). nullopt for
// anything else.
std::optional<ClockReading> ParseClockReading(std::string_view text);

// The clock error from a photo of a clock: `capture` is that photo's capture time as the camera
// wrote it, `cameraZone` the zone its clock was set to, `shown` what the photographed clock
// shows. The shown time of day is put on the day that brings it nearest the camera's instant
// (so a camera a few minutes off around midnight gives minutes, not a day); the camera must be
// less than 12 hours off. Seconds to add to the camera's time (+90 for a camera 90 s slow).
double ClockPhotoOffsetSeconds(const CaptureTime& capture, const CameraZone& cameraZone,
                               const ClockReading& shown, const LocalToUtc& localToUtc);

// One track record with a position, as geotagging uses it.
struct GeotagPoint {
  double utc = 0;         // days since 1899-12-30
  double latitude = 0;    // degrees, north positive
  double longitude = 0;   // degrees, east positive
  double heightM = kNaN;  // metres as logged; NaN when the log holds none
};

// The fix records of `store` that have a time and a position (no satellite entries, no record
// whose VALID says "no fix"), appended to `points`.
void AppendTrackPoints(const RecordStore& store, std::vector<GeotagPoint>& points);
// Sorts by time (stable: of records with the same time the first read comes first).
void SortTrack(std::vector<GeotagPoint>& points);

enum class MatchKind {
  Matched,
  NoTrack,      // the track holds no point
  BeforeTrack,  // earlier than the first point
  AfterTrack,   // later than the last point
  BeyondGap,    // farther than the maximum gap from every point
};

struct PhotoMatch {
  MatchKind kind = MatchKind::NoTrack;
  double latitude = kNaN, longitude = kNaN, heightM = kNaN;
  double nearestSeconds = kNaN;  // time to the nearest point (BeforeTrack, AfterTrack, BeyondGap)
};

// The position at `utc` on `track` (sorted by time). Between two points both within
// `maxGapSeconds`: interpolated linearly in time (latitude, longitude the short way round the
// antimeridian, height when both have one). When only one of them is that near (the logger
// paused on the other side): that point's position. At a point's own time: that point.
PhotoMatch MatchPosition(const std::vector<GeotagPoint>& track, double utc, double maxGapSeconds);

// "before the track (12 s before its first point)", "more than 300 s from any track point (nearest
// 1843 s)", ...; empty for a match.
std::string MatchReason(const PhotoMatch& match, double maxGapSeconds);

}  // namespace quarnel
