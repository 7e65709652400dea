#include "export/log_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr double kOneHour = 1.0 / 24.0;
constexpr double kRolloverDays = 7168.0;    // 1024 weeks
constexpr double kEpoch1970 = 25569.0;      // 1970-01-01
constexpr double kEarliestTime = 28543.0;   // 1978-02-22
constexpr double kHoluxEarliest = 36526.0;  // 2000-01-01
constexpr double kCmPerSToKmh = 0.036;
constexpr int64_t kSectorBytes = 0x10000;
constexpr int64_t kSectorHeaderBytes = 0x200;
constexpr uint16_t kSectorNeverWritten = 0xFFFF;
constexpr uint32_t kMaskNeverWritten = 0xFFFFFFFF;
constexpr int kMarkerFormat = 2;                      // setting marker: record format changed
constexpr int kMarkerLogging = 7;                     // setting marker: logging switched on or off
constexpr uint32_t kStatusLogging = 0x0002;           // its status-word bit: logging on
constexpr std::string_view kHolux = "484F4C5558";     // "HOLUX"
constexpr std::string_view kWaypnt = "574159504E54";  // "WAYPNT"
constexpr std::string_view kFRun = "FFFFFFFFFFFFFFFFFFFF";  // ten 0xFF bytes
constexpr std::string_view kARun = "AAAAAAAAAAAAAA";        // seven 0xAA bytes
constexpr std::string_view kErasedRecord = "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";

struct HexTable {
  int8_t v[256];
  constexpr HexTable() : v() {
    for (int i = 0; i < 256; ++i) v[i] = -1;
    for (int i = 0; i < 10; ++i) v['0' + i] = static_cast<int8_t>(i);
    for (int i = 0; i < 6; ++i) {
      v['A' + i] = static_cast<int8_t>(10 + i);
      v['a' + i] = static_cast<int8_t>(10 + i);
    }
  }
};
constexpr HexTable kHex;

inline int HexDigit(char c) {
  return kHex.v[static_cast<unsigned char>(c)];
}

// Reads up to n bytes little-endian from the 1-based position into out (zeroed first); stops
// at the end of the text or at a pair that is not two hex digits.
inline void ReadBytes(std::string_view t, size_t& pos, uint8_t* out, int n) {
  std::memset(out, 0, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (pos + 1 > t.size()) return;
    const int hi = HexDigit(t[pos - 1]);
    const int lo = HexDigit(t[pos]);
    if (hi < 0 || lo < 0) return;
    out[i] = static_cast<uint8_t>(hi * 16 + lo);
    pos += 2;
  }
}

inline uint32_t Le(const uint8_t* b, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[i];
  return v;
}

// Readers on 1-based positions.
uint16_t U16(std::string_view t, size_t& pos) {
  uint8_t b[2];
  ReadBytes(t, pos, b, 2);
  return static_cast<uint16_t>(Le(b, 2));
}
uint32_t U32(std::string_view t, size_t& pos) {
  uint8_t b[4];
  ReadBytes(t, pos, b, 4);
  return Le(b, 4);
}
int32_t S24(std::string_view t, size_t& pos) {
  uint8_t b[3];
  ReadBytes(t, pos, b, 3);
  uint32_t v = Le(b, 3);
  if (v & 0x800000u) v |= 0xFF000000u;
  return static_cast<int32_t>(v);
}
float F32(std::string_view t, size_t& pos) {
  const float f = std::bit_cast<float>(U32(t, pos));
  return std::isnan(f) ? 0.0f : f;
}
float F24(std::string_view t, size_t& pos) {
  uint8_t b[3];
  ReadBytes(t, pos, b, 3);
  const float f = std::bit_cast<float>(Le(b, 3) << 8);
  return std::isnan(f) ? 0.0f : f;
}
double F64(std::string_view t, size_t& pos) {
  uint8_t b[8];
  ReadBytes(t, pos, b, 8);
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  const double d = std::bit_cast<double>(v);
  return std::isnan(d) ? 0.0 : d;
}

// The value of the byte at the 1-based position, or -1 when it is not two hex digits.
inline int ByteAt(std::string_view t, size_t pos) {
  if (pos < 1 || pos + 1 > t.size()) return -1;
  const int hi = HexDigit(t[pos - 1]);
  const int lo = HexDigit(t[pos]);
  if (hi < 0 || lo < 0) return -1;
  return hi * 16 + lo;
}

