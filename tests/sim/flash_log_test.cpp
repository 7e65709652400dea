// The virtual logger's flash writer: sector headers, records, markers, ring mode and failed
// sectors byte by byte, and whole logs read back by an independent decoder (gpsbabel).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/flash_log.h"
#include "lib/track.h"
#include "support/test_data.h"

namespace quarnel::sim {
namespace {

namespace fs = std::filesystem;

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
    out.push_back(' ');
  }
  return out;
}

uint32_t U32At(const std::string& image, uint32_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(image[at + i]);
  return v;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const fs::path kDumps = quarnel::test::TestDataDir() / "mtk";

// A real dump, or empty when the shared data is not beside the project.
std::string Dump(const char* name) {
  const fs::path p = kDumps / name;
  return fs::exists(p) ? ReadFile(p) : std::string();
}

// A fix with round values whose encodings are easy to write out by hand:
// UTC 1000000000 s = 0x3B9ACA00, latitude 1.5 (f64 3FF8000000000000, f32 3FC00000),
// longitude -2.25 (f64 C002000000000000, f32 C0100000), height 100 m (f32 42C80000),
// speed 36 km/h (f32 42100000; 1000 cm/s = 0x3E8).
Fix RoundFix() {
  Fix f;
  f.utcMs = 1000000000LL * 1000 + 500;
  f.latitude = 1.5;
  f.longitude = -2.25;
  f.heightM = 100.0;
  f.speedKmh = 36.0;
  f.fixQuality = 1;
  return f;
}

// ---- synthetic track --------------------------------------------------------------------

// The track is deterministic, moves as fast as it says, heads where it goes, and shows 8 to
// 12 satellites with a few not used.
TEST(SyntheticTrack, SmoothConsistentAndDeterministic) {
  const int64_t t0 = 1700000000000LL;
  SyntheticTrack track(t0, 48.0, 2.0, 5), again(t0, 48.0, 2.0, 5), other(t0, 48.0, 2.0, 6);
  EXPECT_EQ(track.At(t0 + 123456).latitude, again.At(t0 + 123456).latitude);
  EXPECT_NE(track.At(t0 + 123456).latitude, other.At(t0 + 123456).latitude);
  bool someUnused = false;
  double minSpeed = 1e9, maxSpeed = 0, minHeight = 1e9, maxHeight = -1e9;
  for (int i = 0; i < 7200; i += 7) {
    const Fix a = track.At(t0 + 1000LL * i), b = track.At(t0 + 1000LL * i + 1000);
    SCOPED_TRACE(i);
    const double metres = track.DistanceBetween(a, b);
    EXPECT_NEAR(metres, (a.speedKmh + b.speedKmh) / 2 / 3.6, 0.05 + 0.02 * metres);
    if (metres > 1.0) {
      // Heading of the step, from the north and east components.
      const double north = (b.latitude - a.latitude) * 111195.0;
      const double east = (b.longitude - a.longitude) * 111195.0 * std::cos(48.0 * M_PI / 180);
      double step = std::atan2(east, north) * 180 / M_PI;
      if (step < 0) step += 360;
      const double diff = std::remainder(step - a.headingDeg, 360.0);
      EXPECT_LT(std::abs(diff), 15.0);
    }
    EXPECT_GE(a.satellites.size(), 8u);
    EXPECT_LE(a.satellites.size(), 12u);
    for (const auto& sat : a.satellites) {
      EXPECT_GE(sat.snr, 20);
      EXPECT_LE(sat.snr, 45);
      EXPECT_GE(sat.elevation, 0);
      EXPECT_LE(sat.elevation, 90);
      someUnused |= !sat.used;
    }
    EXPECT_GT(a.hdop, 0);
    minSpeed = std::min(minSpeed, a.speedKmh);
    maxSpeed = std::max(maxSpeed, a.speedKmh);
    minHeight = std::min(minHeight, a.heightM);
    maxHeight = std::max(maxHeight, a.heightM);
  }
  EXPECT_TRUE(someUnused);
  EXPECT_LT(minSpeed, 10.0);  // walking pace at times
  EXPECT_GT(maxSpeed, 25.0);  // driving at others
  EXPECT_GT(maxHeight - minHeight, 10.0);
  // Before the start the track stands at its start point.
  EXPECT_EQ(track.At(t0 - 5000).latitude, track.At(t0).latitude);
  EXPECT_EQ(track.At(t0 - 5000).speedKmh, 0.0);
}

// ---- sector header ----------------------------------------------------------------------

// The header of the first sector with the settings of the i-Blue 747 dump (mask 0x000E107F,
// 5 s, 100 m, stop when full), written out by hand, and compared with that dump as well.
TEST(FlashLogHeader, FreshSectorMatchesHandBytesAndRealDump) {
  LogConfig cfg;
  cfg.bitmask = 0x000E107F;
  cfg.periodTenths = 50;
  cfg.distanceTenths = 1000;
  FlashLog log(cfg);
  SyntheticTrack track(1700000000000LL, 35.0, 139.0, 1);
  ASSERT_TRUE(log.Append(track.At(1700000000000LL)));

  std::string expected = Bytes({0xFF, 0xFF,                // count: sector open
                                0x7F, 0x10, 0x0E, 0x00,    // bitmask
                                0x04, 0x01,                // status: stop when full
                                0x32, 0x00, 0x00, 0x00,    // period 50 tenths
                                0xE8, 0x03, 0x00, 0x00,    // distance 1000 tenths
                                0x00, 0x00, 0x00, 0x00});  // speed 0
  expected += std::string(32, '\xFF');                     // no failed sector
  expected += std::string(0x1FA - 52, '\xFF');
  expected += Bytes({'*', 0xFF, 0xBB, 0xBB, 0xBB, 0xBB});
  ASSERT_EQ(expected.size(), 512u);
  EXPECT_EQ(Hex(log.Read(0, 512)), Hex(expected));
  // Then the logging-started marker (status 0x0106), as in the real dump.
  EXPECT_EQ(Hex(log.Read(0x200, 16)), Hex(Bytes({0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x07,
                                                 0x06, 0x01, 0x00, 0x00, 0xBB, 0xBB, 0xBB, 0xBB})));

  const std::string dump = Dump("mtk_logger.bin");
  if (dump.empty()) GTEST_SKIP() << "real dumps not found";
  ASSERT_GE(dump.size(), 0x210u);
  EXPECT_EQ(Hex(log.Read(0, 0x210)), Hex(dump.substr(0, 0x210)));
}

// A Holux GR-245 class logger (overwrite, 5 s): header with the cleared byte 52, then the period
// and distance markers with the identification text, as the GPSport 245 dump has them. Byte
// 0x1FB of real headers varies between dumps in a way that is not understood; it is not compared.
TEST(FlashLogHeader, HoluxStartMatchesRealDump) {
  LogConfig cfg;
  cfg.formatCode = 5;
  cfg.bitmask = 0x8800003D;
  cfg.periodTenths = 50;
  cfg.overwrite = true;
  FlashLog log(cfg);
  SyntheticTrack track(1700000000000LL, 35.0, 139.0, 1);
  ASSERT_TRUE(log.Append(track.At(1700000000000LL)));

  const std::string dump = Dump("mtk_logger_gp245.bin");
  if (dump.empty()) GTEST_SKIP() << "real dumps not found";
  ASSERT_GE(dump.size(), 0x244u);
  std::string mine = log.Read(0, 0x1FA), theirs = dump.substr(0, 0x1FA);
  EXPECT_EQ(Hex(mine), Hex(theirs));
  EXPECT_EQ(Hex(log.Read(0x1FC, 4)), Hex(dump.substr(0x1FC, 4)));
  // The dump starts with a recording-method marker the writer only gives on a change; from
  // the period marker on the two agree up to the first record.
  EXPECT_EQ(Hex(log.Read(0x200, 0x34)), Hex(dump.substr(0x210, 0x34)));
  // The logging marker follows the first record (20 bytes), status 0x0102.
  EXPECT_EQ(Hex(log.Read(0x234 + 20, 16)), Hex(dump.substr(0x244 + 20, 16)));
}

TEST(FlashLogHeader, ClosedSectorGetsItsCountAndNothingStraddles) {
  LogConfig cfg;
  cfg.flashBytes = 4 * kSectorBytes;
  cfg.bitmask = 0x0002003F;  // 34-byte records
  FlashLog log(cfg);
  SyntheticTrack track(1700000000000LL, 35.0, 139.0, 2);
  int i = 0;
  while (log.RecordPointer() < kSectorBytes + kSectorHeaderBytes + 100)
    ASSERT_TRUE(log.Append(track.At(1700000000000LL + 1000LL * i++)));

  // Sector 0: start marker at 0x200, then records of 34 bytes from 0x210. 1912 of them would
  // end exactly at the sector end; a record must end before it, so 1911 records end at 0xFFDE
  // and one record's room stays erased (as in the real multi-sector Holux dump).
  const std::string& img = log.Image();
  EXPECT_EQ(Hex(img.substr(0, 2)), Hex(Bytes({1911 & 0xFF, 1911 >> 8})));
  EXPECT_EQ(img[0xFFDC], '*');
  EXPECT_EQ(Hex(img.substr(0xFFDE, 34)), Hex(std::string(34, '\xFF')));
  // Sector 1 is open: count 0xFFFF, status now with logging on, first record right at 0x200.
  EXPECT_EQ(Hex(img.substr(kSectorBytes, 8)),
            Hex(Bytes({0xFF, 0xFF, 0x3F, 0x00, 0x02, 0x00, 0x06, 0x01})));
  EXPECT_EQ(log.Logged()[1911].address, kSectorBytes + kSectorHeaderBytes);
  EXPECT_EQ(log.RecordCount(), static_cast<uint32_t>(i));
}

// ---- records ----------------------------------------------------------------------------

struct RecordCase {
  const char* name;
  int formatCode;
  uint32_t bitmask;
  double heightM;
  std::string bytes;
};

TEST(FlashLogRecord, KnownFixByteByByte) {
  // Checksums are the XOR of the record bytes, worked out by hand:
  // UTC 00^CA^9A^3B = 6B; VALID ^02 = 69; standard: ^F8^3F = AE, ^02^C0 = 6C, ^C8^42 = E6,
  // ^10^42 = B4. Holux: ^C0^3F = 96, ^10^C0 = 46, speed ^E8^03 = AD, height ^C8^42 = 27.
  const std::vector<RecordCase> cases = {
      {"standard f64 positions, f32 height and speed, star", 0, 0x3F, 100.0,
       Bytes({0x00, 0xCA, 0x9A, 0x3B, 0x02, 0x00, 0,    0,    0,   0,    0,
              0,    0xF8, 0x3F, 0,    0,    0,    0,    0,    0,   0x02, 0xC0,
              0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x10, 0x42, '*', 0xB4})},
      {"Holux 1: f32 positions, 24-bit height, f32 speed", 1, 0x3F, 100.0,
       Bytes({0x00, 0xCA,
              0x9A, 0x3B,
              0x02, 0x00,
              0x00, 0x00,
              0xC0, 0x3F,
              0x00, 0x00,
              0x10, 0xC0,
              0x00, 0xC8,
              0x42, 0x00,
              0x00, 0x10,
              0x42, 0x6B ^ 0x02 ^ 0xC0 ^ 0x3F ^ 0x10 ^ 0xC0 ^ 0xC8 ^ 0x42 ^ 0x10 ^ 0x42})},
      {"Holux 2: speed first as cm/s", 2, 0x3F, 100.0,
       Bytes({0x00, 0xCA, 0x9A, 0x3B, 0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00,
              0x00, 0x10, 0xC0, 0xE8, 0x03, 0x00, 0x00, 0x00, 0xC8, 0x42, 0x27})},
      // 100.1 as f32 is 42C83333: the 24-bit height drops the low 33, code 4 keeps it.
      {"Holux 3: 24-bit height drops the lowest byte", 3, 0x1D, 100.1,
       Bytes({0x00, 0xCA, 0x9A, 0x3B, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x10, 0xC0, 0x33, 0xC8,
              0x42, 0x6B ^ 0xC0 ^ 0x3F ^ 0x10 ^ 0xC0 ^ 0x33 ^ 0xC8 ^ 0x42})},
      {"Holux 4: 24-bit cm/s speed first, full f32 height", 4, 0x3F, 100.1,
       Bytes({0x00, 0xCA, 0x9A, 0x3B, 0x02, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00,
              0x00, 0x10, 0xC0, 0xE8, 0x03, 0x00, 0x33, 0x33, 0xC8, 0x42, 0x27})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogConfig cfg;
    cfg.formatCode = c.formatCode;
    cfg.bitmask = c.bitmask;
    FlashLog log(cfg);
    Fix f = RoundFix();
    f.heightM = c.heightM;
    ASSERT_TRUE(log.Append(f));
    const LoggedRecord& r = log.Logged().at(0);
    EXPECT_EQ(Hex(log.Read(r.address, static_cast<uint32_t>(c.bytes.size()))), Hex(c.bytes));
    EXPECT_EQ(static_cast<int>(c.bytes.size()),
              FlashLog::BytesPerRecord(c.bitmask, c.formatCode, 0));
    // Ground truth holds the values as stored: whole seconds without the MILLISECOND field.
    EXPECT_EQ(r.fix.utcMs, 1000000000LL * 1000);
    if (c.formatCode == 3) {
      EXPECT_EQ(r.fix.heightM, 100.099609375);  // 42C83300
    }
  }
}

TEST(FlashLogRecord, SatellitesMillisecondsAndDistance) {
  LogConfig cfg;
  cfg.bitmask = 0x001FF000 | 0x01;  // UTC, NSAT, SID, ELE, AZI, SNR, RCR, MS, DISTANCE
  FlashLog log(cfg);
  Fix f = RoundFix();
  f.satellites = {{7, true, 45, 270, 38}, {30, false, -2, 15, 0}};
  ASSERT_TRUE(log.Append(f, 4));
  const uint32_t a = log.Logged().at(0).address;
  std::string expected = Bytes({0x00, 0xCA, 0x9A, 0x3B,              // UTC
                                0x02, 0x01,                          // 2 in view, 1 used
                                0x07, 0x01, 0x02, 0x00,              // SID 7, used, 2 entries
                                0x2D, 0x00, 0x0E, 0x01, 0x26, 0x00,  // 45, 270, 38
                                0x1E, 0x00, 0x02, 0x00,              // SID 30, not used
                                0xFE, 0xFF, 0x0F, 0x00, 0x00, 0x00,  // -2, 15, 0
                                0x04, 0x00,                          // RCR distance
                                0xF4, 0x01,                          // 500 ms
                                0,    0,    0,    0,    0,    0,    0, 0});  // first record: 0 m
  uint8_t x = 0;
  for (char c : expected) x ^= static_cast<uint8_t>(c);
  expected += '*';
  expected += static_cast<char>(x);
  EXPECT_EQ(Hex(log.Read(a, static_cast<uint32_t>(expected.size()))), Hex(expected));
  EXPECT_EQ(static_cast<int>(expected.size()), FlashLog::BytesPerRecord(cfg.bitmask, 0, 2));
  EXPECT_EQ(log.Logged()[0].fix.utcMs, 1000000000500LL);

  // The second record carries the distance from the first: 0.001 degree of latitude.
  Fix g = f;
  g.latitude += 0.001;
  ASSERT_TRUE(log.Append(g));
  EXPECT_NEAR(log.Logged()[1].distanceM, 111.19, 0.01);
}

// Record sizes, including the real all-fields dump (9 satellites: 152 bytes between the first
// two records at 0x240 and 0x2D8).
TEST(FlashLogRecord, BytesPerRecordTable) {
  struct Row {
    uint32_t mask;
    int code;
    int sats;
    int bytes;
  } rows[] = {
      {0x0000003F, 0, 1, 32}, {0x0000003F, 6, 1, 32}, {0x0000003F, 1, 1, 22},
      {0x0000003F, 2, 1, 22}, {0x0000003F, 3, 1, 22}, {0x0000003D, 4, 1, 20},
      {0x0000003D, 5, 1, 20}, {0x0002003F, 0, 0, 34}, {0x800FFFFF, 0, 9, 152},
      {0x00002000, 0, 0, 6},  {0x00002000, 0, 3, 14}, {0x0001E000, 0, 3, 32},
      {0x80000020, 2, 0, 5},  {0x80000010, 2, 0, 4},  {0x00000000, 0, 0, 2},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(FlashLog::BytesPerRecord(r.mask, r.code, r.sats), r.bytes)
        << std::hex << r.mask << " code " << r.code << " sats " << r.sats;
  }
  const std::string dump = Dump("iBlue747_allfields.bin");
  if (dump.empty()) GTEST_SKIP() << "real dumps not found";
  ASSERT_GE(dump.size(), 0x2D8u + 4);
  EXPECT_EQ(U32At(dump, 0x2D8), U32At(dump, 0x240) + 1);  // consecutive seconds
}

TEST(FlashLogRecord, FixOnlySkipsRecordsWithoutFix) {
  LogConfig cfg;
  cfg.bitmask = 0x8000003F;
  FlashLog log(cfg);
  Fix f = RoundFix();
  f.fixQuality = 0;
  EXPECT_TRUE(log.Append(f));
  EXPECT_EQ(log.RecordCount(), 0u);
  f.fixQuality = 2;
  EXPECT_TRUE(log.Append(f));
  ASSERT_EQ(log.RecordCount(), 1u);
  EXPECT_EQ(log.Logged()[0].valid, 4);  // DGPS
}

// The ground-truth CSV: every field of the record, empty where the bitmask has no field.
TEST(FlashLogRecord, PointsCsvLine) {
  LogConfig cfg;
  cfg.bitmask = 0x0000003F;
  FlashLog log(cfg);
  ASSERT_TRUE(log.Append(RoundFix()));
  std::ostringstream out;
  log.WritePointsCsv(out);
  const std::string csv = out.str();
  const std::string header = csv.substr(0, csv.find('\n'));
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 19);
  EXPECT_EQ(csv.substr(header.size() + 1),
            "0x000210,1000000000000,0x0000003F,2,1.5,-2.25,100,36,,,,,,,,,,,,0\n");
}

// ---- markers and Holux texts ------------------------------------------------------------

TEST(FlashLogMarker, EachSettingChangeWritesItsMarker) {
  struct Row {
    const char* name;
    void (*change)(FlashLog&);
    int type;
    uint32_t value;
  } rows[] = {
      {"bitmask", [](FlashLog& l) { l.SetBitmask(0x0004003F); }, 2, 0x0004003F},
      {"period", [](FlashLog& l) { l.SetPeriodTenths(10); }, 3, 10},
      {"distance", [](FlashLog& l) { l.SetDistanceTenths(500); }, 4, 500},
      {"speed", [](FlashLog& l) { l.SetSpeedTenths(100); }, 5, 100},
      {"overwrite on", [](FlashLog& l) { l.SetOverwrite(true); }, 6, 0x0100},
      {"logging off", [](FlashLog& l) { l.SetLogging(false); }, 7, 0x0104},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FlashLog log(LogConfig{});
    ASSERT_TRUE(log.Append(RoundFix()));
    const uint32_t at = log.RecordPointer();
    r.change(log);
    std::string expected = std::string(7, '\xAA');
    expected += static_cast<char>(r.type);
    for (int i = 0; i < 4; ++i) expected += static_cast<char>((r.value >> (8 * i)) & 0xFF);
    expected += std::string(4, '\xBB');
    EXPECT_EQ(Hex(log.Read(at, 16)), Hex(expected));
    EXPECT_EQ(log.RecordPointer(), at + 16);
    const uint32_t after = log.RecordPointer();
    r.change(log);  // the same value again writes nothing
    EXPECT_EQ(log.RecordPointer(), after);
  }
}

TEST(FlashLogMarker, LoggingRestartAndHoluxWaypoint) {
  LogConfig cfg;
  cfg.formatCode = 1;
  cfg.bitmask = 0x0002003F;
  FlashLog log(cfg);
  ASSERT_TRUE(log.Append(RoundFix()));
  log.SetLogging(false);
  EXPECT_EQ(log.StatusWord(), 0x0104);
  log.SetLogging(true);
  EXPECT_EQ(log.StatusWord(), 0x0106);
  const uint32_t restart = log.RecordPointer();
  ASSERT_TRUE(log.AppendWaypoint(RoundFix()));
  // A new log session: period and distance markers, the identification text, the waypoint
  // text, the record with RCR T+B, then the logging marker.
  const std::string img = log.Read(restart, 96);
  EXPECT_EQ(img[7], 3);
  EXPECT_EQ(img[16 + 7], 4);
  EXPECT_EQ(img.substr(32, 16), "HOLUXGR241LOGGER");
  EXPECT_EQ(img.substr(48, 16), "HOLUXGR241WAYPNT");
  const LoggedRecord& r = log.Logged().at(1);
  EXPECT_EQ(r.address, restart + 64);
  EXPECT_TRUE(r.waypoint);
  EXPECT_EQ(r.rcr, 9);
  EXPECT_EQ(img[64 + 21], 9);  // RCR low byte after 4+2+4+4+3+4 bytes
  EXPECT_EQ(img.substr(64 + 24, 8), std::string(7, '\xAA') + "\x07");
}

// ---- ring mode and failed sectors -------------------------------------------------------

TEST(FlashLogRing, WrapsToFirstSectorAndDropsItsRecords) {
  LogConfig cfg;
  cfg.flashBytes = 3 * kSectorBytes;
  cfg.bitmask = 0x0002003F;  // 34 bytes, 1911 records in the first sector, 1912 in later ones
  cfg.overwrite = true;
  FlashLog log(cfg);
  SyntheticTrack track(1700000000000LL, 35.0, 139.0, 3);
  const int total = 1911 + 1912 + 1912 + 100;
  for (int i = 0; i < total; ++i) ASSERT_TRUE(log.Append(track.At(1700000000000LL + 1000LL * i)));
  EXPECT_FALSE(log.Full());

  const std::string& img = log.Image();
  // Sector 0 was erased and started again: open header, 100 records from 0x200 on.
  EXPECT_EQ(Hex(img.substr(0, 2)), "FF FF ");
  EXPECT_EQ(log.RecordPointer(), 0x200u + 100 * 34);
  EXPECT_EQ(img.substr(log.RecordPointer(), 20), std::string(20, '\xFF'));
  // Sectors 1 and 2 are closed with their counts.
  EXPECT_EQ(Hex(img.substr(kSectorBytes, 2)), Hex(Bytes({1912 & 0xFF, 1912 >> 8})));
  EXPECT_EQ(Hex(img.substr(2 * kSectorBytes, 2)), Hex(Bytes({1912 & 0xFF, 1912 >> 8})));
  // Ground truth: oldest first, the overwritten 1911 gone, each record's UTC where it says.
  ASSERT_EQ(log.RecordCount(), static_cast<uint32_t>(1912 + 1912 + 100));
  const auto& logged = log.Logged();
  for (size_t i = 0; i < logged.size(); ++i) {
    EXPECT_EQ(logged[i].fix.utcMs, 1700000000000LL + 1000LL * (1911 + static_cast<int64_t>(i)));
    ASSERT_EQ(U32At(img, logged[i].address) * 1000LL, logged[i].fix.utcMs) << i;
  }
  EXPECT_EQ(logged.back().address, 0x200u + 99 * 34);
}

TEST(FlashLogRing, StopModeFillsUpAndSkipsFailedSectors) {
  LogConfig cfg;
  cfg.flashBytes = 3 * kSectorBytes;
  cfg.bitmask = 0x0002003F;
  cfg.failedSectors = {1};
  FlashLog log(cfg);
  auto map = log.FailSectorMap();
  EXPECT_EQ(map[0], 0xFD);
  EXPECT_EQ(map[31], 0xFF);
  SyntheticTrack track(1700000000000LL, 35.0, 139.0, 4);
  int written = 0;
  while (log.Append(track.At(1700000000000LL + 1000LL * written))) ++written;
  EXPECT_EQ(written, 1911 + 1912);
  EXPECT_TRUE(log.Full());
  const std::string& img = log.Image();
  EXPECT_EQ(img.substr(kSectorBytes, kSectorBytes), std::string(kSectorBytes, '\xFF'));
  EXPECT_EQ(static_cast<uint8_t>(img[2 * kSectorBytes + 20]), 0xFD);  // header's fail bytes
  EXPECT_EQ(log.Logged()[1911].address, 2 * kSectorBytes + kSectorHeaderBytes);

  log.Erase();
  EXPECT_FALSE(log.Full());
  EXPECT_EQ(log.RecordCount(), 0u);
  EXPECT_EQ(img, std::string(3 * kSectorBytes, '\xFF'));
  EXPECT_TRUE(log.Append(track.At(1700000000000LL)));
}

// ---- gpsbabel reads the image back ------------------------------------------------------

bool HaveGpsbabel() {
  return std::system("command -v gpsbabel >/dev/null 2>&1") == 0;
}

struct GpxPoint {
  double lat = NAN, lon = NAN, ele = NAN, speedMs = NAN;
  int64_t utcMs = -1;
};

int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "2023-11-14T22:13:20.250Z" or without the fraction.
int64_t ParseIsoMs(const std::string& t) {
  int y, mo, d, h, mi;
  double s;
  if (std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%lfZ", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
  return (DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60) * 1000 + std::llround(s * 1000);
}

std::string Between(const std::string& s, const std::string& open, const std::string& close) {
  const size_t a = s.find(open);
  if (a == std::string::npos) return "";
  const size_t b = s.find(close, a + open.size());
  return b == std::string::npos ? "" : s.substr(a + open.size(), b - a - open.size());
}

std::vector<GpxPoint> ParseGpxTrackPoints(const std::string& gpx, int* waypoints) {
  std::vector<GpxPoint> points;
  *waypoints = 0;
  for (size_t at = gpx.find("<wpt "); at != std::string::npos; at = gpx.find("<wpt ", at + 1))
    ++*waypoints;
  for (size_t at = gpx.find("<trkpt "); at != std::string::npos; at = gpx.find("<trkpt ", at + 1)) {
    const std::string pt = gpx.substr(at, gpx.find("</trkpt>", at) - at);
    GpxPoint p;
    p.lat = std::stod(Between(pt, "lat=\"", "\""));
    p.lon = std::stod(Between(pt, "lon=\"", "\""));
    if (auto e = Between(pt, "<ele>", "</ele>"); !e.empty()) p.ele = std::stod(e);
    if (auto v = Between(pt, "<speed>", "</speed>"); !v.empty()) p.speedMs = std::stod(v);
    if (auto t = Between(pt, "<time>", "</time>"); !t.empty()) p.utcMs = ParseIsoMs(t);
    points.push_back(p);
  }
  return points;
}

struct BabelCase {
  const char* name;
  int formatCode;
  uint32_t bitmask;
  int records;
  bool heightAndSpeed;  // false: gpsbabel cannot read these fields of this layout (see below)
  bool speed;
};

void PrintTo(const BabelCase& c, std::ostream* os) {
  *os << c.name;
}

class FlashLogGpsbabel : public ::testing::TestWithParam<BabelCase> {
 protected:
  void SetUp() override {
    if (!HaveGpsbabel()) GTEST_SKIP() << "gpsbabel is not installed (scripts/setup installs it)";
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("quarnel-flashlog-" + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

// Whole logs: a standard mask, a mask with satellites and milliseconds that runs into a second
// sector, and Holux layouts; with setting markers, a logging restart and button points in the
// middle. gpsbabel must give back every record with the stored values.
TEST_P(FlashLogGpsbabel, ReadsEveryRecordAsLogged) {
  const BabelCase& c = GetParam();
  LogConfig cfg;
  cfg.flashBytes = 1 << 20;
  cfg.formatCode = c.formatCode;
  cfg.bitmask = c.bitmask;
  FlashLog log(cfg);
  const int64_t start = 1700000000000LL + 250;
  SyntheticTrack track(start, -33.85, 151.21, 11);
  for (int i = 0; i < c.records; ++i) {
    const Fix f = track.At(start + 1000LL * i);
    if (i == c.records / 3) log.SetPeriodTenths(10);
    if (i == c.records / 2) {
      log.SetLogging(false);
      log.SetLogging(true);
    }
    ASSERT_TRUE(i % 37 == 20 ? log.AppendWaypoint(f) : log.Append(f));
  }
  const fs::path image = dir_ / "flash.bin";
  std::ofstream(image, std::ios::binary) << log.Image();
  const char* input = c.formatCode >= 1 && c.formatCode <= 5 ? "m241-bin" : "mtk-bin";
  const std::string cmd = "cd '" + dir_.string() + "' && TMPDIR='" + dir_.string() +
                          "' GPSBABEL_FREEZE_TIME=y gpsbabel -t -w -i " + input +
                          ",csv=out.csv -f flash.bin -o gpx -F out.gpx >babel.log 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadFile(dir_ / "babel.log");

  int waypoints = 0;
  const auto points = ParseGpxTrackPoints(ReadFile(dir_ / "out.gpx"), &waypoints);
  const auto& logged = log.Logged();
  ASSERT_EQ(points.size(), logged.size());
  int buttons = 0;
  for (const auto& r : logged) buttons += (r.rcr & 8) ? 1 : 0;
  EXPECT_EQ(waypoints, buttons);
  for (size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    const Fix& t = logged[i].fix;
    const GpxPoint& p = points[i];
    EXPECT_EQ(p.utcMs, t.utcMs);
    // GPX gives 9 decimals of a degree, 3 of a metre, 6 of a m/s.
    EXPECT_NEAR(p.lat, t.latitude, 6e-10);
    EXPECT_NEAR(p.lon, t.longitude, 6e-10);
    if (!c.heightAndSpeed) continue;
    EXPECT_NEAR(p.ele, t.heightM, 6e-4);
    if (c.speed) {
      EXPECT_NEAR(p.speedMs, t.speedKmh / 3.6, 2e-6);
    }
  }
  // The CSV has one line per record after its header.
  const std::string csv = ReadFile(dir_ / "out.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), static_cast<long>(logged.size()) + 1);
}

// gpsbabel's Holux reader knows two layouts and picks one by the identification text: with a
// 16-byte text height (24-bit) before an f32 speed (code 1), with a 20-byte text a 32-bit cm/s
// speed before a 24-bit height (code 5). Codes 2 and 3 swap that pairing, and code 4 keeps a full
// f32 height after a 24-bit speed, so gpsbabel reads wrong heights and speeds there (seen with
// gpsbabel 1.8.0: code 2 gives heights of 0.000 m and the height as the speed; code 3 gives the
// speed as the height and speeds like -23398536 km/h; code 4 takes the height's lowest byte as
// the speed's top byte, speeds like -45298472 km/h). The real GPSport 245 dump cannot tell codes
// 4 and 5 apart: its heights' lowest bytes are 0 there. Time and position come before those fields
// and are still checked for every layout.
INSTANTIATE_TEST_SUITE_P(
    Layouts, FlashLogGpsbabel,
    ::testing::Values(BabelCase{"standard", 0, 0x0002003F, 400, true, true},
                      BabelCase{"all_fields_two_sectors", 0, 0x000FFFFF, 600, true, true},
                      BabelCase{"two_set_logger", 6, 0x0006107F, 300, true, true},
                      BabelCase{"holux_code1", 1, 0x0002003F, 400, true, true},
                      BabelCase{"holux_code5", 5, 0x0002103F, 400, true, true},
                      BabelCase{"holux_code2", 2, 0x0002003F, 200, false, false},
                      BabelCase{"holux_code3", 3, 0x0002003F, 200, false, false},
                      BabelCase{"holux_code4", 4, 0x0002003F, 200, false, false}),
    [](const ::testing::TestParamInfo<BabelCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quarnel::sim
