// LogRecord and RecordStore: the decoded log, one record per fix and one more record per
// satellite entry, in the order the decoder accepted them, kept packed and read back as
// LogRecord values. The CSV and NMEA writers and the track list read only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <tuple>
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

class RecordStore;

// The records of a store in index order, each unpacked as it is read: a record is a value, so
// nothing may keep its address. Indexing walks at most a few dozen records; iterating reads
// each record once.
class RecordList {
 public:
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = LogRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = LogRecord;

    Iterator() = default;
    Iterator(const RecordStore* store, size_t index, size_t offset)
        : store_(store), index_(index), offset_(offset) {}
    LogRecord operator*() const;
    Iterator& operator++();
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const RecordStore* store_ = nullptr;
    size_t index_ = 0;
    size_t offset_ = 0;  // where the record at index_ begins in the store's bytes
  };

  explicit RecordList(const RecordStore& store) : store_(&store) {}
  size_t size() const;
  bool empty() const { return size() == 0; }
  LogRecord operator[](size_t index) const;
  LogRecord front() const { return (*this)[0]; }
  LogRecord back() const { return (*this)[size() - 1]; }
  Iterator begin() const;
  Iterator end() const;

 private:
  const RecordStore* store_;
};

// The decoded log of one download and the newest-record mark that gives where the time order
// begins for a logger that overwrote its oldest records.
//
// A full logger holds about 450,000 records, so the store keeps them packed: each record is the
// index of its shape (kind, session start, format mask, which fields hold a value other than
// the "not logged" default, which of those doubles are exact as single precision) followed by
// only those fields, each at its width (single precision where that is exact). A record of
// time, position, height, speed and fix kind takes 38 bytes instead of a LogRecord's 128, and
// reading it back gives exactly the record appended.
class RecordStore {
 public:
  void Clear();
  void Append(const LogRecord& r);
  // Makes room for `count` records ahead (a whole log image about to be decoded).
  void Reserve(size_t count);
  RecordList Records() const { return RecordList(*this); }
  LogRecord At(size_t index) const;
  size_t Count() const { return count_; }
  // Size and positions in bytes (records of kStoredSize each).
  int64_t SizeBytes() const { return static_cast<int64_t>(count_) * LogRecord::kStoredSize; }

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
    if (newest_index_ >= count_) newest_index_ = 0;
  }

 private:
  friend class RecordList;
  struct Shape {
    uint32_t present = 0;  // one bit per packed field that holds a value
    uint16_t narrow = 0;   // one bit per double field stored in single precision
    uint8_t kind = 0;
    bool sessionStart = false;
    uint32_t format = 0;
    uint16_t bytes = 0;  // the fields' bytes
    auto Key() const { return std::make_tuple(present, narrow, kind, sessionStart, format); }
  };
  // Records per entry of blockStart_.
  static constexpr size_t kBlock = 64;
  // The shape index that says the shape follows inline (the shape table is full).
  static constexpr uint16_t kInlineShape = 0xFFFF;

  // The record at `offset`: its shape and where its fields begin.
  Shape ShapeAt(size_t offset, size_t& fields) const;
  // The offset just past the record at `offset`.
  size_t Next(size_t offset) const;
  LogRecord Unpack(size_t offset) const;
  // Where the record at `index` begins.
  size_t OffsetOf(size_t index) const;

  std::vector<uint8_t> bytes_;
  std::vector<size_t> blockStart_;  // offset of every kBlock-th record
  std::vector<Shape> shapes_;
  std::map<std::tuple<uint32_t, uint16_t, uint8_t, bool, uint32_t>, uint16_t> shapeIndex_;
  uint16_t lastShape_ = kInlineShape;
  size_t count_ = 0;
  size_t newest_index_ = 0;
  double newest_time_ = 0;
};

inline size_t RecordList::size() const {
  return store_->Count();
}
inline LogRecord RecordList::operator[](size_t index) const {
  return store_->At(index);
}
inline RecordList::Iterator RecordList::begin() const {
  return Iterator(store_, 0, 0);
}
inline RecordList::Iterator RecordList::end() const {
  return Iterator(store_, store_->Count(), store_->bytes_.size());
}
inline LogRecord RecordList::Iterator::operator*() const {
  return store_->Unpack(offset_);
}
inline RecordList::Iterator& RecordList::Iterator::operator++() {
  offset_ = store_->Next(offset_);
  ++index_;
  return *this;
}

}  // namespace quarnel