// True when the text at the 1-based position begins with s.
inline bool TextAt(std::string_view t, size_t pos, std::string_view s) {
  return pos >= 1 && pos - 1 <= t.size() && t.substr(pos - 1, s.size()) == s;
}

// The 0-based offset from the 1-based position of the first s within the `len` characters
// there, or npos.
inline size_t FindWithin(std::string_view t, size_t pos, size_t len, std::string_view s) {
  if (pos < 1 || pos - 1 >= t.size()) return std::string_view::npos;
  return t.substr(pos - 1, len).find(s);
}

}  // namespace

// The walk over one sector's log image. Positions count hex characters from 1; n is the
// length of the text.
struct LogDecoder::Scan {
  LogDecoder& d;
  std::string_view t;
  size_t n;
  uint32_t mask;  // the format in force; a format-change marker switches it
  const RecordVariant& variant;
  bool holux;
  bool speedCmPerS;  // SPEED is an integer in cm/s
  size_t window;     // W: twice the record length of the format in force
  size_t textChars;  // a HOLUX text: 32 or 40 characters
  size_t pos = 1;
  double timeLimit;
  int32_t accepted = 0;   // records accepted from this sector
  size_t damageFrom = 0;  // start of bytes not explained yet (0: none)
  size_t holeEnd = 0;     // where the last hole met ended (0: none)
  // Where a reader stepping from record to record stands: the start of the last record tried in
  // step (after the last accepted record, setting markers and texts); 0: none yet.
  size_t stepAt = 0;

  void SetFormat(uint32_t m) {
    mask = m;
    window = static_cast<size_t>(2 * RecordBytes(m, variant));
    d.formatInForce_ = m;
  }

  // The bytes from damageFrom up to `to` were neither records, markers nor erased flash: damage,
  // unless they are at most a record long and erased flash or the end of the data follows them
  // (a record cut short by a power loss, padding at a sector's end).
  void CloseDamage(size_t to, bool erasedFollows) {
    const size_t from = damageFrom;
    damageFrom = 0;
    if (from == 0 || to <= from) return;
    // Up to a record's length right after a hole is the rest of a record the hole cut.
    if ((erasedFollows || from == holeEnd) && to - from <= window) return;
    const size_t first = (from - 1) / 2, end = (std::min(to - 1, n) + 1) / 2;
    if (end <= first) return;
    const size_t base = static_cast<size_t>(d.sectorAddress_ + kSectorHeaderBytes);
    std::vector<ByteRange>& v = d.damage_;
    if (!v.empty() && v.back().End() >= base + first)
      v.back().bytes = std::max(v.back().End(), base + end) - v.back().offset;
    else
      v.push_back({base + first, end - first});
  }

  // Moves to the next odd position and over 0xFF bytes; true when the text has ended.
  bool SkipFFBytes() {
    if (pos % 2 == 0) ++pos;
    while (pos + 1 <= n && t[pos - 1] == 'F' && t[pos] == 'F') pos += 2;
    return pos >= n;
  }

  // Skips an erased gap (Holux layouts); true when the end of the text is reached.
  bool SkipErasedGap() {
    if (holux) {
      const size_t run = FindWithin(t, pos, 40, kFRun);
      if (run != std::string_view::npos && run < 14) {
        if (TextAt(t, pos, "AAAA")) pos += run;
        if (SkipFFBytes()) return true;
        if (!TextAt(t, pos, kARun)) {
          const size_t run2 = FindWithin(t, pos, window + 30, kFRun);
          if (run2 != std::string_view::npos && run2 + 1 < window) {
            pos += run2;
            if (SkipFFBytes()) return true;
          }
        }
        if (FindWithin(t, pos, window, kARun) != std::string_view::npos) {
          while (pos + 1 <= n && t[pos - 1] != 'A' && t[pos] != 'A') ++pos;
          while (pos + 16 < n && !TextAt(t, pos, kARun)) ++pos;
          if (pos >= n) return true;
        }
      }
    }
    return pos >= n;
  }

  // Tries to match a setting marker at the position; on a match moves past it.
  bool MatchMarker() {
    const size_t advance = MarkerAt(pos);
    pos += advance;
    return advance > 0;
  }

