#include "export/log_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "lib/flash_log.h"
#include "lib/track.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

constexpr double kRef = 45292.0;   // 2024-01-01 00:00 UTC: the computer's clock in these tests
constexpr uint32_t kBasic = 0x3F;  // UTC, VALID, LAT, LON, HEIGHT, SPEED

std::string ToHex(std::string_view bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string h;
  h.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

// Little-endian byte writer for hand-made records.
struct Bytes {
  std::string b;
  Bytes& Le(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
  Bytes& U8(uint32_t v) { return Le(v, 1); }
  Bytes& U16(uint32_t v) { return Le(v, 2); }
  Bytes& U32(uint32_t v) { return Le(v, 4); }
  Bytes& F32(float f) { return Le(std::bit_cast<uint32_t>(f), 4); }
  Bytes& F24(float f) { return Le(std::bit_cast<uint32_t>(f) >> 8, 3); }
  Bytes& F64(double d) { return Le(std::bit_cast<uint64_t>(d), 8); }
  Bytes& Raw(std::string_view s) {
    b += s;
    return *this;
  }
  Bytes& Fill(uint8_t v, int n) {
    b.append(static_cast<size_t>(n), static_cast<char>(v));
    return *this;
  }
  // Record end: "*" and the XOR of the record (standard) or the XOR alone (Holux).
  Bytes& EndStd() {
    uint8_t x = 0;
    for (char c : b) x ^= static_cast<uint8_t>(c);
    b += '*';
    b += static_cast<char>(x);
    return *this;
  }
  Bytes& EndHolux() {
    uint8_t x = 0;
    for (char c : b) x ^= static_cast<uint8_t>(c);
    b += static_cast<char>(x);
    return *this;
  }
};

// Seconds since 1970 of a day number (days since 1899-12-30).
uint32_t Secs(double days) {
  return static_cast<uint32_t>(std::llround((days - 25569.0) * 86400));
}

// A standard 0x3F record.
std::string StdRecord(double day, double lat, double lon, float h = 12.5f, float v = 3.25f) {
  return Bytes().U32(Secs(day)).U16(2).F64(lat).F64(lon).F32(h).F32(v).EndStd().b;
}
// A Holux code 1 0x3F record.
std::string HoluxRecord(double day, float lat, float lon, float h = 12.5f, float v = 3.25f) {
  return Bytes().U32(Secs(day)).U16(2).F32(lat).F32(lon).F24(h).F32(v).EndHolux().b;
}
std::string Marker(uint8_t type, uint32_t value) {
  return Bytes().Fill(0xAA, 7).U8(type).U32(value).Fill(0xBB, 4).b;
}
std::string Erased(int n) {
  return std::string(static_cast<size_t>(n), '\xFF');
}

DecoderOptions Opts(int code = 0) {
  DecoderOptions o;
  o.formatCode = code;
  o.recordCount = 1 << 30;
  return o;
}

struct Decoded {
  RecordStore store;
  bool rollover = false;
  std::vector<std::string> holuxTexts;
  std::vector<LogRecord> Fixes() const {
    std::vector<LogRecord> f;
    for (const LogRecord& r : store.Records())
      if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) f.push_back(r);
    return f;
  }
};

// Decodes one sector image (bytes, no header) as a sector of unlimited record count.
void DecodeBytes(Decoded& out, std::string_view bytes, uint32_t mask, const DecoderOptions& o,
                 uint16_t sectorCount = 0xFFFF) {
  LogDecoder dec(out.store);
  dec.OnHoluxText = [&](const std::string& s) { out.holuxTexts.push_back(s); };
  dec.StartDownload(o, kRef);
  dec.SetSectorHeader(sectorCount, mask);
  dec.DecodeSector(AsLogBytes(bytes));
  dec.FinishDownload();
  out.rollover = dec.WeekRolloverCorrected();
}

// --- Field readers ---

TEST(LogDecoderReaders, ReadLittleEndianAndStopAtEndOrNonHex) {
  struct Case {
    const char* hex;
    size_t start;
    uint32_t u32;
    size_t end;  // position after ReadU32
  };
  const Case cases[] = {
      {"78563412", 0, 0x12345678, 8},  // whole value
      {"xx785634", 2, 0x00345678, 8},  // runs out after three bytes
      {"7856zz12", 0, 0x00005678, 4},  // stops at the pair that is not hex
      {"785G3412", 0, 0x00000078, 2},  // one bad character spoils its pair
      {"78563", 0, 0x00005678, 4},     // a lone character is not a byte
      {"abcdef01", 0, 0x01EFCDAB, 8},  // lower case accepted
  };
  for (const Case& c : cases) {
    size_t pos = c.start;
    EXPECT_EQ(LogDecoder::ReadU32(c.hex, pos), c.u32) << c.hex;
    EXPECT_EQ(pos, c.end) << c.hex;
  }
  size_t pos = 0;
  EXPECT_EQ(LogDecoder::ReadU16("FEFF", pos), 0xFFFE);
  pos = 0;
  EXPECT_EQ(LogDecoder::ReadS32("FEFFFFFF", pos), -2);
  pos = 0;
  EXPECT_EQ(LogDecoder::ReadS24("FEFFFF", pos), -2);
  EXPECT_EQ(pos, 6u);
  pos = 0;
  EXPECT_EQ(LogDecoder::ReadS24("FFFF7F", pos), 0x7FFFFF);
}

TEST(LogDecoderReaders, FloatsIncludingTwentyFourBitAndNaN) {
  size_t pos = 0;
  EXPECT_FLOAT_EQ(LogDecoder::ReadF32(ToHex(Bytes().F32(-117.918159f).b), pos), -117.918159f);
  pos = 0;
  // 0x4395EA are the upper bytes of 299.828125f.
  EXPECT_FLOAT_EQ(LogDecoder::ReadF24("EA9543", pos), 299.828125f);
  EXPECT_EQ(pos, 6u);
  pos = 0;
  EXPECT_DOUBLE_EQ(LogDecoder::ReadF64(ToHex(Bytes().F64(48.939801305310034).b), pos),
                   48.939801305310034);
  pos = 0;
  EXPECT_EQ(LogDecoder::ReadF32("FFFFFFFF", pos), 0.0f);  // NaN reads as 0
  pos = 0;
  EXPECT_EQ(LogDecoder::ReadF64("FFFFFFFFFFFFFFFF", pos), 0.0);
  pos = 0;
  EXPECT_EQ(LogDecoder::ReadF24("FFFFFF", pos), 0.0f);
}

// --- Record lengths ---

TEST(LogDecoderLayout, RecordLengthByVariant) {
  struct Case {
    uint32_t mask;
    int code;
    int bytes;
  };
  const Case cases[] = {
      {0x0000003F, 0, 32},  // 30 + "*" + checksum
      {0x0000003F, 1, 22},  // 21 + checksum
      {0x0000003F, 2, 22},
      {0x0000003F, 3, 22},
      {0x0000003F, 5, 22},
      {0x0000003F, 4, 22},  // GR-245: 4-byte height, 3-byte speed
      {0x0000003F, 6, 32},  // two-set logger: standard
      {0x8002003F, 0, 34},  // the default mask; bit 31 adds nothing
      {0x00002000, 0, 6},   // SID alone: 4 + end
      {0x0001E000, 0, 12},  // SID with ELEVATION, AZIMUTH, SNR of one entry
      {0x0000C000, 0, 2},   // ELEVATION and AZIMUTH without SID: nothing
      {0x000FFFFF, 0, 2 + 4 + 2 + 8 + 8 + 4 + 4 + 4 + 2 + 4 + 2 + 2 + 2 + 2 + 4 + 6 + 2 + 2 + 8},
      {0x000FFFFF, 1, 1 + 4 + 2 + 4 + 4 + 3 + 4 + 4 + 2 + 4 + 2 + 2 + 2 + 2 + 4 + 6 + 2 + 2 + 8},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogDecoder::RecordLength(c.mask, c.code), c.bytes)
        << std::hex << c.mask << " code " << c.code;
  // Without the Holux flag of the model a Holux code reads as the standard layout.
  EXPECT_EQ(LogDecoder::RecordLength(0x3F, 1, false), 32);
}

// --- Hand-made records of every variant ---

TEST(LogDecoderRecords, EveryVariantOfHeightAndSpeed) {
  const double day = 45000.5;  // 2023-03-15 12:00
  const uint32_t t = Secs(day);
  struct Case {
    int code;
    std::string record;
    double height, speed;
  };
  const Case cases[] = {
      {0, StdRecord(day, 35.5, 139.25, 41.5f, 7.75f), 41.5, 7.75},
      {6, StdRecord(day, 35.5, 139.25, 41.5f, 7.75f), 41.5, 7.75},
      // Codes 1 and 3: 24-bit float height, then f32 speed.
      {1, Bytes().U32(t).U16(2).F32(35.5f).F32(139.25f).F24(41.5f).F32(7.75f).EndHolux().b, 41.5,
       7.75},
      {3, Bytes().U32(t).U16(2).F32(35.5f).F32(139.25f).F24(41.5f).F32(7.75f).EndHolux().b, 41.5,
       7.75},
      // Codes 2 and 5: speed first as signed 32-bit cm/s, then the 24-bit float height.
      {2, Bytes().U32(t).U16(2).F32(35.5f).F32(139.25f).U32(23).F24(300.1875f).EndHolux().b,
       300.1875, 23 * 0.036},
      {5, Bytes().U32(t).U16(2).F32(35.5f).F32(139.25f).U32(0xFFFFFFFF).F24(41.5f).EndHolux().b,
       41.5, -0.036},
      // Code 4 (GR-245): speed first as signed 24-bit cm/s, then an f32 height.
      {4, Bytes().U32(t).U16(2).F32(35.5f).F32(139.25f).Le(46, 3).F32(54.831f).EndHolux().b,
       static_cast<double>(54.831f), 46 * 0.036},
  };
  for (const Case& c : cases) {
    Decoded d;
    DecodeBytes(d, c.record + Erased(64), kBasic, Opts(c.code));
    ASSERT_EQ(d.store.Count(), 1u) << "code " << c.code;
    const LogRecord& r = d.store.Records()[0];
    EXPECT_NEAR(r.Time, day, 1e-9);
    EXPECT_EQ(r.Valid, 2);
    EXPECT_DOUBLE_EQ(r.Latitude, 35.5);
    EXPECT_DOUBLE_EQ(r.Longitude, 139.25);
    EXPECT_DOUBLE_EQ(r.Height, c.height) << "code " << c.code;
    EXPECT_NEAR(r.Speed, c.speed, 1e-12) << "code " << c.code;
    EXPECT_EQ(r.Rcr, kAbsent16);
    EXPECT_TRUE(std::isnan(r.Heading) && std::isnan(r.Distance));
  }
}

TEST(LogDecoderRecords, AllFieldsWithSatellitesAndMilliseconds) {
  const uint32_t mask = 0x800FFFFF;
  const double day = 45000.25;
  Bytes b;
  b.U32(Secs(day)).U16(4).F64(-33.5).F64(-70.75).F32(512.25f).F32(88.5f).F32(271.5f);
  b.U16(7).F32(2.5f).U16(447).U16(199).U16(401);
  b.U8(3).U8(2);                                  // NSAT: 3 in view, 2 used
  b.U16(0x0115).U16(3);                           // SID 0x15 used (bit 8), 3 entries
  b.U16(45).U16(161).U16(26);                     // its elevation, azimuth, SNR
  b.U32(0x00000109).U16(0xFFF6).U16(282).U16(0);  // SID 9 used, elevation -10
  b.U32(0x0003FE12).U16(5).U16(7).U16(30);        // SID 0x12: upper bits beyond 0x1FF dropped
  b.U16(0x0009).U16(500).F64(6.71).EndStd();
  Decoded d;
  DecodeBytes(d, b.b + Erased(100), mask, Opts(0));
  ASSERT_EQ(d.store.Count(), 4u);
  const auto& recs = d.store.Records();
  const LogRecord& r = recs[0];
  EXPECT_EQ(r.Kind, kKindFixWithSats);
  EXPECT_NEAR(r.Time, day + 0.5 / 86400, 1e-10);
  EXPECT_EQ(r.Valid, 4);
  EXPECT_DOUBLE_EQ(r.Latitude, -33.5);
  EXPECT_DOUBLE_EQ(r.Longitude, -70.75);
  EXPECT_DOUBLE_EQ(r.Height, 512.25);
  EXPECT_DOUBLE_EQ(r.Speed, 88.5);
  EXPECT_FLOAT_EQ(r.Heading, 271.5f);
  EXPECT_EQ(r.Dsta, 7);
  EXPECT_FLOAT_EQ(r.Dage, 2.5f);
  EXPECT_EQ(r.Pdop, 447);
  EXPECT_EQ(r.Hdop, 199);
  EXPECT_EQ(r.Vdop, 401);
  EXPECT_EQ(r.SatsInView, 3);
  EXPECT_EQ(r.SatsUsed, 2);
  EXPECT_EQ(r.SatCount, 3);
  EXPECT_EQ(r.Rcr, 9);
  EXPECT_DOUBLE_EQ(r.Distance, 6.71);
  struct Sat {
    uint8_t kind;
    int16_t sid, el, az, snr;
  };
  const Sat sats[] = {{kKindSatellite, 0x115, 45, 161, 26},
                      {kKindSatellite, 0x109, -10, 282, 0},
                      {kKindLastSatellite, 0x012, 5, 7, 30}};
  for (int i = 0; i < 3; ++i) {
    const LogRecord& s = recs[static_cast<size_t>(i + 1)];
    EXPECT_EQ(s.Kind, sats[i].kind) << i;
    EXPECT_EQ(s.Sid, sats[i].sid) << i;
    EXPECT_EQ(s.Elevation, sats[i].el) << i;
    EXPECT_EQ(s.Azimuth, sats[i].az) << i;
    EXPECT_EQ(s.Snr, sats[i].snr) << i;
    EXPECT_EQ(s.Time, r.Time);  // a copy of its fix record
    EXPECT_EQ(s.Latitude, r.Latitude);
  }
  EXPECT_EQ(d.store.NewestIndex(), 0u);  // newest at the end: plain order
}

TEST(LogDecoderRecords, SatelliteCountAbove32GivesNoEntries) {
  Bytes b;
  b.U32(Secs(45000)).F64(1).F64(2).U16(5).U16(33).EndStd();  // no entry follows
  Decoded d;
  DecodeBytes(d, b.b + Erased(64), 0x0000600D, Opts(0));  // UTC, LAT, LON, SID, ELEVATION
  ASSERT_EQ(d.store.Count(), 1u);
  EXPECT_EQ(d.store.Records()[0].SatCount, 0);
  EXPECT_EQ(d.store.Records()[0].Kind, kKindFix);
}

// --- Checks ---

TEST(LogDecoderChecks, PositionTimeAndChecksumChecks) {
  const double okDay = 45000;
  std::string badSum = StdRecord(okDay, 10, 20);
  badSum[badSum.size() - 1] ^= 0x01;
  std::string noStar = StdRecord(okDay, 10, 20);
  noStar[noStar.size() - 2] = '+';
  struct Case {
    const char* name;
    std::string record;
    bool timeVerification;
    bool kept;
  };
  const Case cases[] = {
      {"good", StdRecord(okDay, 10, 20), true, true},
      {"bad checksum", badSum, true, false},
      {"no star", noStar, true, false},
      {"latitude 90.5", StdRecord(okDay, 90.5, 20), true, false},
      {"latitude 90.0000009", StdRecord(okDay, 90.0000009, 20), true, true},
      {"longitude -180.01", StdRecord(okDay, 10, -180.01), true, false},
      {"61 minutes ahead", StdRecord(kRef + 61.0 / 1440, 10, 20), true, false},
      {"61 minutes ahead, unchecked", StdRecord(kRef + 61.0 / 1440, 10, 20), false, true},
      {"59 minutes ahead", StdRecord(kRef + 59.0 / 1440, 10, 20), true, true},
      {"before 1978-02-22", StdRecord(28542, 10, 20), true, false},
      {"before 1978-02-22, unchecked", StdRecord(28542, 10, 20), false, true},
  };
  for (const Case& c : cases) {
    DecoderOptions o = Opts(0);
    o.timeVerification = c.timeVerification;
    o.eowFix = false;
    Decoded d;
    DecodeBytes(d, c.record + Erased(64), kBasic, o);
    EXPECT_EQ(d.store.Count(), c.kept ? 1u : 0u) << c.name;
  }
}

TEST(LogDecoderChecks, HoluxRecordsBefore2000AreDropped) {
  for (bool verify : {true, false}) {
    DecoderOptions o = Opts(1);
    o.timeVerification = verify;
    o.eowFix = false;
    Decoded d;
    DecodeBytes(d, HoluxRecord(36000, 10, 20) + Erased(64), kBasic, o);  // 1998
    EXPECT_EQ(d.store.Count(), verify ? 0u : 1u);
  }
}

TEST(LogDecoderChecks, MaskWithoutUtcOrPosition) {
  const std::string noUtc = Bytes().F64(10).F64(20).EndStd().b;
  for (bool verify : {true, false}) {
    DecoderOptions o = Opts(0);
    o.timeVerification = verify;
    Decoded d;
    DecodeBytes(d, noUtc + noUtc + Erased(64), 0x0C, o);
    ASSERT_EQ(d.store.Count(), verify ? 0u : 2u);
    if (!verify) {
      EXPECT_EQ(d.store.Records()[0].Time, 0.0);
    }
  }
  Decoded d;
  DecodeBytes(d, Bytes().U32(Secs(45000)).F64(10).EndStd().b + Erased(64), 0x05, Opts(0));
  EXPECT_EQ(d.store.Count(), 0u);  // no longitude: no records
}

TEST(LogDecoderChecks, WeekRolloverMovesOldTimesForward) {
  const double limit = kRef + 1.0 / 24;
  struct Case {
    double logged;
    bool eow;
    double expected;
    bool flag;
  };
  const Case cases[] = {
      {limit - 7168 - 10, true, limit - 10, true},
      {limit - 2 * 7168 - 10, true, limit - 10, true},  // moved twice
      {limit - 7168, true, limit - 7168, false},        // exactly 1024 weeks: left alone
      {limit - 7168 - 10, false, limit - 7168 - 10, false},
  };
  for (const Case& c : cases) {
    DecoderOptions o = Opts(0);
    o.eowFix = c.eow;
    o.timeVerification = false;
    Decoded d;
    DecodeBytes(d, StdRecord(c.logged, 10, 20) + Erased(64), kBasic, o);
    ASSERT_EQ(d.store.Count(), 1u);
    EXPECT_NEAR(d.store.Records()[0].Time, c.expected, 1e-6) << c.logged;
    EXPECT_EQ(d.rollover, c.flag) << c.logged;
  }
  // A record that fails its checks moves nothing: its old time raises no flag.
  std::string bad = StdRecord(limit - 7168 - 10, 10, 20);
  bad.back() ^= 0x01;
  Decoded d;
  DecodeBytes(d, bad + Erased(64), kBasic, Opts(0));
  EXPECT_EQ(d.store.Count(), 0u);
  EXPECT_FALSE(d.rollover);
}

// --- Skip rules ---

TEST(LogDecoderSkipping, MarkersBetweenRecordsAndErasedTail) {
  const std::string a = StdRecord(45000, 10, 20), b = StdRecord(45000.1, 11, 21);
  Decoded d;
  DecodeBytes(d, a + Marker(3, 50) + Marker(2, 0x3F) + b + Erased(300), kBasic, Opts(0));
  ASSERT_EQ(d.store.Count(), 2u);
  EXPECT_DOUBLE_EQ(d.store.Records()[1].Latitude, 11);

  Decoded h;
  const std::string ha = HoluxRecord(45000, 10, 20), hb = HoluxRecord(45000.1, 11, 21);
  DecodeBytes(h, ha + Marker(7, 0x106) + hb + Erased(300), kBasic, Opts(1));
  EXPECT_EQ(h.store.Count(), 2u);
}

TEST(LogDecoderSkipping, HoluxIdentificationTextAndWaypoint) {
  const std::string ident20 = "HOLUXGR241LOGGER    ";
  Bytes img;
  img.Raw(Marker(3, 50)).Raw(Marker(4, 0)).Raw(ident20);
  img.Raw(Bytes().U32(Secs(45000)).U16(2).F32(10).F32(20).F24(5).F32(1).EndHolux().b);
  img.Raw("HOLUX").Fill(0x20, 5).Raw("WAYPNT").Fill(0x20, 4);  // 20-byte waypoint text
  img.Raw(Bytes().U32(Secs(45000.01)).U16(2).F32(11).F32(21).F24(6).F32(2).EndHolux().b);
  img.Raw(Erased(200));
  Decoded d;
  DecodeBytes(d, img.b, kBasic, Opts(3));
  EXPECT_EQ(d.holuxTexts, std::vector<std::string>{"\"" + ident20 + "\""});
  ASSERT_EQ(d.store.Count(), 2u);
  EXPECT_EQ(d.store.Records()[0].Rcr, kAbsent16);
  EXPECT_EQ(d.store.Records()[1].Rcr, 0x8008);  // the button mark without an RCR field

  // Code 1: 16-byte waypoint text, RCR field present.
  Bytes w;
  w.Raw("HOLUX").Fill(0x20, 5).Raw("WAYPNT");
  w.Raw(Bytes().U32(Secs(45000)).U16(2).F32(10).F32(20).F24(5).F32(1).U16(1).EndHolux().b);
  Decoded d1;
  DecodeBytes(d1, w.b + Erased(100), kBasic | kMaskRcr, Opts(1));
  ASSERT_EQ(d1.store.Count(), 1u);
  EXPECT_EQ(d1.store.Records()[0].Rcr, 0x0009);
}

TEST(LogDecoderSkipping, HoluxToleratesMarkersDamagedByErasedFlash) {
  // A marker whose B tail reads as erased flash, then an erased gap, then a record.
  const std::string damaged = Bytes().Fill(0xAA, 7).U8(7).U32(0x106).Fill(0xFF, 4).b;
  Decoded d;
  DecodeBytes(d,
              HoluxRecord(45000, 10, 20) + damaged + Erased(40) + Marker(7, 0x106) +
                  HoluxRecord(45000.1, 11, 21) + Erased(200),
              kBasic, Opts(1));
  ASSERT_EQ(d.store.Count(), 2u);
  EXPECT_DOUBLE_EQ(d.store.Records()[1].Latitude, 11);

  // The standard layout accepts exact markers only: the damaged one is read as a record, fails,
  // and the record after it is found again.
  Decoded s;
  DecodeBytes(s, StdRecord(45000, 10, 20) + damaged + StdRecord(45000.1, 11, 21) + Erased(200),
              kBasic, Opts(0));
  ASSERT_EQ(s.store.Count(), 2u);
  EXPECT_DOUBLE_EQ(s.store.Records()[1].Latitude, 11);
}

TEST(LogDecoderSkipping, RecordCutShortByMarkerResyncs) {
  // The logger wrote the first half of a record, then a marker, then a whole record.
  const std::string cut = StdRecord(45000, 10, 20).substr(0, 12);
  Decoded d;
  DecodeBytes(
      d,
      StdRecord(44999, 9, 19) + cut + Marker(2, kBasic) + StdRecord(45000.1, 11, 21) + Erased(100),
      kBasic, Opts(0));
  ASSERT_EQ(d.store.Count(), 2u);
  EXPECT_DOUBLE_EQ(d.store.Records()[1].Latitude, 11);
}

TEST(LogDecoderSkipping, RecordsOutOfStepAreFoundAgainButALoneOneOnlyInRescue) {
  const std::string junk("\x01\x02\x03", 3);
  const std::string a = StdRecord(45000, 10, 20), b = StdRecord(45000.01, 11, 21);
  struct Case {
    const char* name;
    std::string image;
    size_t plain, rescue;
  };
  const Case cases[] = {
      // Three junk bytes put the records out of step with the failed "record" at the start.
      {"followed by erased flash", junk + a + Erased(64), 1, 1},
      {"followed by a record", junk + a + b + junk + junk, 2, 2},
      {"followed by a marker and a record", junk + a + Marker(3, 50) + b + junk + junk, 2, 2},
      // A record that passes its checks but is followed by junk may be junk itself: the normal
      // scan leaves it, rescue mode takes it.
      {"followed by junk", junk + a + junk + junk + junk + junk + junk, 0, 1},
  };
  for (const Case& c : cases) {
    for (bool rescue : {false, true}) {
      DecoderOptions o = Opts(0);
      o.rescueMode = rescue;
      Decoded d;
      DecodeBytes(d, c.image + std::string(40, '\x5A'), kBasic, o);
      EXPECT_EQ(d.store.Count(), rescue ? c.rescue : c.plain) << c.name << " rescue " << rescue;
    }
  }
}

TEST(LogDecoderSkipping, ZeroFillerOfALostBlockIsSkipped) {
  Decoded d;
  const std::string bytes =
      StdRecord(45000, 10, 20) + std::string(1024, '\0') + StdRecord(45000.1, 11, 21) + Erased(64);
  LogDecoder dec(d.store);
  dec.StartDownload(Opts(0), kRef);
  dec.SetSectorHeader(0xFFFF, kBasic);
  dec.DecodeSector(AsLogBytes(bytes));
  // 1024 zero bytes fail as a record, and the scan resynchronises after them.
  EXPECT_EQ(d.store.Count(), 2u);
}

// --- Limits, newest mark, sector header ---

TEST(LogDecoderSectors, CountsLimitTheScanAndHeaderMarksUnwrittenSectors) {
  std::string img;
  for (int i = 0; i < 5; ++i) img += StdRecord(45000 + i * 0.01, 10 + i, 20);
  img += Erased(100);
  Decoded bySector;
  DecodeBytes(bySector, img, kBasic, Opts(0), 3);
  EXPECT_EQ(bySector.store.Count(), 3u);

  RecordStore store;
  LogDecoder dec(store);
  DecoderOptions o = Opts(0);
  o.recordCount = 4;
  std::vector<std::pair<int32_t, int32_t>> progress;
  dec.OnProgress = [&](int32_t n, int32_t of) { progress.emplace_back(n, of); };
  dec.StartDownload(o, kRef);
  // Header: count 5, mask 0x3F, status, period, distance, speed, failed-sector bytes.
  Bytes h;
  h.U16(5).U32(kBasic).U16(0x106).U32(50).U32(0).U32(0);
  for (int i = 0; i < 32; ++i) h.U8(i == 3 ? 0x7F : 0xFF);
  h.Fill(0xFF, 460);
  const std::string sector = h.b + img + img;
  dec.ReadSectorHeader(AsLogBytes(sector));
  EXPECT_EQ(dec.SectorRecordCount(), 5);
  EXPECT_EQ(dec.SectorMask(), kBasic);
  EXPECT_EQ(dec.FailSectorBytes()[3], 0x7F);
  EXPECT_EQ(dec.FailSectorBytes()[0], 0xFF);
  dec.DecodeSector(AsLogBytes(sector).subspan(512));
  EXPECT_EQ(dec.DecodedRecords(), 4);  // the logger's record count ends it
  EXPECT_EQ(progress.back(), std::make_pair(4, 4));

  const std::string erased = Erased(512) + img;
  dec.ReadSectorHeader(AsLogBytes(erased));
  dec.DecodeSector(AsLogBytes(erased).subspan(512));
  EXPECT_EQ(dec.DecodedRecords(), 4);  // an unwritten sector yields nothing
  EXPECT_EQ(progress.size(), 2u);
}

TEST(LogDecoderSectors, NewestMarkAfterTheNewestRecordInRingOrder) {
  // A ring log: the newest records (day 45000.2x) come before the older ones in memory.
  std::string img = StdRecord(45000.20, 1, 1) + StdRecord(45000.21, 2, 2) +
                    StdRecord(45000.10, 3, 3) + StdRecord(45000.11, 4, 4) + Erased(64);
  Decoded d;
  DecodeBytes(d, img, kBasic, Opts(0));
  ASSERT_EQ(d.store.Count(), 4u);
  EXPECT_EQ(d.store.NewestIndex(), 2u);  // writers start with the record after the newest
  EXPECT_NEAR(d.store.NewestTime(), 45000.21, 1e-6);

  Decoded plain;
  DecodeBytes(plain, StdRecord(45000.1, 1, 1) + StdRecord(45000.2, 2, 2) + Erased(64), kBasic,
              Opts(0));
  EXPECT_EQ(plain.store.NewestIndex(), 0u);  // at the end: reset to plain order
}

// --- The virtual logger's flash ---

TEST(LogDecoderFlash, DecodesTheVirtualLoggersImageRecordForRecord) {
  // Every field of the table, satellites and milliseconds included.
  const uint32_t mask =
      FieldsWhere([](const LogFieldRow& f) { return f.field != LogField::FixOnly; });
  for (int code : {0, 1, 2, 3, 4, 5}) {
    sim::LogConfig cfg;
    cfg.flashBytes = 4 * 0x10000;
    cfg.formatCode = code;
    cfg.bitmask = mask;
    sim::FlashLog flash(cfg);
    sim::SyntheticTrack track(1700000000000LL, 35.68, 139.76, 7);
    for (int i = 0; i < 900; ++i) {
      const sim::Fix f = track.At(1700000000000LL + i * 1250LL);
      if (i % 97 == 5) {
        flash.AppendWaypoint(f);
      } else {
        flash.Append(f, 1);
      }
      if (i == 400) flash.SetPeriodTenths(10);
    }
    const auto& truth = flash.Logged();
    ASSERT_GT(truth.size(), 800u);

    RecordStore store;
    LogDecoder dec(store);
    DecoderOptions o = Opts(code);
    o.recordCount = static_cast<int32_t>(flash.RecordCount());
    o.loggerFormat = mask;
    dec.StartDownload(o, kRef);
    const std::string image = flash.Image();
    dec.DecodeImage(AsLogBytes(image));
    dec.FinishDownload();

    std::vector<size_t> fixes;  // store indexes of the fix records
    for (size_t i = 0; i < store.Count(); ++i)
      if (store.Records()[i].Kind == kKindFix || store.Records()[i].Kind == kKindFixWithSats)
        fixes.push_back(i);
    ASSERT_EQ(fixes.size(), truth.size()) << "code " << code;
    for (size_t i = 0; i < truth.size(); ++i) {
      const sim::LoggedRecord& t = truth[i];
      const LogRecord& r = store.Records()[fixes[i]];
      SCOPED_TRACE("code " + std::to_string(code) + " record " + std::to_string(i));
      EXPECT_NEAR(r.Time, 25569.0 + t.fix.utcMs / 86400000.0, 1e-9);
      EXPECT_DOUBLE_EQ(r.Latitude, t.fix.latitude);
      EXPECT_DOUBLE_EQ(r.Longitude, t.fix.longitude);
      EXPECT_DOUBLE_EQ(r.Height, t.fix.heightM);
      EXPECT_NEAR(r.Speed, t.fix.speedKmh, 1e-9);
      EXPECT_FLOAT_EQ(r.Heading, static_cast<float>(t.fix.headingDeg));
      EXPECT_EQ(r.Valid, t.valid);
      EXPECT_EQ(r.Rcr, t.rcr);
      EXPECT_EQ(r.Pdop, std::lround(t.fix.pdop * 100));
      EXPECT_EQ(r.SatsInView, t.satsInView);
      EXPECT_EQ(r.SatsUsed, t.satsUsed);
      ASSERT_EQ(r.SatCount, t.fix.satellites.size());
      EXPECT_NEAR(r.Distance, t.distanceM, 1e-9);
      // The satellite entries follow their fix record in the store.
      for (size_t k = 0; k < t.fix.satellites.size(); ++k) {
        const LogRecord& e = store.Records()[fixes[i] + 1 + k];
        const sim::SimSatellite& s = t.fix.satellites[k];
        EXPECT_EQ(e.Sid, s.prn + (s.used ? 0x100 : 0));
        EXPECT_EQ(e.Elevation, s.elevation);
        EXPECT_EQ(e.Azimuth, s.azimuth);
        EXPECT_EQ(e.Snr, s.snr);
      }
    }
  }
}

// --- Real logger dumps against the gpsbabel references ---

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Days since 1899-12-30 of "YYYY-MM-DDThh:mm:ss(.fff)Z".
double IsoDays(const std::string& s) {
  int y = std::stoi(s.substr(0, 4)), mo = std::stoi(s.substr(5, 2)), d = std::stoi(s.substr(8, 2));
  const double secs = std::stoi(s.substr(11, 2)) * 3600.0 + std::stoi(s.substr(14, 2)) * 60.0 +
                      std::stod(s.substr(17, s.size() - 18));
  // Days from civil (proleptic Gregorian).
  y -= mo <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 25569.0 + secs / 86400.0;
}

struct RefPoint {
  double lat = 0, lon = 0, time = 0;
  std::optional<double> ele, speedMs;
};

std::vector<RefPoint> ReadGpxTrack(const std::filesystem::path& p) {
  const std::string text = ReadFile(p);
  std::vector<RefPoint> pts;
  static const std::regex kPt(R"re(<trkpt lat="([-0-9.]+)" lon="([-0-9.]+)">([\s\S]*?)</trkpt>)re");
  static const std::regex kEle("<ele>([-0-9.]+)</ele>"), kTime("<time>([^<]+)</time>"),
      kSpeed("<speed>([-0-9.]+)</speed>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPt); it != std::sregex_iterator();
       ++it) {
    RefPoint r;
    r.lat = std::stod((*it)[1]);
    r.lon = std::stod((*it)[2]);
    const std::string body = (*it)[3];
    std::smatch m;
    if (std::regex_search(body, m, kEle)) r.ele = std::stod(m[1]);
    if (std::regex_search(body, m, kTime)) r.time = IsoDays(m[1]);
    if (std::regex_search(body, m, kSpeed)) r.speedMs = std::stod(m[1]);
    pts.push_back(r);
  }
  return pts;
}

// Decodes a flash dump sector by sector as the download hands it over.
std::vector<LogRecord> DecodeDump(const std::string& bytes, int code, uint32_t mask,
                                  RecordStore& store) {
  LogDecoder dec(store);
  DecoderOptions o = Opts(code);
  o.loggerFormat = mask;
  dec.StartDownload(o, kRef);
  dec.DecodeImage(AsLogBytes(bytes));
  dec.FinishDownload();
  std::vector<LogRecord> fixes;
  for (const LogRecord& r : store.Records())
    if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) fixes.push_back(r);
  return fixes;
}

