/*
 * Filters decoded log records and cuts them into parts: one file, one file per day, or one per
 * track. It also parses the user's text for durations, distances, fix kinds, zone offsets and
 * date-times. FilterAndSplit walks the store in ring order from its newest-record mark, keeps each
 * fix its point or waypoint filter accepts together with the records after it, marks track starts
 * by chosen gaps, log sessions or binary track numbers, and then cuts the parts.
 * CollectTrackPoints is the writers' side: it uses a part's track starts when they match the
 * store's size, and otherwise recomputes sessions. Times are in days, turned into seconds by
 * 86400.
 */
#include "export/track_filter.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr double kSecondsPerDay = 86400.0;
// Mean Earth radius for the haversine in DistanceMetres; one degree of latitude comes out near
// 111195 m.
constexpr double kEarthRadiusM = 6371008.8;
constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

bool IsFixRecord(const LogRecord& r) {
  return r.Kind == kKindFix || r.Kind == kKindFixWithSats;
}

bool IsWaypoint(const LogRecord& r) {
  return r.Rcr != kAbsent16 && (r.Rcr & (kRcrButton | kRcrHoluxWaypoint)) != 0;
}

bool Timed(const LogRecord& r) {
  // A time of 0 counts as untimed, the same as NaN.
  return !std::isnan(r.Time) && r.Time != 0;
}

bool Positioned(const LogRecord& r) {
  return !std::isnan(r.Latitude) && !std::isnan(r.Longitude);
}

// A DOP bound: the record's value in hundredths must be held and at most the bound.
bool DopWithin(uint16_t hundredths, double bound) {
  // A NaN bound means no limit. A bound of 2.5 becomes 250: a value of 250 passes, while 251 and
  // an absent value fail.
  if (std::isnan(bound)) return true;
  return hundredths != kAbsent16 && hundredths <= std::llround(bound * 100.0);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A positive number followed by one of the units (factor of each); no unit: factor 1.
std::optional<double> NumberWithUnit(std::string_view text,
                                     std::initializer_list<std::pair<const char*, double>> units) {
  // Only digits and dots form the number, so a sign fails at once. For example, 10 min gives 600
  // and 1.5h gives 5400, while -5, 0 and 5 x give nullopt.
  const std::string t = Lower(Trim(text));
  size_t end = 0;
  while (end < t.size() && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '.'))
    ++end;
  if (end == 0) return std::nullopt;
  double value = 0;
  if (!ParseDouble(t.substr(0, end), value) || !(value > 0) || !std::isfinite(value))
    return std::nullopt;
  const std::string unit(Trim(std::string_view(t).substr(end)));
  if (unit.empty()) return value;
  for (const auto& [name, factor] : units)
    if (unit == name) return value * factor;
  return std::nullopt;
}

// The median of the positive time steps between consecutive timed points, in seconds.
double MedianStepSeconds(const std::vector<LogRecord>& points) {
  // Untimed records are skipped, and zero or backward steps are dropped. With an even count
  // nth_element picks the upper middle, so steps 1, 2, 5, 30 give 5. No steps at all gives 0.
  std::vector<double> steps;
  double previous = kNaN;
  for (const LogRecord& r : points) {
    if (!Timed(r)) continue;
    if (!std::isnan(previous)) {
      const double d = (r.Time - previous) * kSecondsPerDay;
      if (d > 0) steps.push_back(d);
    }
    previous = r.Time;
  }
  if (steps.empty()) return 0;
  const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), mid, steps.end());
  return *mid;
}

// The day number of a UTC instant in the output zone.
int64_t DayInZone(double utc, const ZoneOffset& zone) {
  // The zone offset is added before the floor, so 45000.95 with a +2 hour offset (0.0833 day)
  // lands on day 45001.
  return static_cast<int64_t>(std::floor(utc + (zone ? zone(utc) : 0.0)));
}

std::string DayText(int64_t day) {
  // Zero-padded as YYYY-MM-DD for the per-day name suffix.
  const DateTimeParts p = DecodeDateTime(static_cast<double>(day));
  return FormatInt("%04d", p.year) + "-" + FormatInt("%02d", p.month) + "-" +
         FormatInt("%02d", p.day);
}

}  // namespace