  // The characters a setting marker at `at` takes (standard layout: exact markers only; Holux
  // layouts: markers damaged by erased flash too); 0 when there is none.
  size_t MarkerAt(size_t at) const {
    if (at < 1 || at > n) return 0;
    int a = 0, v = 0, b = 0, f = 0;
    size_t brk = 0;
    const size_t len = std::min<size_t>(33, n - at + 1);
    for (size_t i = 0; i < len; ++i) {
      const char c = t[at - 1 + i];
      bool breaks = false;
      switch (c) {
        case 'A':
          if (v > 0 && v < 10) {
            ++v;
          } else if (v == 0 && b == 0 && f == 0) {
            ++a;
          } else if (b > 0 || f > 0) {
            breaks = true;
          }
          break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':  // NOLINT
        case '8':
        case '9':
        case 'C':
        case 'D':
        case 'E':
          if (a > 0 && b == 0 && f == 0 && v < 10) {
            ++v;
          } else {
            breaks = true;
          }
          break;
        case 'B':
          if (v > 0 && v < 10 && f == 0) {
            ++v;
          } else if (a > 0 && f == 0 && b < 8) {
            ++b;
          } else {
            breaks = true;
          }
          break;
        case 'F':
          if (v > 0 && v < 10 && b == 0) {
            ++v;
          } else if (a > 0 && b == 0 && f < 8) {
            ++f;
          } else {
            breaks = true;
          }
          break;
        default:
          breaks = true;
      }
      if (breaks) {
        brk = i;
        if (i > 0) break;
      }
    }
    if (!holux) return a == 14 && v == 10 && b == 8 ? 32 : 0;
    if (a >= 10 && (b >= 6 || f >= 6) && a + v + b + f >= 28) {
      const size_t advance = brk & ~static_cast<size_t>(1);
      return advance == 0 || advance > 32 ? 32 : advance;
    }
    return 0;
  }

  // Moves past erased gaps and setting markers; true when the end of the data is reached.
  bool SkipToNextRecord() {
    if (SkipErasedGap()) return true;
    while (n >= pos + 31) {
      if (!MatchMarker()) return SkipErasedGap();
      if (SkipErasedGap()) return true;
      const int type = pos > 18 ? ByteAt(t, pos - 18) : -1;
      if (type == kMarkerLogging) NoteLoggingMarker();
      if (type == kMarkerFormat) {
        // The logger's record format changed here: the records that follow are in the new one.
        size_t p = pos - 16;
        const uint32_t format = U32(t, p);
        if (p == pos - 8 && format != 0 && format != kMaskNeverWritten &&
            d.options_.fixedFormat == 0)
          SetFormat(format);
      }
      // A waypoint text is a waypoint wherever it stands, after a type-4 marker too.
      if (holux && type == 4 && TextAt(t, pos, kHolux) && !IsWaypointText(pos)) {
        // A Holux logger writes its identification text when a log session starts.
        d.sessionPending_ = true;
        std::string text = "\"";
        for (size_t i = 0; i < textChars / 2; ++i) {
          const int ch = ByteAt(t, pos + 2 * i);
          text += static_cast<char>(ch < 0 ? 0 : ch);
        }
        text += '"';
        if (d.OnHoluxText) d.OnHoluxText(text);
        pos += textChars;
      }
    }
    return SkipErasedGap();
  }

  // A logging marker (type 7) just matched, its value 16 characters before the position: the
  // logger's status word, bit 0x0002 set when logging was switched on. Either way the next
  // record starts a log session, except that a Holux logger writes the switch-on marker after
  // the first record of the session it starts.
  void NoteLoggingMarker() {
    size_t p = pos - 16;
    const uint32_t status = U32(t, p);
    if ((status & kStatusLogging) && holux && d.sessionRecords_ == 1) return;
    d.sessionPending_ = true;
  }

  // True when a Holux waypoint text stands at the position: HOLUX at its bytes 0 to 4 and WAYPNT
  // at its bytes 10 to 15.
  bool IsWaypointText(size_t at) const {
    return holux && TextAt(t, at, kHolux) && TextAt(t, at + 20, kWaypnt);
  }