TEST(LogDecoderRealData, AgreesWithGpsbabelOnEveryDump) {
  const auto dir = test::TestDataDir() / "mtk";
  if (!std::filesystem::exists(dir / "mtk_logger.bin")) GTEST_SKIP() << "no logger dumps";
  struct Case {
    const char* bin;
    const char* gpx;
    int code;
    uint32_t mask;  // the logger's current mask
  };
  const Case cases[] = {
      {"mtk_logger.bin", "mtk_logger.gpx", 0, 0x000E107F},
      {"iBlue747_allfields.bin", "iBlue747_allfields.mtk.gpx", 0, 0x800FFFFF},
      {"mtk_logger_m241.bin", "mtk_logger_m241.gpx", 1, 0x80021EBF},
      {"raw.bin", "raw.m241.gpx", 1, 0x800A147F},
      {"mtk_logger_m241_multiple_tracks.bin", "mtk_logger_m241_multiple_tracks.gpx", 3, 0x8800003D},
      {"mtk_logger_gp245.bin", "mtk_logger_gp245.gpx", 4, 0x8800003D},
      // At 0x1100 a type-4 marker is followed by a "HOLUXGR245WAYPNT" text: a waypoint, not the
      // logger's identification (the point of 2009-02-26 21:01:12, the reference's third).
      {"HoluxGPSport.bin", "HoluxGPSport.m241.gpx", 4, 0x8800003D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    RecordStore store;
    const std::vector<LogRecord> fixes = DecodeDump(ReadFile(dir / c.bin), c.code, c.mask, store);
    const std::vector<RefPoint> ref = ReadGpxTrack(dir / "reference" / c.gpx);
    ASSERT_FALSE(ref.empty());
    ASSERT_EQ(fixes.size(), ref.size());
    // Button points (RCR "B", or a Holux WAYPNT text) are the reference's waypoints.
    const std::string gpx = ReadFile(dir / "reference" / c.gpx);
    size_t wpts = 0;
    for (size_t p = gpx.find("<wpt "); p != std::string::npos; p = gpx.find("<wpt ", p + 1)) ++wpts;
    size_t buttons = 0;
    for (const LogRecord& r : fixes) buttons += (r.Rcr & 0x0008) ? 1 : 0;
    EXPECT_EQ(buttons, wpts);
    for (size_t i = 0; i < ref.size(); ++i) {
      SCOPED_TRACE(i);
      const LogRecord& r = fixes[i];
      EXPECT_NEAR(r.Latitude, ref[i].lat, 6e-10);
      EXPECT_NEAR(r.Longitude, ref[i].lon, 6e-10);
      EXPECT_NEAR(r.Time, ref[i].time, 0.0006 / 86400);
      if (ref[i].ele) {
        EXPECT_NEAR(r.Height, *ref[i].ele, 0.001);
      }
      if (ref[i].speedMs) {
        // The reference turns km/h into m/s in single precision (up to two float steps off
        // the exact quotient, e.g. 4.87165239 m/s written as 4.871653) and prints 6 decimals.
        const double v = r.Speed / 3.6;
        EXPECT_NEAR(v, *ref[i].speedMs, 5e-7 + std::fabs(v) * 2.4e-7);
      }
    }
  }
}

TEST(LogDecoderRealData, IndependentValuesOfTheSecondTrackPoint) {
  const auto dir = test::TestDataDir() / "mtk";
  if (!std::filesystem::exists(dir / "iBlue747_allfields.bin")) GTEST_SKIP() << "no dumps";
  {
    RecordStore store;
    const auto fixes = DecodeDump(ReadFile(dir / "iBlue747_allfields.bin"), 0, 0x800FFFFF, store);
    ASSERT_GE(fixes.size(), 2u);
    const LogRecord& r = fixes[1];
    EXPECT_NEAR(r.Time, 25569.0 + 1217076501.5 / 86400, 1e-9);
    EXPECT_DOUBLE_EQ(r.Latitude, 48.939801305310034);
    EXPECT_DOUBLE_EQ(r.Longitude, 2.208577351858054);
    EXPECT_FLOAT_EQ(r.Heading, 230.70735f);
    EXPECT_FLOAT_EQ(static_cast<float>(r.Speed), 0.20044835f);
    EXPECT_EQ(r.Pdop, 447);
    EXPECT_EQ(r.Hdop, 199);
    EXPECT_EQ(r.Vdop, 401);
    EXPECT_EQ(r.SatsUsed, 6);
    EXPECT_EQ(r.SatsInView, 9);
    EXPECT_EQ(r.Rcr, 1);
    EXPECT_EQ(r.Valid, 2);
    EXPECT_EQ(r.SatCount, 9);
  }
  {
    RecordStore store;
    const auto fixes = DecodeDump(ReadFile(dir / "HoluxGPSport.bin"), 4, 0x8800003D, store);
    ASSERT_GE(fixes.size(), 2u);
    const LogRecord& r = fixes[1];
    EXPECT_NEAR(r.Time, 25569.0 + 1235679127.0 / 86400, 1e-9);
    EXPECT_DOUBLE_EQ(r.Latitude, 33.87514877319336);
    EXPECT_DOUBLE_EQ(r.Longitude, -117.91815948486328);
    EXPECT_FLOAT_EQ(static_cast<float>(r.Speed), 1.6559999f);
  }
}

// The M-1000C dumps hold neither time nor position, so no record passes the checks; their
// layout (speed first as cm/s, then a 24-bit float height, a checksum byte alone) is checked
// with the readers and the record length on the records after the two setting markers.
TEST(LogDecoderRealData, HoluxM1000CRecordLayout) {
  const auto dir = test::TestDataDir() / "mtk";
  if (!std::filesystem::exists(dir / "HoluxM1000C-alt_spd.bin")) GTEST_SKIP() << "no dumps";
  struct Case {
    const char* bin;
    uint32_t mask;
    int record;  // 1-based
    std::optional<double> height, speed;
  };
  const Case cases[] = {
      {"HoluxM1000C-alt.bin", 0x80000010, 6, 299.828125, std::nullopt},
      {"HoluxM1000C-spd.bin", 0x80000020, 9, std::nullopt, 0.036},
      {"HoluxM1000C-alt_spd.bin", 0x80000030, 8, 300.1875, 23 * 0.036},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bin);
    const std::string hex = ToHex(ReadFile(dir / c.bin));
    const int len = LogDecoder::RecordLength(c.mask, 2);
    // Records start after the header and a type 7 marker.
    size_t pos = 1024 + 32 + 2 * static_cast<size_t>(len) * static_cast<size_t>(c.record - 1);
    const size_t start = pos;
    if (c.speed) {
      EXPECT_NEAR(LogDecoder::ReadS32(hex, pos) * 0.036, *c.speed, 1e-12);
    }
    if (c.height) {
      EXPECT_DOUBLE_EQ(LogDecoder::ReadF24(hex, pos), *c.height);
    }
    // The checksum byte closes the record.
    uint8_t x = 0;
    for (size_t p = start; p < pos; p += 2)
      x ^= static_cast<uint8_t>(std::stoi(hex.substr(p, 2), nullptr, 16));
    EXPECT_EQ(std::stoi(hex.substr(pos, 2), nullptr, 16), x);
    EXPECT_EQ(pos + 2 - start, 2u * static_cast<size_t>(len));
  }
}

