#include "export/log_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace quarnel {

namespace {

constexpr double kOneHour = 1.0 / 24.0;
constexpr double kRolloverDays = 7168.0;    // 1024 weeks
constexpr double kEpoch1970 = 25569.0;      // 1970-01-01
constexpr double kEarliestTime = 28543.0;   // 1978-02-22
constexpr double kHoluxEarliest = 36526.0;  // 2000-01-01
constexpr uint16_t kSectorNeverWritten = 0xFFFF;
constexpr uint32_t kMaskNeverWritten = 0xFFFFFFFF;
constexpr int kMarkerLogging = 7;                     // setting marker: logging switched on or off
constexpr uint32_t kStatusLogging = 0x0002;           // its status-word bit: logging on
constexpr std::string_view kHolux = "484F4C5558";     // "HOLUX"
constexpr std::string_view kWaypnt = "574159504E54";  // "WAYPNT"
constexpr std::string_view kFRun = "FFFFFFFFFFFFFFFFFFFF";  // ten 0xFF bytes
constexpr std::string_view kARun = "AAAAAAAAAAAAAA";        // seven 0xAA bytes
constexpr std::string_view kBRun = "BBBBBBBB";              // four 0xBB bytes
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

bool IsHoluxCode(int code) {
  return code >= 1 && code <= 5;
}

}  // namespace

// The walk over one sector's log image. Positions count hex characters from 1; n is the
// length of the text.
struct LogDecoder::Scan {
  LogDecoder& d;
  std::string_view t;
  size_t n;
  uint32_t mask;
  bool holux;
  int code;
  size_t window;     // W: twice the record length
  size_t textChars;  // a HOLUX text: 32 or 40 characters
  size_t pos = 1;
  double timeLimit;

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
    int a = 0, v = 0, b = 0, f = 0;
    size_t brk = 0;
    const size_t len = std::min<size_t>(33, n - pos + 1);
    for (size_t i = 0; i < len; ++i) {
      const char c = t[pos - 1 + i];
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
    if (!holux) {
      if (a == 14 && v == 10 && b == 8) {
        pos += 32;
        return true;
      }
      return false;
    }
    if (a >= 10 && (b >= 6 || f >= 6) && a + v + b + f >= 28) {
      size_t advance = brk & ~static_cast<size_t>(1);
      if (advance == 0 || advance > 32) advance = 32;
      pos += advance;
      return true;
    }
    return false;
  }