  // Reads one field of the encoding the log field table gives it in this variant.
  double ReadValue(FieldEncoding e, size_t& p) const {
    switch (e) {
      case FieldEncoding::F64:
        return F64(t, p);
      case FieldEncoding::F32:
        return F32(t, p);
      case FieldEncoding::F24:
        return F24(t, p);
      case FieldEncoding::S32:
        return static_cast<int32_t>(U32(t, p));
      case FieldEncoding::S24:
        return S24(t, p);
      case FieldEncoding::U32:
        return U32(t, p);
      case FieldEncoding::U16:
        return U16(t, p);
      case FieldEncoding::S16:
        return static_cast<int16_t>(U16(t, p));
      case FieldEncoding::None:
        break;
    }
    return 0;
  }
  double Read(LogField f, size_t& p) const {
    return ReadValue(FieldEncodingIn(FieldRow(f), variant), p);
  }
  uint16_t FieldU16(LogField f, size_t& p) const { return static_cast<uint16_t>(Read(f, p)); }
  int16_t FieldS16(LogField f, size_t& p) const { return static_cast<int16_t>(Read(f, p)); }

  // Reads the fields of one record at p into r and its satellite entries, in the record order
  // of the variant; p moves past them. rolled: the time was moved forward by 1024 weeks.
  void ReadFields(LogRecord& r, std::vector<LogRecord>& sats, bool waypoint, size_t& p,
                  bool& rolled) const {
    const DecoderOptions& o = d.options_;
    for (const LogField f : RecordOrder(variant)) {
      if ((mask & MaskOf(f)) == 0) continue;
      switch (f) {
        case LogField::Utc:
          r.Time = Read(f, p) / 86400.0 + o.logDateOffset;
          if (o.eowFix && r.Time >= kEpoch1970) {
            while (timeLimit - r.Time > kRolloverDays) {
              r.Time += kRolloverDays;
              rolled = true;
            }
          }
          break;
        case LogField::Valid:
          r.Valid = FieldU16(f, p);
          break;
        case LogField::Latitude:
          r.Latitude = Read(f, p);
          break;
        case LogField::Longitude:
          r.Longitude = Read(f, p);
          break;
        case LogField::Height:
          r.Height = Read(f, p);
          break;
        case LogField::Speed:
          r.Speed = Read(f, p);
          if (speedCmPerS) r.Speed *= kCmPerSToKmh;
          break;
        case LogField::Heading:
          r.Heading = static_cast<float>(Read(f, p));
          break;
        case LogField::Dsta:
          r.Dsta = FieldU16(f, p);
          break;
        case LogField::Dage:
          r.Dage = static_cast<float>(Read(f, p));
          break;
        case LogField::Pdop:
          r.Pdop = FieldU16(f, p);
          break;
        case LogField::Hdop:
          r.Hdop = FieldU16(f, p);
          break;
        case LogField::Vdop:
          r.Vdop = FieldU16(f, p);
          break;
        case LogField::Nsat: {
          const uint16_t w = FieldU16(f, p);  // in view, then used
          r.SatsInView = w & 0xFF;
          r.SatsUsed = static_cast<int16_t>(w >> 8);
          break;
        }
        case LogField::Sid:
          ReadSatellites(r, sats, p);
          break;
        case LogField::Rcr:
          r.Rcr = FieldU16(f, p);
          break;
        case LogField::Millisecond:
          r.Time += Read(f, p) / 86400000.0;
          break;
        case LogField::Distance:
          r.Distance = Read(f, p);
          break;
        default:  // the per-satellite fields, read with SID; "Fix Only" has no bytes
          break;
      }
    }
    if (waypoint) r.Rcr |= 0x0008;
  }