// --- Resynchronisation, on the virtual logger's flash ---

// Each record layout with a content its loggers use.
struct SimLayout {
  int code;
  uint32_t mask;
};
const SimLayout kSimLayouts[] = {{0, 0x0002003F}, {1, 0x8000001D}, {2, 0x8000003D},
                                 {3, 0x8000003D}, {4, 0x8800003D}, {5, 0x8000003D}};

// The virtual logger's flash after `records` fixes (one every 5 s) with a period marker half
// way, and what it wrote.
struct SimLog {
  std::string image;
  std::vector<sim::LoggedRecord> truth;
  int recordBytes = 0;
};
SimLog WriteSimLog(const SimLayout& layout, int records) {
  sim::LogConfig cfg;
  cfg.flashBytes = 2 * static_cast<int>(sim::kSectorBytes);
  cfg.formatCode = layout.code;
  cfg.bitmask = layout.mask;
  sim::FlashLog flash(cfg);
  const sim::SyntheticTrack track(1700000000000LL, 35.68, 139.76, 3);
  for (int i = 0; i < records; ++i) {
    flash.Append(track.At(1700000000000LL + i * 5000LL), 1);
    if (i == records / 2) flash.SetPeriodTenths(30);
  }
  return {flash.Image(), flash.Logged(),
          sim::FlashLog::BytesPerRecord(layout.mask, layout.code, 0)};
}