uint32_t FixKindOf(const LogRecord& r) {
  // The lowest set bit among bits 0 to 8 decides; an absent value, zero or only higher bits give
  // 0. Bit 1 splits into 2D when fewer than 4 satellites are known to be used, and 3D otherwise.
  // Bits 2 and up shift one place further, so bit 2 gives 1 << 3.
  if (r.Valid == kAbsent16 || r.Valid == 0) return 0;
  int bit = 0;
  while (bit < 9 && (r.Valid & (1u << bit)) == 0) ++bit;
  if (bit >= 9) return 0;
  if (bit == 0) return kFixKindNone;
  if (bit == 1) {
    const bool fewSats =
        r.SatsUsed != static_cast<int16_t>(kAbsent16) && r.SatsUsed >= 0 && r.SatsUsed < 4;
    return fewSats ? kFixKind2d : kFixKind3d;
  }
  return 1u << (bit + 1);
}

bool RecordFilter::Any() const {
  // A negative minSatsUsed means unset; every other bound means unset when NaN.
  return fixKinds != 0 || !std::isnan(maxHdop) || !std::isnan(maxVdop) || !std::isnan(maxPdop) ||
         minSatsUsed >= 0 || !std::isnan(minSpeedKmh) || !std::isnan(maxSpeedKmh) ||
         !std::isnan(fromUtc) || !std::isnan(toUtc);
}

bool RecordFilter::Keeps(const LogRecord& r) const {
  // With fix kinds chosen, a record of kind 0 is always dropped.
  if (fixKinds != 0 && (FixKindOf(r) & fixKinds) == 0) return false;
  if (!DopWithin(r.Hdop, maxHdop) || !DopWithin(r.Vdop, maxVdop) || !DopWithin(r.Pdop, maxPdop))
    return false;
  if (minSatsUsed >= 0 &&
      (r.SatsUsed == static_cast<int16_t>(kAbsent16) || r.SatsUsed < minSatsUsed))
    return false;
  // The comparisons are negated so that a NaN speed fails any bound that is set.
  if (!std::isnan(minSpeedKmh) && !(r.Speed >= minSpeedKmh)) return false;
  if (!std::isnan(maxSpeedKmh) && !(r.Speed <= maxSpeedKmh)) return false;
  if (!std::isnan(fromUtc) || !std::isnan(toUtc)) {
    if (!Timed(r)) return false;
    // Compared at the millisecond, as the files show the times.
    const auto ms = [](double days) { return std::llround(days * kSecondsPerDay * 1000.0); };
    if (!std::isnan(fromUtc) && ms(r.Time) < ms(fromUtc)) return false;
    if (!std::isnan(toUtc) && ms(r.Time) >= ms(toUtc)) return false;
  }
  return true;
}

bool TrackSplitOptions::Any() const {
  return trackPoints.Any() || waypoints.Any() || gapSeconds > 0 || gapMetres > 0 ||
         output != SplitOutput::OneFile;
}

bool TrackSplitOptions::ChoosesFrom(size_t count) const {
  // A chosen list counts only when its size equals the record count and it leaves at least one
  // record out. A list that is all true means no choosing.
  return chosen.size() == count && std::find(chosen.begin(), chosen.end(), false) != chosen.end();
}