  // The satellite entries at p: the first SID word gives their count (bits 16 to 23; above 32
  // means none); each entry is its SID word and the per-satellite fields of the mask.
  void ReadSatellites(LogRecord& r, std::vector<LogRecord>& sats, size_t& p) const {
    uint32_t sid = static_cast<uint32_t>(Read(LogField::Sid, p));
    uint32_t count = (sid >> 16) & 0xFF;
    if (count > 32) count = 0;
    r.SatCount = static_cast<uint8_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) sid = static_cast<uint32_t>(Read(LogField::Sid, p));
      LogRecord e;
      e.Sid = static_cast<int16_t>(sid & 0x1FF);
      if (mask & kMaskElevation) e.Elevation = FieldS16(LogField::Elevation, p);
      if (mask & kMaskAzimuth) e.Azimuth = FieldS16(LogField::Azimuth, p);
      if (mask & kMaskSnr) e.Snr = FieldS16(LogField::Snr, p);
      sats.push_back(e);
    }
  }

  // True when the record's checksum is present and right; p (the end of the fields) moves past
  // the record end.
  bool Checksum(size_t recordStart, size_t& p) const {
    bool bad = true;
    const bool star = !holux && ByteAt(t, p) == 0x2A;
    if (holux || star) {
      int x = 0;
      for (size_t q = recordStart; q < p; q += 2) {
        const int b = ByteAt(t, q);
        x ^= b < 0 ? 0 : b;
      }
      const size_t at = holux ? p : p + 2;
      if (at + 1 <= n) bad = ByteAt(t, at) != x;
    }
    p += 2 * static_cast<size_t>(variant.recordEnd);
    return !bad;
  }

  // Reads the record at `start` and runs every record check on it. end: the position after its
  // record end. Changes nothing but its arguments.
  bool ReadRecord(size_t start, bool waypoint, LogRecord& r, std::vector<LogRecord>& sats,
                  bool& rolled, size_t& end) const {
    const DecoderOptions& o = d.options_;
    size_t p = start;
    ReadFields(r, sats, waypoint, p, rolled);
    bool bad = !Checksum(start, p);
    end = p;
    if (TextAt(t, start, kErasedRecord)) return false;
    // Zeroed flash passes the Holux checksum and, moved by the week-rollover fix, the time check:
    // a record of nothing but zeros is none.
    if (p > start && t.substr(start - 1, std::min(p, n + 1) - start).find_first_not_of('0') ==
                         std::string_view::npos)
      return false;
    if (n + 1 < start + window) return false;
    if (bad) return false;
    if (holux &&
        t.substr(start - 1, p > start ? p - start : 0).find(kFRun) != std::string_view::npos)
      return false;
    if (std::isnan(r.Latitude) || std::isnan(r.Longitude) ||
        (o.timeVerification && (r.Time < kEarliestTime || r.Time > timeLimit)) ||
        std::fabs(r.Latitude) > 90.000001 || std::fabs(r.Longitude) > 180.000001) {
      return false;
    }
    return !(holux && o.timeVerification && r.Time < kHoluxEarliest);
  }

  // True when what lies at `at` can only be filler: a pair that is not hex (a hole in the data),
  // or a record's length of erased flash (0xFF) or of the zero filler of a lost block.
  bool FillerAt(size_t at, size_t len) const {
    if (ByteAt(t, at) < 0) return true;
    const char c = t[at - 1];
    if (c != 'F' && c != '0') return false;
    const std::string_view s = t.substr(at - 1, len);
    return s.size() == len && s.find_first_not_of(c) == std::string_view::npos;
  }

  // A hole met at pos: when it starts less than a record's length after the reader's step
  // position, it cut the record that starts there (see LogDecoder::CutRecords).
  void NoteCutRecord() {
    size_t hole = pos;
    while (hole > 2 && ByteAt(t, hole - 2) < 0) hole -= 2;
    if (stepAt == 0 || stepAt >= hole || hole - stepAt >= window) return;
    const size_t base = static_cast<size_t>(d.sectorAddress_ + kSectorHeaderBytes);
    d.cutRecords_.push_back({base + (stepAt - 1) / 2, (hole - stepAt) / 2});
  }

  // While resynchronising: moves over holes, erased flash and zero filler at least a record
  // long; true when that reaches the end of the data.
  // Holes and erased flash end a stretch of damage; zeros are damage themselves.
  bool SkipFiller() {
    while (pos < n) {
      const bool open = damageFrom != 0;
      if (ByteAt(t, pos) < 0) {
        NoteCutRecord();
        // Up to a record's length before a hole is a record the hole cut short.
        CloseDamage(pos, true);
        while (pos < n && ByteAt(t, pos) < 0) pos += 2;
        holeEnd = pos;
        if (open) damageFrom = pos;
        continue;
      }
      if (!FillerAt(pos, window)) return false;
      const char c = t[pos - 1];
      if (c == 'F') CloseDamage(pos, true);
      size_t q = pos;
      while (q <= n && t[q - 1] == c) ++q;
      pos = q - ((q - pos) & 1);  // stay byte-aligned: the last pair may be half filler
      if (c == 'F' && open) damageFrom = pos;
    }
    return true;
  }

  // True when a record found by resynchronisation is followed by the end of the sector, erased
  // flash, a hole, or (after any setting markers and a Holux text) another record that passes
  // the checks: a lone record that passes them may be random bytes.
  bool Confirmed(size_t end, std::vector<LogRecord>& scratch) const {
    size_t p = end;
    for (int markers = 0; markers < 8; ++markers) {
      if (p + window > n + 1 || FillerAt(p, window)) return true;
      const size_t m = MarkerAt(p);
      if (m == 0) break;
      // After a format change the next record is in another layout: the marker confirms.
      if (m == 32 && ByteAt(t, p + 14) == kMarkerFormat) return true;
      p += m;
      if (holux && TextAt(t, p, kHolux) && !IsWaypointText(p)) p += textChars;
    }
    const bool waypoint = IsWaypointText(p);
    if (waypoint) p += textChars;
    LogRecord r;
    bool rolled = false;
    size_t next = 0;
    scratch.clear();
    return ReadRecord(p, waypoint, r, scratch, rolled, next);
  }

  // Appends an accepted record and its satellite entries to the store.
  void Accept(LogRecord& r, const std::vector<LogRecord>& sats, bool rolled) {
    RecordStore& store = d.store_;
    if (rolled) d.weekRollover_ = true;
    if ((mask & kMaskSid) && r.SatCount > 0) r.Kind = kKindFixWithSats;
    r.Format = mask;
    d.formatsUsed_ |= mask;
    if (d.sessionPending_) {
      r.SessionStart = true;
      d.sessionPending_ = false;
      d.sessionRecords_ = 0;
    }
    ++d.sessionRecords_;
    const bool newest = r.Time >= store.NewestTime();
    store.Append(r);
    for (size_t i = 0; i < sats.size(); ++i) {
      LogRecord e = r;
      e.Kind = i + 1 == sats.size() ? kKindLastSatellite : kKindSatellite;
      e.Sid = sats[i].Sid;
      e.Elevation = sats[i].Elevation;
      e.Azimuth = sats[i].Azimuth;
      e.Snr = sats[i].Snr;
      store.Append(e);
    }
    if (newest) store.SetNewestMark(store.Count(), r.Time);
    ++accepted;
    ++d.decodedRecords_;
  }

  // The walk. A record that fails its checks starts a resynchronisation: the next record is
  // looked for at every byte after the failed one's start, skipping holes and filler. The record
  // at the aligned position (the failed record's start plus its length) is taken on its own
  // checks; one found at a shifted position only when it is confirmed (Confirmed). A setting
  // marker or a waypoint text found on the way ends the resynchronisation as well. Rescue mode
  // instead retries at every byte after the failed attempt and takes any record that passes the
  // checks.
  void Run() {
    const DecoderOptions& o = d.options_;
    std::vector<LogRecord> sats, scratch;
    bool resync = false;
    bool inStep = false;  // the last record was accepted
    size_t aligned = 0;
    while (pos < n && ((accepted < d.sectorRecordCount_ && d.decodedRecords_ < o.recordCount) ||
                       o.rescueMode)) {
      const size_t attemptStart = pos;
      bool waypoint = false;
      if (resync) {
        if (SkipFiller()) break;
        if (MarkerAt(pos) > 0 || IsWaypointText(pos)) {
          CloseDamage(pos, false);
          resync = false;
          continue;
        }
      } else {
        if (SkipToNextRecord()) break;
        waypoint = IsWaypointText(pos);
        if (waypoint) pos += textChars;
      }
      const size_t recordStart = pos;
      if (!resync) stepAt = recordStart;
      LogRecord r;
      bool rolled = false;
      size_t end = 0;
      sats.clear();
      bool good = ReadRecord(recordStart, waypoint, r, sats, rolled, end);
      if (good && resync && recordStart != aligned) good = Confirmed(end, scratch);
      if (good) {
        inStep = true;
        CloseDamage(recordStart, false);
        resync = false;
        pos = end;
        Accept(r, sats, rolled);
        if (SkipToNextRecord()) break;
      } else if (o.rescueMode) {
        pos = attemptStart + 2;
      } else {
        if (damageFrom == 0) damageFrom = recordStart;
        // Stepping by the record length from the last accepted record: the next record of an
        // intact log starts there. (Without an accepted record to step from, random bytes
        // would be taken at every record length.)
        if (resync ? recordStart == aligned : inStep)
          aligned = end;
        else if (!resync)
          aligned = 0;
        inStep = false;
        resync = true;
        pos = recordStart + 2;
      }
    }
    // Damage open at the end: at the end of the data it may be a sector's padding.
    CloseDamage(std::min(pos, n + 1), pos >= n);
  }
};