// The times of the records written outside the flash bytes [from, to).
std::vector<double> TimesOutside(const SimLog& log, size_t from, size_t to) {
  std::vector<double> times;
  for (const sim::LoggedRecord& r : log.truth) {
    const size_t end = r.address + static_cast<size_t>(log.recordBytes);
    if (end <= from || r.address >= to) times.push_back(25569.0 + r.fix.utcMs / 86400000.0);
  }
  return times;
}

// Decodes a flash image sector by sector as the download hands it over; `holes` are flash
// ranges that could not be read.
std::vector<double> DecodeSimImage(const std::string& bytes, const SimLayout& layout,
                                   std::vector<ByteRange> holes = {},
                                   std::vector<SectorShortfall>* shortfalls = nullptr,
                                   std::vector<ByteRange>* damage = nullptr) {
  RecordStore store;
  LogDecoder dec(store);
  DecoderOptions o = Opts(layout.code);
  o.loggerFormat = layout.mask;
  dec.StartDownload(o, kRef);
  dec.DecodeImage(AsLogBytes(bytes), holes);
  if (shortfalls) *shortfalls = dec.Shortfalls();
  if (damage) *damage = dec.Damage();
  std::vector<double> times;
  for (const LogRecord& r : store.Records())
    if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) times.push_back(r.Time);
  return times;
}

