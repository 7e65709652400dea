/*
 * Reads EXIF and clock texts into fractional day counts, turns a camera wall time into UTC,
 * derives a clock error from a photographed clock, and finds a photo's position on a track.
 * Seconds become days by dividing by 86400 throughout. A track is built with AppendTrackPoints and
 * must pass through SortTrack before MatchPosition, whose binary search relies on the order.
 * MatchReason words every kind except Matched.
 */
#include "geotag/geotag_match.h"

#include <algorithm>
#include <cmath>

#include "export/track_filter.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr double kSecondsPerDay = 86400.0;

// Strips only spaces and NUL characters; tabs and other blanks stay and make the text unreadable.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\0')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Needs exactly n decimal digits starting at `at`. On failure value may already be partly written.
bool Digits(std::string_view s, size_t at, size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// The sign is dropped, so callers word the direction ("before", "after").
std::string Seconds(double s) {
  return FormatFloat("%1.0f", std::fabs(s)) + " s";
}

}  // namespace

std::optional<CaptureTime> ParseCaptureTime(std::string_view dateTime, std::string_view subSec,
                                            std::string_view offset) {
  const std::string_view t = Trim(dateTime);
  // "yyyy:mm:dd hh:mm:ss"; some cameras write "-" in the date.
  if (t.size() != 19 || t[10] != ' ' || t[13] != ':' || t[16] != ':') return std::nullopt;
  // The separators at positions 4 and 7 must be the same, both ':' or both '-'; "2023:05-01" is
  // rejected.
  if (t[4] != t[7] || (t[4] != ':' && t[4] != '-')) return std::nullopt;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  if (!Digits(t, 0, 4, y) || !Digits(t, 5, 2, mo) || !Digits(t, 8, 2, d) || !Digits(t, 11, 2, h) ||
      !Digits(t, 14, 2, mi) || !Digits(t, 17, 2, s))
    return std::nullopt;
  // Rejects impossible dates such as 2023:02:30 and a leap second of 60.
  if (!IsValidDate(y, mo, d) || h > 23 || mi > 59 || s > 59) return std::nullopt;
  CaptureTime c;
  // For example, 12:00:00 adds 0.5 to the date's day number.
  c.wallDays = EncodeDate(y, mo, d) + (h * 3600.0 + mi * 60.0 + s) / kSecondsPerDay;
  const std::string_view sub = Trim(subSec);
  // A sub-second text of more than 9 characters, or one with any non-digit, is ignored and does
  // not fail the parse. "045" gives 0×0.1 + 4×0.01 + 5×0.001 = 0.045 s.
  if (!sub.empty() && sub.size() <= 9 &&
      std::all_of(sub.begin(), sub.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    double fraction = 0;
    double scale = 0.1;
    for (char ch : sub) {
      fraction += (ch - '0') * scale;
      scale /= 10;
    }
    c.wallDays += fraction / kSecondsPerDay;
  }
  const std::string_view off = Trim(offset);
  // Only the "+hh:mm" shape is tried, and offsetDays stays empty when ParseFixedOffset rejects it.
  if (off.size() == 6 && (off[0] == '+' || off[0] == '-') && off[3] == ':')
    c.offsetDays = ParseFixedOffset(off);
  return c;
}

std::optional<CameraZone> ParseCameraZone(std::string_view text) {
  if (text == "local") return CameraZone{CameraZone::Kind::Local, 0};
  const auto days = ParseFixedOffset(text);
  if (!days) return std::nullopt;
  return CameraZone{CameraZone::Kind::Fixed, *days};
}

// Fixed ignores the photo's own offset. Auto uses it when present, and Auto without one and Local
// both go through localToUtc. For example, wall time 12:00 with Fixed +09:00 gives 03:00 UTC, and
// an offset of 30 then adds 30/86400 days.
double CaptureUtc(const CaptureTime& capture, const CameraZone& zone, double clockOffsetSeconds,
                  const LocalToUtc& localToUtc) {
  double utc = 0;
  if (zone.kind == CameraZone::Kind::Fixed)
    utc = capture.wallDays - zone.fixedDays;
  else if (zone.kind == CameraZone::Kind::Auto && capture.offsetDays)
    utc = capture.wallDays - *capture.offsetDays;
  else
    utc = localToUtc(capture.wallDays);
  return utc + clockOffsetSeconds / kSecondsPerDay;
}

std::optional<ClockReading> ParseClockReading(std::string_view text) {
  std::string_view t = Trim(text);
  int h = 0, mi = 0, s = 0;
  // Characters after the seconds are not checked here; whatever follows becomes the zone text and
  // must parse as one.
  if (t.size() < 8 || t[2] != ':' || t[5] != ':' || !Digits(t, 0, 2, h) || !Digits(t, 3, 2, mi) ||
      !Digits(t, 6, 2, s) || h > 23 || mi > 59 || s > 59)
    return std::nullopt;
  ClockReading r;
  r.secondsOfDay = h * 3600.0 + mi * 60.0 + s;
  size_t at = 8;
  if (at < t.size() && t[at] == '.') {
    double scale = 0.1;
    // Any number of fraction digits is read, and a bare "." with none is accepted.
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, scale /= 10)
      r.secondsOfDay += (t[at] - '0') * scale;
  }
  std::string_view zone = Trim(t.substr(at));
  if (zone.empty()) return r;
  if (zone == "Z" || zone == "z") zone = "UTC";
  r.zone = ParseCameraZone(zone);
  // An unreadable zone fails the whole reading rather than being ignored.
  if (!r.zone) return std::nullopt;
  return r;
}