LogDecoder::LogDecoder(RecordStore& store) : store_(store) {}

void LogDecoder::StartDownload(const DecoderOptions& options, double referenceUtc) {
  options_ = options;
  referenceUtc_ = referenceUtc;
  store_.Clear();
  decodedRecords_ = 0;
  weekRollover_ = false;
  sessionPending_ = true;
  sessionRecords_ = 0;
  sectorRecordCount_ = 0;
  sectorMask_ = 0;
  headerKnown_ = true;
  formatInForce_ = options.fixedFormat != 0 ? options.fixedFormat : options.loggerFormat;
  formatsUsed_ = 0;
  damage_.clear();
  cutRecords_.clear();
  sectorAddress_ = -kSectorBytes;
  shortfalls_.clear();
  failSectorBytes_.fill(0xFF);
}

void LogDecoder::SetSectorHeader(uint16_t count, uint32_t format) {
  sectorRecordCount_ = count;
  sectorMask_ = format;
  headerKnown_ = true;
  if (format != kMaskNeverWritten && format != 0) formatInForce_ = format;
}

void LogDecoder::ReadSectorHeader(LogBytes sector, std::span<const ByteRange> holes,
                                  int64_t flashAddress) {
  sectorAddress_ = flashAddress >= 0 ? flashAddress : sectorAddress_ + kSectorBytes;
  // The count, the mask and the failed-sector bytes: bytes 0 to 51.
  constexpr size_t kUsedBytes = 52;
  headerKnown_ = sector.size() >= kUsedBytes && HolesWithin(holes, 0, kUsedBytes).empty();
  if (!headerKnown_) {
    // Nothing is read from a hole: the sector is decoded in the format in force, its count
    // unknown, and the failed-sector bytes known before stay.
    sectorRecordCount_ = kSectorNeverWritten;
    sectorMask_ = formatInForce_;
    return;
  }
  const auto le = [&](size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | sector[at + static_cast<size_t>(i)];
    return v;
  };
  sectorRecordCount_ = static_cast<uint16_t>(le(0, 2));
  sectorMask_ = le(2, 4);
  // The status word, log period, distance and speed are not used.
  for (size_t i = 0; i < failSectorBytes_.size(); ++i) failSectorBytes_[i] = sector[20 + i];
  if (sectorMask_ != kMaskNeverWritten && sectorMask_ != 0 && options_.fixedFormat == 0)
    formatInForce_ = sectorMask_;
}

