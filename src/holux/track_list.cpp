#include "holux/track_list.h"

#include <cmath>
#include <limits>

#include "holux/binary_block.h"
#include "platform/locale.h"

namespace quarnel {
namespace {

constexpr double kUnixEpochDay = 25569;  // 1970-01-01 as a date-time
constexpr double kWeekRolloverDays = 7168;
constexpr int32_t kAllocationUnit = 256;  // the logger allocates points in pages of 256

// Rounded to the nearest integer (halves to even); 0 when NaN, clamped to 32 bits.
int32_t RoundedInt(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(r);
}

}  // namespace

double MoveWeekRollover(double dateTime, double reference, bool eowFix, bool& moved) {
  if (!eowFix || !(dateTime >= kUnixEpochDay) || !std::isfinite(reference)) return dateTime;
  while (reference - dateTime > kWeekRolloverDays) {
    dateTime += kWeekRolloverDays;
    moved = true;
  }
  return dateTime;
}

TrackEntry DecodeTrackEntry(std::string_view entry, const RecordLayout& layout, double reference,
                            bool eowFix, bool& moved) {
  TrackEntry t;
  const double start = DecodeBinaryField(entry, layout.entry[kEntryStart]);
  if (!std::isnan(start)) t.start = MoveWeekRollover(start, reference, eowFix, moved);
  t.duration = RoundedInt(DecodeBinaryField(entry, layout.entry[kEntryDuration]));
  t.reference = RoundedInt(DecodeBinaryField(entry, layout.entry[kEntryReference]));
  t.points = RoundedInt(DecodeBinaryField(entry, layout.entry[kEntryPoints]));
  return t;
}

LogRecord DecodePointRecord(std::string_view record, const RecordLayout& layout, int32_t statusMask,
                            uint16_t trackNumber, double reference, bool eowFix, bool& moved) {
  LogRecord r;
  r.Kind = kKindFix;
  r.Valid = 0;
  r.Rcr = 0;
  r.TrackNumber = trackNumber;
  r.Latitude = r.Longitude = r.Height = r.Speed = kNaN;
  for (double& aux : r.Aux) aux = kNaN;
  const auto field = [&](int index) { return layout.record[static_cast<size_t>(index)]; };
  // Fields are decoded in their order; the first one that fails to decode (NaN) ends the
  // record with the values decoded so far.
  bool failed = false;
  const auto value = [&](int index, double& into) {
    if (failed || field(index).position == 0) return;
    const double v = DecodeBinaryField(record, field(index));
    if (std::isnan(v)) {
      failed = true;
      return;
    }
    into = v;
  };

  if (field(kFieldTime).position != 0) {
    double time = kNaN;
    value(kFieldTime, time);
    if (!failed) r.Time = MoveWeekRollover(time, reference, eowFix, moved);
  }
  value(kFieldLatitude, r.Latitude);
  value(kFieldLongitude, r.Longitude);
  value(kFieldHeight, r.Height);
  value(kFieldSpeed, r.Speed);
  uint32_t status = 0;
  if (!failed && field(kFieldStatus).position != 0 &&
      StatusFieldValue(record, field(kFieldStatus), status) &&
      (status & static_cast<uint32_t>(statusMask)) != 0) {
    r.Rcr = 8;
  }
  for (int i = 0; i < 4; ++i) value(kFieldAux1 + i, r.Aux[i]);
  return r;
}

bool PointStorable(const LogRecord& r) {
  return std::fabs(r.Latitude) <= 90 && std::fabs(r.Longitude) <= 180;
}

int64_t TrackPoints(const TrackList& tracks) {
  int64_t sum = 0;
  for (const TrackEntry& t : tracks) sum += t.points;
  return sum;
}

std::string TrackCountText(const TrackList& tracks, int32_t capacity, bool over) {
  int64_t allocated = 0;
  for (const TrackEntry& t : tracks) {
    if (t.points > 0) {
      allocated += (static_cast<int64_t>(t.points) + kAllocationUnit - 1) / kAllocationUnit *
                   kAllocationUnit;
    }
  }
  const double share =
      capacity > 0 ? static_cast<double>(allocated) / static_cast<double>(capacity) * 100 : 0;
  std::string text = over ? "Over " : "";
  text += std::to_string(TrackPoints(tracks)) + " (" + FormatFloat("%3.1f", share) + "%)";
  return text;
}

std::string TrackStartText(double start, bool utc, double localOffsetDays) {
  return FormatDateTime("yyyy/mm/dd hh:nn:ss", utc ? start : start + localOffsetDays);
}

std::string TrackDurationText(int32_t seconds) {
  const double days = static_cast<double>(seconds) / 86400.0;
  if (days >= 1) {
    return std::to_string(seconds / 86400) + " " + FormatDateTime("hh:nn:ss", days);
  }
  return FormatDateTime("hh:nn:ss", days);
}

}  // namespace quarnel