double DistanceMetres(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDegToRad, p2 = lat2 * kDegToRad;
  const double dp = p2 - p1, dl = (lon2 - lon1) * kDegToRad;
  const double a = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  // The clamp keeps rounding above 1 from giving asin a NaN for nearly opposite points.
  return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

std::vector<ExportPart> FilterAndSplit(const RecordStore& store, bool binaryMode,
                                       const TrackSplitOptions& o) {
  std::vector<ExportPart> parts;
  const RecordList recs = store.Records();
  const size_t n = recs.size();
  const bool choosing = o.ChoosesFrom(n);
  // With no filter, split or choice, the single part refers to the store itself rather than
  // copying it.
  if (!o.Any() && !choosing) {
    parts.emplace_back();
    parts.back().source = &store;
    return parts;
  }

  // The kept records in output order (ring order from the newest-record mark); a fix's
  // satellite entries go with it.
  const size_t first = store.NewestIndex() < n ? store.NewestIndex() : 0;
  std::vector<LogRecord> kept;
  bool keepingFix = false;
  for (size_t k = 0; k < n; ++k) {
    // i is the store index, which the chosen list is indexed by, while k is the output position.
    const size_t i = (first + k) % n;
    const LogRecord r = recs[i];
    // The decision made at each fix carries to the non-fix records after it, so satellite entries
    // follow their fix. Records before the first fix are dropped, because keepingFix starts false.
    if (IsFixRecord(r))
      keepingFix = (!choosing || o.chosen[i]) &&
                   (IsWaypoint(r) ? o.waypoints.Keeps(r) : o.trackPoints.Keeps(r));
    if (keepingFix) kept.push_back(r);
  }
  // Nothing kept gives no parts at all, unlike the unfiltered case.
  if (kept.empty()) return parts;

  // Where tracks begin: chosen gaps, else (for one file per track) the log sessions by the same
  // rule the writers use on their own; binary-mode track numbers always.
  const bool explicitTracks =
      o.gapSeconds > 0 || o.gapMetres > 0 || o.output == SplitOutput::PerTrack;
  // One flag per kept record; non-fix records stay false.
  std::vector<bool> starts(kept.size(), false);
  if (explicitTracks) {
    std::vector<LogRecord> points;
    std::vector<size_t> at;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (IsFixRecord(kept[i])) {
        points.push_back(kept[i]);
        at.push_back(i);
      }
    }
    const bool byGap = o.gapSeconds > 0 || o.gapMetres > 0;
    // Sessions are computed only for one file per track when no gap is chosen.
    const std::vector<bool> sessions = byGap ? std::vector<bool>() : SessionStarts(points);
    const LogRecord* lastTimed = nullptr;
    const LogRecord* lastPlaced = nullptr;
    for (size_t p = 0; p < points.size(); ++p) {
      const LogRecord& r = points[p];
      bool begins = p == 0;
      // In binary mode a change of track number always starts a track, and sessions are ignored.
      if (binaryMode && p > 0 && r.TrackNumber != points[p - 1].TrackNumber) begins = true;
      if (!byGap && !binaryMode && sessions[p]) begins = true;
      if (o.gapSeconds > 0 && Timed(r) && lastTimed != nullptr) {
        const double step = (r.Time - lastTimed->Time) * kSecondsPerDay;
        // A backward time step starts a track, just as a step longer than the gap does.
        if (step < 0 || step > o.gapSeconds) begins = true;
      }
      // The distance is measured from the last positioned point, skipping records that have no
      // position.
      if (o.gapMetres > 0 && Positioned(r) && lastPlaced != nullptr &&
          DistanceMetres(lastPlaced->Latitude, lastPlaced->Longitude, r.Latitude, r.Longitude) >
              o.gapMetres)
        begins = true;
      if (Timed(r)) lastTimed = &r;
      if (Positioned(r)) lastPlaced = &r;
      starts[at[p]] = begins;
    }
  }

  // Cut into parts: a new part at each day of the output zone or at each track start.
  int64_t day = 0;
  bool haveDay = false;
  int trackNumber = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    const LogRecord& r = kept[i];
    bool newPart = parts.empty() || (o.output == SplitOutput::PerTrack && starts[i]);
    std::string suffix;
    if (o.output == SplitOutput::PerDay && IsFixRecord(r) && Timed(r)) {
      const int64_t d = DayInZone(r.Time, o.zone);
      suffix = "_" + DayText(d);
      // Records before the first timed fix join the first part, which then takes that fix's day
      // suffix.
      if (!haveDay && !parts.empty()) parts.back().nameSuffix = suffix;  // untimed ones before
      if (haveDay && d != day) newPart = true;
      day = d;
      haveDay = true;
    }
    if (newPart && (parts.empty() || parts.back().own.Count() > 0)) {
      parts.emplace_back();
      if (o.output == SplitOutput::PerDay) parts.back().nameSuffix = suffix;
      if (o.output == SplitOutput::PerTrack)
        parts.back().nameSuffix = "_" + FormatInt("%03d", ++trackNumber);
    }
    ExportPart& part = parts.back();
    const bool partStart = part.own.Count() == 0;
    part.own.Append(r);
    // The first fix of each part always begins a track.
    if (explicitTracks) part.trackStarts.push_back(starts[i] || (partStart && IsFixRecord(r)));
  }
  // Per day without chosen gaps: each day's file keeps the writers' own track rule.
  return parts;
}