void LogDecoder::DecodeSector(LogBytes logImage, std::span<const ByteRange> holes) {
  const auto progress = [this] {
    if (OnProgress) OnProgress(decodedRecords_, options_.recordCount);
  };
  if (sectorRecordCount_ == kSectorNeverWritten && sectorMask_ == kMaskNeverWritten) {
    progress();
    return;
  }
  // The hex form of the sector: holes become text that is not hex, which no record or marker
  // can contain.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr char kUnknown = '-';
  hex_.resize(2 * logImage.size());
  for (size_t i = 0; i < logImage.size(); ++i) {
    hex_[2 * i] = kDigits[logImage[i] >> 4];
    hex_[2 * i + 1] = kDigits[logImage[i] & 15];
  }
  for (const ByteRange& h : HolesWithin(holes, 0, logImage.size()))
    std::fill_n(hex_.begin() + static_cast<std::ptrdiff_t>(2 * h.offset), 2 * h.bytes, kUnknown);
  const std::string_view t = hex_;
  const uint32_t m = formatInForce_;
  const RecordVariant& v = DecodingVariant(options_.formatCode, options_.holuxDecoding);
  Scan scan{*this,
            t,
            t.size(),
            m,
            v,
            v.holux,
            v.speed == FieldEncoding::S32 || v.speed == FieldEncoding::S24,
            static_cast<size_t>(2 * RecordBytes(m, v)),
            static_cast<size_t>(2 * v.textBytes),
            1,
            referenceUtc_ + kOneHour};
  scan.Run();
  // The data of a sector ended early, before the header's record count (and the logger's) was
  // reached. A whole sector with fewer good records than its header announces is not reported:
  // some loggers announce more than they wrote (an M-241 announces 3,233 records in a sector of
  // 3,231), and damaged records are dropped without a word.
  const int64_t sectorBytes = kSectorHeaderBytes + static_cast<int64_t>(logImage.size());
  if (sectorBytes < kSectorBytes && sectorRecordCount_ != kSectorNeverWritten &&
      scan.accepted < sectorRecordCount_ && decodedRecords_ < options_.recordCount) {
    SectorShortfall s;
    s.sectorAddress = sectorAddress_;
    s.announced = sectorRecordCount_;
    s.decoded = scan.accepted;
    s.sectorBytes = sectorBytes;
    shortfalls_.push_back(s);
    if (OnShortfall) OnShortfall(s);
  }
  progress();
}