  // Moves past erased gaps and setting markers; true when the end of the data is reached.
  bool SkipToNextRecord() {
    if (SkipErasedGap()) return true;
    while (n >= pos + 31) {
      if (!MatchMarker()) return SkipErasedGap();
      if (SkipErasedGap()) return true;
      const int type = pos > 18 ? ByteAt(t, pos - 18) : -1;
      if (type == kMarkerLogging) NoteLoggingMarker();
      if (holux && type == 4 && TextAt(t, pos, kHolux)) {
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

  // Reads the fields of one record at the position into r and its satellite entries.
  void ReadFields(LogRecord& r, std::vector<LogRecord>& sats, bool waypoint) {
    const bool speedFirst = holux && (code == 2 || code == 4 || code == 5);
    if (mask & kMaskUtc) {
      r.Time = U32(t, pos) / 86400.0 + d.options_.logDateOffset;
      if (d.options_.eowFix && r.Time >= kEpoch1970) {
        while (timeLimit - r.Time > kRolloverDays) {
          r.Time += kRolloverDays;
          d.weekRollover_ = true;
        }
      }
    }
    if (mask & kMaskValid) r.Valid = U16(t, pos);
    if (mask & kMaskLatitude) r.Latitude = holux ? F32(t, pos) : F64(t, pos);
    if (mask & kMaskLongitude) r.Longitude = holux ? F32(t, pos) : F64(t, pos);
    auto readHeight = [&] {
      if (!(mask & kMaskHeight)) return;
      r.Height = (holux && code != 4) ? F24(t, pos) : F32(t, pos);
    };
    auto readSpeed = [&] {
      if (!(mask & kMaskSpeed)) return;
      if (holux && (code == 2 || code == 5)) {
        r.Speed = static_cast<int32_t>(U32(t, pos)) * 0.036;
      } else if (holux && code == 4) {
        r.Speed = S24(t, pos) * 0.036;
      } else {
        r.Speed = F32(t, pos);
      }
    };
    if (speedFirst) {
      readSpeed();
      readHeight();
    } else {
      readHeight();
      readSpeed();
    }
    if (mask & kMaskHeading) r.Heading = F32(t, pos);
    if (mask & kMaskDsta) r.Dsta = U16(t, pos);
    if (mask & kMaskDage) r.Dage = F32(t, pos);
    if (mask & kMaskPdop) r.Pdop = U16(t, pos);
    if (mask & kMaskHdop) r.Hdop = U16(t, pos);
    if (mask & kMaskVdop) r.Vdop = U16(t, pos);
    if (mask & kMaskNsat) {
      const uint16_t w = U16(t, pos);
      r.SatsInView = w & 0xFF;
      r.SatsUsed = static_cast<int16_t>(w >> 8);
    }
    if (mask & kMaskSid) {
      uint32_t sid = U32(t, pos);
      uint32_t count = (sid >> 16) & 0xFF;
      if (count > 32) count = 0;
      r.SatCount = static_cast<uint8_t>(count);
      for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) sid = U32(t, pos);
        LogRecord e;
        e.Sid = static_cast<int16_t>(sid & 0x1FF);
        if (mask & kMaskElevation) e.Elevation = static_cast<int16_t>(U16(t, pos));
        if (mask & kMaskAzimuth) e.Azimuth = static_cast<int16_t>(U16(t, pos));
        if (mask & kMaskSnr) e.Snr = static_cast<int16_t>(U16(t, pos));
        sats.push_back(e);
      }
    }
    if (mask & kMaskRcr) r.Rcr = U16(t, pos);
    if (waypoint) r.Rcr |= 0x0008;
    if (mask & kMaskMillisecond) r.Time += U16(t, pos) / 86400000.0;
    if (mask & kMaskDistance) r.Distance = F64(t, pos);
  }

  // True when the record's checksum is present and right; moves past the record end.
  bool Checksum(size_t recordStart) {
    bool bad = true;
    const bool star = !holux && ByteAt(t, pos) == 0x2A;
    if (holux || star) {
      int x = 0;
      for (size_t p = recordStart; p < pos; p += 2) {
        const int b = ByteAt(t, p);
        x ^= b < 0 ? 0 : b;
      }
      const size_t at = holux ? pos : pos + 2;
      if (at + 1 <= n) bad = ByteAt(t, at) != x;
    }
    pos += holux ? 2 : 4;
    return !bad;
  }

  // Looks for a setting marker that cut the record short; moves to it when found.
  void MarkerResync(size_t recordStart) {
    const size_t k = FindWithin(t, recordStart, window + 35, kARun);
    if (k == std::string_view::npos || k < 1 || k + 1 >= window) return;
    if (TextAt(t, recordStart + k + kARun.size() + 10, kBRun)) pos = recordStart + k;
  }

  void Run() {
    RecordStore& store = d.store_;
    const DecoderOptions& o = d.options_;
    int32_t accepted = 0;
    std::vector<LogRecord> sats;
    while (pos < n && ((accepted < d.sectorRecordCount_ && d.decodedRecords_ < o.recordCount) ||
                       o.rescueMode)) {
      const size_t attemptStart = pos;
      if (SkipToNextRecord()) return;
      bool waypoint = false;
      if (holux && TextAt(t, pos, kHolux) && TextAt(t, pos + 20, kWaypnt)) {
        pos += textChars;
        waypoint = true;
      }
      const size_t recordStart = pos;
      LogRecord r;
      sats.clear();
      ReadFields(r, sats, waypoint);
      bool bad = !Checksum(recordStart);

      if (TextAt(t, recordStart, kErasedRecord)) {
        bad = true;
      } else {
        if (bad) MarkerResync(recordStart);
        if (n + 1 < recordStart + window) bad = true;
        if (holux && !bad &&
            t.substr(recordStart - 1, pos > recordStart ? pos - recordStart : 0).find(kFRun) !=
                std::string_view::npos) {
          bad = true;
        }
        if (!bad) {
          bad = std::isnan(r.Latitude) || std::isnan(r.Longitude) ||
                (o.timeVerification && (r.Time < kEarliestTime || r.Time > timeLimit)) ||
                std::fabs(r.Latitude) > 90.000001 || std::fabs(r.Longitude) > 180.000001;
        }
        if (holux && !bad && o.timeVerification && r.Time < kHoluxEarliest) bad = true;
      }

      if (!bad) {
        if ((mask & kMaskSid) && r.SatCount > 0) r.Kind = kKindFixWithSats;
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
        if (SkipToNextRecord()) return;
      } else if (o.rescueMode) {
        pos = attemptStart + 2;
      }
    }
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
  failSectorBytes_.fill(0);
}

void LogDecoder::ReadSectorHeader(std::string_view hex, size_t& pos) {
  size_t p = pos + 1;
  size_t q = p;
  sectorRecordCount_ = U16(hex, q);
  q = p + 4;
  sectorMask_ = U32(hex, q);
  // The status word, log period, distance and speed are not used.
  for (size_t i = 0; i < failSectorBytes_.size(); ++i) {
    q = p + 40 + 2 * i;
    uint8_t b = 0;
    ReadBytes(hex, q, &b, 1);
    failSectorBytes_[i] = b;
  }
  pos += 1024;
}

void LogDecoder::DecodeSector(std::string_view logImageHex, int32_t mask) {
  const auto progress = [this] {
    if (OnProgress) OnProgress(decodedRecords_, options_.recordCount);
  };
  if (sectorRecordCount_ == kSectorNeverWritten && sectorMask_ == kMaskNeverWritten) {
    progress();
    return;
  }
  // The skip rules compare upper-case text; the logger sends upper case.
  std::string upper;
  std::string_view t = logImageHex;
  for (char c : t) {
    if (c >= 'a' && c <= 'f') {
      upper.assign(t);
      for (char& u : upper)
        if (u >= 'a' && u <= 'f') u = static_cast<char>(u - 'a' + 'A');
      t = upper;
      break;
    }
  }
  const uint32_t m = static_cast<uint32_t>(mask);
  const bool holux = options_.holuxDecoding && IsHoluxCode(options_.formatCode);
  const int code = holux ? options_.formatCode : 0;
  Scan scan{*this,
            t,
            t.size(),
            m,
            holux,
            code,
            static_cast<size_t>(2 * RecordLength(m, options_.formatCode, options_.holuxDecoding)),
            static_cast<size_t>(code >= 3 ? 40 : 32),
            1,
            referenceUtc_ + kOneHour};
  scan.Run();
  progress();
}

void LogDecoder::FinishDownload() {
  store_.ResetNewestMarkIfPastEnd();
}

void LogDecoder::ReserveFor(size_t flashBytes, uint32_t mask) {
  size_t least =
      static_cast<size_t>(RecordLength(mask, options_.formatCode, options_.holuxDecoding));
  if (mask & kMaskSid) {
    // A satellite entry is a stored record of its own: 4 bytes SID plus its 2-byte values.
    size_t entry = 4;
    for (uint32_t bit : {kMaskElevation, kMaskAzimuth, kMaskSnr})
      if (mask & bit) entry += 2;
    least = std::min(least - entry, entry);
  }
  store_.Reserve(flashBytes / std::max<size_t>(least, 1) + 1);
}

int LogDecoder::RecordLength(uint32_t mask, int formatCode, bool holuxDecoding) {
  const bool holux = holuxDecoding && IsHoluxCode(formatCode);
  const bool gr245 = holux && formatCode == 4;
  int len = holux ? 1 : 2;
  const auto add = [&](uint32_t bit, int width) {
    if (mask & bit) len += width;
  };
  add(kMaskUtc, 4);
  add(kMaskValid, 2);
  add(kMaskLatitude, holux ? 4 : 8);
  add(kMaskLongitude, holux ? 4 : 8);
  add(kMaskHeight, holux && !gr245 ? 3 : 4);
  add(kMaskSpeed, gr245 ? 3 : 4);
  add(kMaskHeading, 4);
  add(kMaskDsta, 2);
  add(kMaskDage, 4);
  add(kMaskPdop, 2);
  add(kMaskHdop, 2);
  add(kMaskVdop, 2);
  add(kMaskNsat, 2);
  add(kMaskRcr, 2);
  add(kMaskMillisecond, 2);
  add(kMaskDistance, 8);
  if (mask & kMaskSid) {
    len += 4;
    add(kMaskElevation, 2);
    add(kMaskAzimuth, 2);
    add(kMaskSnr, 2);
  }
  return len;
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
