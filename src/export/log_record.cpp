/*
 * Packs LogRecord values into the byte vector of RecordStore and reads them back. Append compares
 * each field with a default LogRecord and builds a shape from the fields that differ and the
 * doubles that survive narrowing to float. It files that shape in a table, or writes it inline
 * once the table is full, then writes the shape index followed by only the differing fields.
 * ShapeAt, Next and Unpack read the same layout, and OffsetOf reaches any index from the offset
 * kept every kBlock records. Every walk over fields goes through EachField, so one order fixes the
 * present and narrow bit numbers for writer and reader alike.
 */
#include "export/log_record.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace quarnel {

namespace {

// Calls `v` with each packed field of the records, in the packing order (the same member of
// each record at once). Kind, SessionStart and Format belong to the shape instead.
template <class V, class... R>
void EachField(V&& v, R&... r) {
  // Bit numbers follow this order: Valid is bit 0, Time bit 3, Heading bit 8, SatsUsed bit 15,
  // TrackNumber bit 20, the Aux slots bits 21 to 24 and SatCount bit 25, so 26 bits fit the 32-bit
  // present mask. FieldBytes, Append and Unpack stay in step only because all three use this
  // function, so reordering or adding a member changes the layout of every stored byte.
  v(r.Valid...);
  v(r.Rcr...);
  v(r.Dsta...);
  v(r.Time...);
  v(r.Latitude...);
  v(r.Longitude...);
  v(r.Height...);
  v(r.Speed...);
  v(r.Heading...);
  v(r.Dage...);
  v(r.Distance...);
  v(r.Pdop...);
  v(r.Hdop...);
  v(r.Vdop...);
  v(r.SatsInView...);
  v(r.SatsUsed...);
  v(r.Sid...);
  v(r.Elevation...);
  v(r.Azimuth...);
  v(r.Snr...);
  v(r.TrackNumber...);
  // The narrow mask counts only the doubles: Time, Latitude, Longitude, Height, Speed, Distance
  // and these four Aux slots, which is ten of its 16 bits. Heading and Dage are float and take no
  // narrow bit.
  for (size_t i = 0; i < 4; ++i) v(r.Aux[i]...);
  v(r.SatCount...);
}

// The same bits: a default is recognised exactly (a NaN read from flash may differ from kNaN).
template <class T>
bool SameBits(T a, T b) {
  // Comparing bytes rather than using == lets a NaN default match itself, since NaN == NaN is
  // false.
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A double that single precision holds exactly (NaNs included only when their bits survive).
bool NarrowExact(double v) {
  // Beyond float range, only an infinity narrows exactly, so a finite 1e39 stays wide. Within
  // range the round trip must give back the same bits, so 0.1 stays wide while 0.5 narrows.
  if (std::fabs(v) > std::numeric_limits<float>::max()) return std::isinf(v);
  return SameBits(static_cast<double>(static_cast<float>(v)), v);
}

template <class T>
void Put(std::vector<uint8_t>& out, T value) {
  // Values are copied byte by byte, so they are stored unaligned and in host byte order; Get reads
  // them back the same way and moves `at` past them.
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &value, sizeof(T));
}

template <class T>
T Get(const uint8_t* p, size_t& at) {
  T value;
  std::memcpy(&value, p + at, sizeof(T));
  at += sizeof(T);
  return value;
}

// The fields' bytes of a shape.
uint16_t FieldBytes(uint32_t present, uint16_t narrow) {
  // Only the member types of this default record matter; its values are never read. Example:
  // Valid, Time, Latitude and Longitude present, with Longitude narrow, gives 2 + 8 + 8 + 4 = 22
  // bytes.
  const LogRecord r;
  size_t bytes = 0;
  int bit = 0, wide = 0;
  EachField(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if (present & (1u << bit)) {
          if constexpr (std::is_same_v<T, double>)
            bytes += (narrow & (1u << wide)) ? sizeof(float) : sizeof(double);
          else
            bytes += sizeof(T);
        }
        // Both counters advance for every field, present or not, so a bit always names the same
        // member.
        ++bit;
        if constexpr (std::is_same_v<T, double>) ++wide;
      },
      r);
  return static_cast<uint16_t>(bytes);
}

constexpr size_t kInlineShapeBytes = 1 + 1 + 4 + 2 + 4;  // kind, session, present, narrow, format

}  // namespace

void RecordStore::Clear() {
  bytes_.clear();
  blockStart_.clear();
  shapes_.clear();
  shapeIndex_.clear();
  // The cached last shape must be forgotten because the shape table it indexes is emptied too.
  lastShape_ = kInlineShape;
  count_ = 0;
  newest_index_ = 0;
  newest_time_ = 0;
}

void RecordStore::Reserve(size_t count) {
  // Room for a record of time, position, height, speed and a few small fields; room never
  // written to takes no memory.
  constexpr size_t kBytesPerRecord = 48;
  // This is only an estimate: records with more fields grow the vector past it.
  bytes_.reserve(count * kBytesPerRecord);
  // One block start per 64 records, plus one for a partly filled last block.
  blockStart_.reserve(count / kBlock + 1);
}