std::vector<bool> SessionStarts(const std::vector<LogRecord>& points) {
  constexpr double kMinSessionGapSeconds = 600.0;
  constexpr int kSessionGapIntervals = 10;
  // The session gap is 10 median steps, but at least 600 s: a 5 s log gives 600 and a 120 s log
  // gives 1200.
  const double gap =
      std::max(kMinSessionGapSeconds, kSessionGapIntervals * MedianStepSeconds(points));
  std::vector<bool> starts(points.size(), false);
  double previous = kNaN;
  for (size_t i = 0; i < points.size(); ++i) {
    const LogRecord& r = points[i];
    // A point starts a session when it is the first, carries the logger's SessionStart flag, or
    // follows a backward or too-long step from the last timed point.
    bool begins = i == 0 || r.SessionStart;
    if (Timed(r)) {
      if (!std::isnan(previous)) {
        const double step = (r.Time - previous) * kSecondsPerDay;
        if (step < 0 || step > gap) begins = true;
      }
      previous = r.Time;
    }
    starts[i] = begins;
  }
  return starts;
}

TrackLayout CollectTrackPoints(const RecordStore& store, const std::vector<bool>& trackStarts) {
  TrackLayout t;
  const RecordList recs = store.Records();
  const size_t n = recs.size();
  const size_t first = store.NewestIndex() < n ? store.NewestIndex() : 0;
  // Given starts count only when sized to the whole store, since they are indexed by store
  // position.
  const bool given = trackStarts.size() == n;
  bool pending = false;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (first + k) % n;
    const LogRecord r = recs[i];
    // A start on a record that is not kept carries to the next positioned fix. The first point
    // always starts a track.
    if (given && trackStarts[i]) pending = true;
    if (!IsFixRecord(r) || !Positioned(r)) continue;
    t.points.push_back(r);
    t.starts.push_back(pending || t.points.size() == 1);
    pending = false;
  }
  // Without given starts, the session rule on the collected points replaces the flags built above.
  if (!given) t.starts = SessionStarts(t.points);
  return t;
}

bool IsWaypointRecord(const LogRecord& r) {
  return IsWaypoint(r);
}

std::optional<double> ParseDurationSeconds(std::string_view text) {
  // Here m means minutes; in ParseDistanceMetres it means metres.
  return NumberWithUnit(
      text, {{"s", 1.0}, {"sec", 1.0}, {"m", 60.0}, {"min", 60.0}, {"h", 3600.0}, {"d", 86400.0}});
}

std::optional<double> ParseDistanceMetres(std::string_view text) {
  // mi is the statute mile and nm the nautical mile.
  return NumberWithUnit(text, {{"m", 1.0}, {"km", 1000.0}, {"mi", 1609.344}, {"nm", 1852.0}});
}