void LogDecoder::DecodeImage(LogBytes image, std::span<const ByteRange> holes) {
  for (size_t sector = 0; sector < image.size(); sector += kSectorBytes) {
    const size_t length = std::min<size_t>(kSectorBytes, image.size() - sector);
    const std::vector<ByteRange> sectorHoles = HolesWithin(holes, sector, length);
    const LogBytes bytes = image.subspan(sector, length);
    ReadSectorHeader(bytes, sectorHoles, static_cast<int64_t>(sector));
    const size_t header = std::min<size_t>(kSectorHeaderBytes, length);
    DecodeSector(bytes.subspan(header), HolesWithin(sectorHoles, header, length - header));
  }
}

std::string LogDecoder::DamageText() const {
  std::string text;
  for (const ByteRange& r : damage_) {
    if (!text.empty()) text += ", ";
    text += "0x" + FormatInt("%06X", static_cast<int64_t>(r.offset)) + "-0x" +
            FormatInt("%06X", static_cast<int64_t>(r.End() - 1));
  }
  return text;
}

std::vector<ByteRange> HolesWithin(std::span<const ByteRange> holes, size_t from, size_t length) {
  std::vector<ByteRange> out;
  for (const ByteRange& h : holes) {
    const size_t a = std::max(h.offset, from), b = std::min(h.End(), from + length);
    if (a < b) out.push_back({a - from, b - a});
  }
  return out;
}

void LogDecoder::FinishDownload() {
  store_.ResetNewestMarkIfPastEnd();
}

void LogDecoder::ReserveFor(size_t flashBytes, uint32_t mask) {
  size_t least =
      static_cast<size_t>(RecordLength(mask, options_.formatCode, options_.holuxDecoding));
  if (mask & kMaskSid) {
    // A satellite entry is a stored record of its own.
    const size_t entry = static_cast<size_t>(SatelliteEntryBytes(mask));
    least = std::min(least - entry, entry);
  }
  // Room past a record in 12 bytes is left to growth: a log of such tiny records is rare, and
  // reserving for it up front would claim more address space than it is worth.
  constexpr size_t kLeastReserved = 12;
  store_.Reserve(flashBytes / std::max(least, kLeastReserved) + 1);
}

int LogDecoder::RecordLength(uint32_t mask, int formatCode, bool holuxDecoding) {
  return RecordBytes(mask, DecodingVariant(formatCode, holuxDecoding));
}

std::string ShortfallText(const SectorShortfall& s) {
  return "The image ends " + GroupThousands(s.sectorBytes) + " bytes into sector " +
         std::to_string(s.sectorAddress / kSectorBytes) + " (0x" +
         FormatInt("%06X", s.sectorAddress) + "), whose header announces " +
         GroupThousands(s.announced) + " records; " + GroupThousands(s.decoded) +
         (s.decoded == 1 ? " was" : " were") + " decoded.";
}

// Public readers: 0-based positions.
uint16_t LogDecoder::ReadU16(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  const uint16_t v = U16(hex, p);
  pos = p - 1;
  return v;
}
uint32_t LogDecoder::ReadU32(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  const uint32_t v = U32(hex, p);
  pos = p - 1;
  return v;
}
int32_t LogDecoder::ReadS32(std::string_view hex, size_t& pos) {
  return static_cast<int32_t>(ReadU32(hex, pos));
}
int32_t LogDecoder::ReadS24(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  const int32_t v = S24(hex, p);
  pos = p - 1;
  return v;
}
float LogDecoder::ReadF32(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  const float v = F32(hex, p);
  pos = p - 1;
  return v;
}
float LogDecoder::ReadF24(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  const float v = F24(hex, p);
  pos = p - 1;
  return v;
}
double LogDecoder::ReadF64(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  const double v = F64(hex, p);
  pos = p - 1;
  return v;
}

}  // namespace quarnel