void ExpectTimes(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << i;
}

// The gap of a GPSport 245 dump ended 4 bytes into a record; the scan, left on the first byte
// that is not 0xFF, stepped one record length at a time out of step and lost the rest of the
// sector.
TEST(LogDecoderResync, ErasedGapEndingInsideARecordLosesOnlyThatRecord) {
  for (const SimLayout& layout : kSimLayouts) {
    const SimLog log = WriteSimLog(layout, 300);
    ASSERT_EQ(log.truth.size(), 300u);
    for (size_t into : {1, 2, 3, 4}) {
      SCOPED_TRACE("code " + std::to_string(layout.code) + ", " + std::to_string(into) +
                   " bytes into the record");
      const size_t from = log.truth[40].address, to = log.truth[120].address + into;
      std::string image = log.image;
      std::fill(image.begin() + static_cast<std::ptrdiff_t>(from),
                image.begin() + static_cast<std::ptrdiff_t>(to), '\xFF');
      ExpectTimes(DecodeSimImage(image, layout), TimesOutside(log, from, to));
    }
  }
}

TEST(LogDecoderResync, HolesInMidSectorLoseOnlyTheRecordsTheyTouch) {
  enum Fill { kZeros, kErased, kUnknown };
  for (const SimLayout& layout : kSimLayouts) {
    const SimLog log = WriteSimLog(layout, 300);
    // From 5 bytes into record 40 to 7 bytes into record 90.
    const size_t from = log.truth[40].address + 5, to = log.truth[90].address + 7;
    for (Fill fill : {kZeros, kErased, kUnknown}) {
      SCOPED_TRACE("code " + std::to_string(layout.code) + ", fill " + std::to_string(fill));
      std::string image = log.image;
      uint32_t seed = 99;
      for (size_t i = from; i < to; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image[i] = fill == kZeros ? '\0' : fill == kErased ? '\xFF' : static_cast<char>(seed >> 24);
      }
      // Unknown bytes are told to the decoder as a hole.
      std::vector<ByteRange> holes;
      if (fill == kUnknown) holes.push_back({from, to - from});
      ExpectTimes(DecodeSimImage(image, layout, holes), TimesOutside(log, from, to));
    }
  }
}