double ClockPhotoOffsetSeconds(const CaptureTime& capture, const CameraZone& cameraZone,
                               const ClockReading& shown, const LocalToUtc& localToUtc) {
  // The camera's instant is taken without any clock error, so the result is the whole error, not a
  // correction on top of choices.
  const double cameraUtc = CaptureUtc(capture, cameraZone, 0, localToUtc);
  const CameraZone clockZone = shown.zone.value_or(cameraZone);
  // The shown time on the days around the capture's date, read in the clock's zone; zones lie
  // at most 26 hours apart, so two days either side hold the nearest one.
  const double day = std::floor(capture.wallDays);
  double best = kNaN;
  for (int d = -2; d <= 2; ++d) {
    // Each candidate keeps the photo's own offset, so an Auto clock zone is read with that offset.
    // For example, camera wall 23:59:00 on day D and a clock showing 00:01:00 in the same zone:
    // the D+1 candidate is 120 s later, so +120.
    const CaptureTime candidate{day + d + shown.secondsOfDay / kSecondsPerDay, capture.offsetDays};
    const double utc = CaptureUtc(candidate, clockZone, 0, localToUtc);
    // The comparison is strict, so on a tie the earlier day wins.
    if (std::isnan(best) || std::fabs(utc - cameraUtc) < std::fabs(best - cameraUtc)) best = utc;
  }
  return (best - cameraUtc) * kSecondsPerDay;
}

void AppendTrackPoints(const RecordStore& store, std::vector<GeotagPoint>& points) {
  for (const LogRecord& r : store.Records()) {
    if (r.Kind != kKindFix && r.Kind != kKindFixWithSats) continue;
    if (r.Valid == 0x0001) continue;  // the logger says it had no fix
    // A NaN time fails `> 0`, so records without a time are skipped along with times at or before
    // zero.
    if (!(r.Time > 0) || !std::isfinite(r.Latitude) || !std::isfinite(r.Longitude)) continue;
    if (std::fabs(r.Latitude) > 90 || std::fabs(r.Longitude) > 180) continue;
    points.push_back({r.Time, r.Latitude, r.Longitude, r.Height});
  }
}

