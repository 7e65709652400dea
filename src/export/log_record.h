// LogRecord and RecordStore: the decoded log, one fixed-size record per fix and one more record
// per satellite entry, in the order the decoder accepted them. The CSV and NMEA writers and the
// track list read only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace quarnel {

// Marks a 16-bit value that the record's mask did not hold.
inline constexpr uint16_t kAbsent16 = 0x8000;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// RCR bits that mark a record as a waypoint: the button (a point the user marked; also set by
// the decoder for a record after a Holux waypoint text) and the mark of binary-mode loggers.
inline constexpr uint16_t kRcrButton = 0x0008;
inline constexpr uint16_t kRcrHoluxWaypoint = 0x1000;

// Record kinds.
enum : uint8_t {
  kKindFix = 0,            // fix record without satellite entries
  kKindLastSatellite = 1,  // the last satellite entry of a fix
  kKindFixWithSats = 2,    // fix record followed by satellite entries
  kKindSatellite = 3,      // a satellite entry, more follow
};

// One decoded record. A satellite entry is a copy of its fix record with Kind 3 (or 1 for the
// last) and the satellite slots filled. Records of binary-mode loggers use TrackNumber and the
// four auxiliary columns instead of the fields from Heading on.
struct LogRecord {
  // Size of one record in the store's byte measure (positions and sizes are counted in these).
  static constexpr int kStoredSize = 80;

  // The members are ordered so that the record packs without gaps (a full log holds hundreds
  // of thousands of them).
  uint8_t Kind = kKindFix;
  uint8_t SatCount = 0;        // satellite entries that follow (0 to 32)
  uint16_t Valid = kAbsent16;  // VALID bits (0x0001 no fix, 0x0002 SPS, 0x0004 DGPS, ...)
  uint16_t Rcr = kAbsent16;    // record-reason bits (T 1, S 2, D 4, B 8)
  uint16_t Dsta = kAbsent16;
  double Time = 0;            // UTC, days since 1899-12-30; 0 when the mask has no UTC bit
  double Latitude = kNaN;     // degrees, north positive
  double Longitude = kNaN;    // degrees, east positive
  double Height = kNaN;       // metres, as logged
  double Speed = kNaN;        // km/h
  float Heading = kNaNf;      // degrees
  float Dage = kNaNf;         // seconds
  double Distance = kNaN;     // metres
  uint16_t Pdop = kAbsent16;  // hundredths
  uint16_t Hdop = kAbsent16;  // hundredths
  uint16_t Vdop = kAbsent16;  // hundredths
  uint16_t SatsInView = kAbsent16;
  int16_t SatsUsed = static_cast<int16_t>(kAbsent16);
  // Set on the first record of a log session: the first record after the logger switched
  // logging on (a logging setting marker, or a Holux identification text) or after it switched
  // logging off. Held in a reserved byte of the stored record; only the GPX writer reads it.
  bool SessionStart = false;
  // The record-content mask the record was written with (a log may change its format part-way);
  // 0 for records not decoded from an MTK log. A writer's column that this mask lacks is empty.
  uint32_t Format = 0;

  // Satellite entry slots (Kind 1 and 3), in place of Heading and Dage.
  int16_t Sid = 0;  // satellite number, plus 0x100 when used in the fix
  int16_t Elevation = static_cast<int16_t>(kAbsent16);
  int16_t Azimuth = static_cast<int16_t>(kAbsent16);
  int16_t Snr = static_cast<int16_t>(kAbsent16);

  // Binary-mode loggers, in place of the fields from Heading on.
  uint16_t TrackNumber = 0;  // 1-based index of the track in the track list
  double Aux[4] = {kNaN, kNaN, kNaN, kNaN};
};
static_assert(sizeof(LogRecord) <= 128, "a log record packs without gaps");

// The decoded log of one download and the newest-record mark that gives where the time order
// begins for a logger that overwrote its oldest records.
class RecordStore {
 public:
  void Clear() {
    records_.clear();
    newest_index_ = 0;
    newest_time_ = 0;
  }
  void Append(const LogRecord& r) { records_.push_back(r); }
  // Makes room for `count` records ahead (a whole log image about to be decoded).
  void Reserve(size_t count) { records_.reserve(count); }
  const std::vector<LogRecord>& Records() const { return records_; }
  size_t Count() const { return records_.size(); }
  // Size and positions in bytes (records of kStoredSize each).
  int64_t SizeBytes() const {
    return static_cast<int64_t>(records_.size()) * LogRecord::kStoredSize;
  }

  // The newest-record mark: the record index just after the newest record and its satellite
  // entries, and that record's time. Writers start at the mark and wrap around (ring order).
  size_t NewestIndex() const { return newest_index_; }
  double NewestTime() const { return newest_time_; }
  void SetNewestMark(size_t index, double time) {
    newest_index_ = index;
    newest_time_ = time;
  }
  // At the end of a download: a mark at the end of the store means plain order.
  void ResetNewestMarkIfPastEnd() {
    if (newest_index_ >= records_.size()) newest_index_ = 0;
  }

 private:
  std::vector<LogRecord> records_;
  size_t newest_index_ = 0;
  double newest_time_ = 0;
};

}  // namespace quarnel