TEST(LogDecoderResync, RandomBytesAfterAValidHeaderGiveNoRecords) {
  for (const SimLayout& layout : kSimLayouts) {
    SCOPED_TRACE("code " + std::to_string(layout.code));
    std::string image = WriteSimLog(layout, 10).image.substr(0, sim::kSectorBytes);
    uint32_t seed = 2024u + static_cast<uint32_t>(layout.code);
    for (size_t i = sim::kSectorHeaderBytes; i < image.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      image[i] = static_cast<char>(seed >> 24);
    }
    EXPECT_TRUE(DecodeSimImage(image, layout).empty());
  }
}

TEST(LogDecoderResync, TruncatedImageNamesTheCountsAndWhereItEnds) {
  for (const SimLayout& layout : kSimLayouts) {
    SCOPED_TRACE("code " + std::to_string(layout.code));
    // More records than one sector holds: sector 0 is closed with its count.
    const int bytes = sim::FlashLog::BytesPerRecord(layout.mask, layout.code, 0);
    const SimLog log = WriteSimLog(layout, static_cast<int>(sim::kSectorBytes) * 5 / 4 / bytes);
    std::vector<SectorShortfall> shortfalls;
    DecodeSimImage(log.image, layout, {}, &shortfalls);
    EXPECT_TRUE(shortfalls.empty());  // a whole image: nothing to say

    const size_t cut = 26624;
    const auto announced = static_cast<int32_t>(static_cast<uint8_t>(log.image[0]) |
                                                static_cast<uint8_t>(log.image[1]) << 8);
    const std::vector<double> decoded =
        DecodeSimImage(log.image.substr(0, cut), layout, {}, &shortfalls);
    ExpectTimes(decoded, TimesOutside(log, cut, log.image.size()));
    ASSERT_EQ(shortfalls.size(), 1u);
    EXPECT_EQ(shortfalls[0].announced, announced);
    EXPECT_EQ(shortfalls[0].decoded, static_cast<int32_t>(decoded.size()));
    EXPECT_EQ(ShortfallText(shortfalls[0]),
              "The image ends 26,624 bytes into sector 0 (0x000000), "
              "whose header announces " +
                  GroupThousands(announced) + " records; " + GroupThousands(decoded.size()) +
                  " were decoded.");
  }
}