void SortTrack(std::vector<GeotagPoint>& points) {
  // With equal times the first record read stays first, and that is the one lower_bound finds.
  std::stable_sort(points.begin(), points.end(),
                   [](const GeotagPoint& a, const GeotagPoint& b) { return a.utc < b.utc; });
}

PhotoMatch MatchPosition(const std::vector<GeotagPoint>& track, double utc, double maxGapSeconds) {
  PhotoMatch m;
  if (track.empty()) return m;
  const auto at = [&](const GeotagPoint& p) {
    m.kind = MatchKind::Matched;
    m.latitude = p.latitude;
    m.longitude = p.longitude;
    m.heightM = p.heightM;
    m.nearestSeconds = std::fabs(utc - p.utc) * kSecondsPerDay;
    return m;
  };
  // Outside the track the result is Before or After whatever maxGapSeconds is.
  if (utc < track.front().utc) {
    m.kind = MatchKind::BeforeTrack;
    m.nearestSeconds = (track.front().utc - utc) * kSecondsPerDay;
    return m;
  }
  if (utc > track.back().utc) {
    m.kind = MatchKind::AfterTrack;
    m.nearestSeconds = (utc - track.back().utc) * kSecondsPerDay;
    return m;
  }
  // The first point not before `utc`: `utc` lies in [prev.utc, next.utc].
  const auto next = std::lower_bound(track.begin(), track.end(), utc,
                                     [](const GeotagPoint& p, double t) { return p.utc < t; });
  // utc == front().utc lands here, so next - 1 below always exists.
  if (next->utc == utc) return at(*next);
  const GeotagPoint& b = *next;
  const GeotagPoint& a = *(next - 1);
  const double toA = (utc - a.utc) * kSecondsPerDay;
  const double toB = (b.utc - utc) * kSecondsPerDay;
  // Each side is judged on its own, inclusive. With a maximum of 300, a photo 200 s after a and
  // 1000 s before b gets a's position.
  const bool nearA = toA <= maxGapSeconds, nearB = toB <= maxGapSeconds;
  if (!nearA && !nearB) {
    m.kind = MatchKind::BeyondGap;
    m.nearestSeconds = std::min(toA, toB);
    return m;
  }
  if (!nearB) return at(a);
  if (!nearA) return at(b);
  // f lies strictly between 0 and 1 because a.utc < utc < b.utc, so the division never meets zero.
  const double f = (utc - a.utc) / (b.utc - a.utc);
  double dLon = b.longitude - a.longitude;
  // a = 179, b = -179 gives dLon = -358, wrapped to +2. With f = 0.75, lon = 180.5, then wrapped
  // to -179.5.
  if (dLon > 180) dLon -= 360;
  if (dLon < -180) dLon += 360;
  double lon = a.longitude + f * dLon;
  if (lon > 180) lon -= 360;
  if (lon < -180) lon += 360;
  m.kind = MatchKind::Matched;
  m.latitude = a.latitude + f * (b.latitude - a.latitude);
  m.longitude = lon;
  m.heightM = a.heightM + f * (b.heightM - a.heightM);  // NaN when either has none
  m.nearestSeconds = std::min(toA, toB);
  return m;
}

std::string MatchReason(const PhotoMatch& m, double maxGapSeconds) {
  switch (m.kind) {
    case MatchKind::Matched:
      return {};
    case MatchKind::NoTrack:
      return "the track holds no position";
    case MatchKind::BeforeTrack:
      return "before the track (" + Seconds(m.nearestSeconds) + " before its first point)";
    case MatchKind::AfterTrack:
      return "after the track (" + Seconds(m.nearestSeconds) + " after its last point)";
    case MatchKind::BeyondGap:
      return "more than " + Seconds(maxGapSeconds) + " from any track point (nearest " +
             Seconds(m.nearestSeconds) + ")";
  }
  // Reached only for a value outside the listed kinds.
  return {};
}

}  // namespace quarnel