std::optional<uint32_t> ParseFixKinds(std::string_view text) {
  // sps covers both 2D and 3D.
  static constexpr std::pair<const char*, uint32_t> kNames[] = {
      {"none", kFixKindNone},
      {"2d", kFixKind2d},
      {"3d", kFixKind3d},
      {"sps", kFixKind2d | kFixKind3d},
      {"dgps", kFixKindDgps},
      {"pps", kFixKindPps},
      {"rtk", kFixKindRtk},
      {"frtk", kFixKindFrtk},
      {"estimated", kFixKindEstimated},
      {"manual", kFixKindManual},
      {"simulated", kFixKindSimulated},
  };
  uint32_t kinds = 0;
  const std::string t = Lower(text);
  size_t pos = 0;
  // Items are comma-separated, case-insensitive and trimmed. Any unknown item, including an empty
  // one after a trailing comma, fails the whole text.
  for (;;) {
    const size_t comma = t.find(',', pos);
    const std::string_view word = Trim(std::string_view(t).substr(
        pos, comma == std::string::npos ? std::string::npos : comma - pos));
    bool known = false;
    for (const auto& [name, bits] : kNames) {
      if (word == name) {
        kinds |= bits;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return kinds;
}

std::optional<double> ParseFixedOffset(std::string_view text) {
  const std::string t = Lower(Trim(text));
  // z and utc read as offset 0; every other form needs a leading sign.
  if (t == "z" || t == "utc") return 0.0;
  if (t.size() < 2 || (t[0] != '+' && t[0] != '-')) return std::nullopt;
  std::string digits = t.substr(1);
  int hours = 0, minutes = 0;
  // Each part takes one or two digits.
  const auto number = [](std::string_view s, int& v) {
    int64_t n = 0;
    if (s.empty() || s.size() > 2 || !ParseInt(s, n)) return false;
    v = static_cast<int>(n);
    return true;
  };
  // Accepts +hh:mm, +hhmm, and +h or +hh. For example, +05:30 gives 330/1440 = 0.229 day, and
  // -0800 gives -0.333 day.
  if (const size_t colon = digits.find(':'); colon != std::string::npos) {
    if (!number(std::string_view(digits).substr(0, colon), hours) ||
        !number(std::string_view(digits).substr(colon + 1), minutes))
      return std::nullopt;
  } else if (digits.size() == 4) {
    if (!number(std::string_view(digits).substr(0, 2), hours) ||
        !number(std::string_view(digits).substr(2), minutes))
      return std::nullopt;
  } else if (!number(digits, hours)) {
    return std::nullopt;
  }
  // Offsets reach at most 14:00 either way.
  if (hours > 14 || minutes > 59 || (hours == 14 && minutes > 0)) return std::nullopt;
  const double days = (hours * 60.0 + minutes) / 1440.0;
  return t[0] == '-' ? -days : days;
}

std::optional<double> ParseDateTime(std::string_view text, const ZoneOffset& offsetAt) {
  const std::string t(Trim(text));
  int64_t year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
  const auto field = [&](size_t at, size_t len, int64_t& v) {
    if (at + len > t.size()) return false;
    for (size_t i = at; i < at + len; ++i)
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    return ParseInt(std::string_view(t).substr(at, len), v);
  };
  // Accepts YYYY-MM-DD, optionally followed by T, t or a space and then HH:MM. A following :SS is
  // taken only when the text is exactly 19 characters.
  if (!field(0, 4, year) || t.size() < 10 || t[4] != '-' || !field(5, 2, month) || t[7] != '-' ||
      !field(8, 2, dayOfMonth))
    return std::nullopt;
  if (t.size() > 10) {
    if ((t[10] != 'T' && t[10] != 't' && t[10] != ' ') || !field(11, 2, hour) || t.size() < 16 ||
        t[13] != ':' || !field(14, 2, minute))
      return std::nullopt;
    if (t.size() > 16 && (t.size() != 19 || t[16] != ':' || !field(17, 2, second)))
      return std::nullopt;
  }
  if (month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > 31 || hour > 23 || minute > 59 ||
      second > 59)
    return std::nullopt;
  DateTimeParts p;
  p.year = static_cast<int>(year);
  p.month = static_cast<int>(month);
  p.day = static_cast<int>(dayOfMonth);
  p.hour = static_cast<int>(hour);
  p.minute = static_cast<int>(minute);
  p.second = static_cast<int>(second);
  const double local = EncodeDateTime(p);
  // Without an offset function the reading is returned as it is.
  if (!offsetAt) return local;
  // The offset at the instant meant: found from the offset near the local reading.
  const double guess = local - offsetAt(local);
  return local - offsetAt(guess);
}

}  // namespace quarnel