// Any bytes under any mask and variant: the decoder neither crashes nor accepts a record that
// breaks its checks.
TEST(LogDecoderRobustness, ArbitraryBytesNeverYieldImplausibleRecords) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 60; ++round) {
    const int code = round % 7;
    constexpr uint32_t kFields =
        FieldsWhere([](const LogFieldRow& f) { return f.field != LogField::FixOnly; });
    const uint32_t mask = (next() & kFields) | kMaskLatitude | kMaskLongitude;
    std::string bytes;
    // Mostly plausible pieces: markers, erased runs, HOLUX texts, random bytes.
    while (bytes.size() < 4000) {
      switch (next() % 5) {
        case 0:
          bytes += Marker(static_cast<uint8_t>(next() % 8), next());
          break;
        case 1:
          bytes += Erased(static_cast<int>(next() % 40));
          break;
        case 2:
          bytes += "HOLUX     WAYPNT    ";
          break;
        default:
          for (int i = 0; i < 37; ++i) bytes += static_cast<char>(next() & 0xFF);
      }
    }
    for (bool rescue : {false, true}) {
      DecoderOptions o = Opts(code);
      o.rescueMode = rescue;
      Decoded d;
      DecodeBytes(d, bytes, mask, o);
      for (const LogRecord& r : d.Fixes()) {
        EXPECT_LE(std::fabs(r.Latitude), 90.000001);
        EXPECT_LE(std::fabs(r.Longitude), 180.000001);
        EXPECT_GE(r.Time, 28543.0);
        EXPECT_LE(r.Time, kRef + 1.0 / 24);
      }
    }
  }
}

}  // namespace
}  // namespace quarnel