void RecordStore::Append(const LogRecord& r) {
  // A field whose bits equal this default is left out. Unpack starts from the same defaults, so
  // the record comes back unchanged.
  static const LogRecord kDefault;
  Shape shape;
  shape.kind = r.Kind;
  shape.sessionStart = r.SessionStart;
  shape.format = r.Format;
  int bit = 0, wide = 0;
  EachField(
      [&](const auto& x, const auto& d) {
        using T = std::decay_t<decltype(x)>;
        if (!SameBits(x, d)) {
          shape.present |= 1u << bit;
          if constexpr (std::is_same_v<T, double>) {
            // Only a present double can be narrow, so the narrow bits are always a subset of the
            // present doubles.
            if (NarrowExact(x)) shape.narrow = static_cast<uint16_t>(shape.narrow | (1u << wide));
          }
        }
        ++bit;
        if constexpr (std::is_same_v<T, double>) ++wide;
      },
      r, kDefault);
  shape.bytes = FieldBytes(shape.present, shape.narrow);

  uint16_t index = kInlineShape;
  // Consecutive records usually share a shape, so the previous index is tried before the map
  // lookup.
  if (lastShape_ != kInlineShape && shapes_[lastShape_].Key() == shape.Key()) {
    index = lastShape_;
  } else if (const auto it = shapeIndex_.find(shape.Key()); it != shapeIndex_.end()) {
    index = it->second;
  } else if (shapes_.size() < kInlineShape) {
    index = static_cast<uint16_t>(shapes_.size());
    shapes_.push_back(shape);
    shapeIndex_.emplace(shape.Key(), index);
  }
  lastShape_ = index;

  // The offsets of records 0, 64, 128 and so on are kept, so OffsetOf never walks more than 63
  // records.
  if (count_ % kBlock == 0) blockStart_.push_back(bytes_.size());
  Put(bytes_, index);
  if (index == kInlineShape) {
    Put(bytes_, shape.kind);
    Put(bytes_, static_cast<uint8_t>(shape.sessionStart ? 1 : 0));
    Put(bytes_, shape.present);
    Put(bytes_, shape.narrow);
    Put(bytes_, shape.format);
  }
  bit = 0;
  wide = 0;
  EachField(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if (shape.present & (1u << bit)) {
          if constexpr (std::is_same_v<T, double>) {
            if (shape.narrow & (1u << wide))
              Put(bytes_, static_cast<float>(x));
            else
              Put(bytes_, x);
          } else {
            Put(bytes_, x);
          }
        }
        ++bit;
        if constexpr (std::is_same_v<T, double>) ++wide;
      },
      r);
  ++count_;
}

RecordStore::Shape RecordStore::ShapeAt(size_t offset, size_t& fields) const {
  const uint8_t* p = bytes_.data();
  size_t at = offset;
  const auto index = Get<uint16_t>(p, at);
  // A table index returns the stored shape, whose byte count was computed when it was added. An
  // inline shape is read field by field and its byte count is computed again.
  if (index != kInlineShape) {
    fields = at;
    return shapes_[index];
  }
  Shape shape;
  shape.kind = Get<uint8_t>(p, at);
  shape.sessionStart = Get<uint8_t>(p, at) != 0;
  shape.present = Get<uint32_t>(p, at);
  shape.narrow = Get<uint16_t>(p, at);
  shape.format = Get<uint32_t>(p, at);
  shape.bytes = FieldBytes(shape.present, shape.narrow);
  fields = at;
  static_assert(kInlineShapeBytes == 12);
  return shape;
}

size_t RecordStore::Next(size_t offset) const {
  size_t fields = 0;
  const Shape shape = ShapeAt(offset, fields);
  return fields + shape.bytes;
}

LogRecord RecordStore::Unpack(size_t offset) const {
  size_t at = 0;
  const Shape shape = ShapeAt(offset, at);
  const uint8_t* p = bytes_.data();
  // Starting from a default record fills every absent field with the value Append compared it
  // against.
  LogRecord r;
  r.Kind = shape.kind;
  r.SessionStart = shape.sessionStart;
  r.Format = shape.format;
  int bit = 0, wide = 0;
  EachField(
      [&](auto& x) {
        using T = std::decay_t<decltype(x)>;
        if (shape.present & (1u << bit)) {
          if constexpr (std::is_same_v<T, double>) {
            x = (shape.narrow & (1u << wide)) ? static_cast<double>(Get<float>(p, at))
                                              : Get<double>(p, at);
          } else {
            x = Get<T>(p, at);
          }
        }
        ++bit;
        if constexpr (std::is_same_v<T, double>) ++wide;
      },
      r);
  return r;
}

size_t RecordStore::OffsetOf(size_t index) const {
  size_t offset = blockStart_[index / kBlock];
  // Example: index 130 lies in block 2, so the walk starts at record 128 and steps over records
  // 128 and 129.
  for (size_t i = index / kBlock * kBlock; i < index; ++i) offset = Next(offset);
  return offset;
}

LogRecord RecordStore::At(size_t index) const {
  return Unpack(OffsetOf(index));
}

}  // namespace quarnel
