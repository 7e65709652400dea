// The decoder on damaged copies of real logger dumps: which records survive, and which bytes are
// reported as damaged flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "export/log_decoder.h"
#include "export/record_variant.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

constexpr double kRef = 45292.0;  // 2024-01-01: later than every dump
constexpr size_t kSector = 0x10000, kHeader = 0x200;

std::string ReadDump(const char* name) {
  std::ifstream in(test::TestDataDir() / "mtk" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

struct Result {
  std::vector<uint32_t> seconds;  // UTC of the fix records, as logged
  std::vector<ByteRange> damage;
};

Result Decode(const std::string& image, int code, std::vector<ByteRange> holes = {}) {
  RecordStore store;
  LogDecoder dec(store);
  DecoderOptions o;
  o.formatCode = code;
  o.recordCount = 1 << 30;
  dec.StartDownload(o, kRef);
  dec.DecodeImage(AsLogBytes(image), holes);
  Result r;
  for (const LogRecord& rec : store.Records())
    if (rec.Kind == kKindFix || rec.Kind == kKindFixWithSats)
      r.seconds.push_back(static_cast<uint32_t>(std::llround((rec.Time - 25569.0) * 86400)));
  r.damage = dec.Damage();
  return r;
}

// Where the records of an intact dump lie: walking each sector's data, a record of the sector's
// length whose checksum holds and whose time the decoder found. (The dumps hold one format per
// sector where these tests use them.)
struct Located {
  size_t address;
  size_t bytes;
  uint32_t seconds;
};
std::vector<Located> LocateRecords(const std::string& image, int code,
                                   const std::vector<uint32_t>& decoded) {
  const RecordVariant& v = DecodingVariant(code, true);
  const std::multiset<uint32_t> times(decoded.begin(), decoded.end());
  std::vector<Located> out;
  for (size_t s = 0; s + kHeader < image.size(); s += kSector) {
    const uint32_t mask = Le32(image, s + 2);
    if (mask == 0xFFFFFFFF) continue;
    const size_t len = static_cast<size_t>(RecordBytes(mask, v));
    const size_t end = std::min(image.size(), s + kSector);
    for (size_t p = s + kHeader; p + len <= end;) {
      uint8_t x = 0;
      for (size_t q = p; q < p + len - static_cast<size_t>(v.recordEnd); ++q)
        x ^= static_cast<uint8_t>(image[q]);
      const bool star = v.recordEnd == 1 || image[p + len - 2] == '*';
      if (star && static_cast<uint8_t>(image[p + len - 1]) == x && times.count(Le32(image, p))) {
        out.push_back({p, len, Le32(image, p)});
        p += len;
      } else {
        ++p;
      }
    }
  }
  return out;
}

struct Dump {
  const char* file;
  int code;
};
// Dumps of fixed-length records (no satellite entries) in one format per sector, so that
// LocateRecords finds them all.
const Dump kDumps[] = {
    {"mtk_logger_m241.bin", 1},
    {"raw.bin", 1},
};

TEST(LogDecoderDamage, IntactDumpsReportNoDamage) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no logger dumps";
  for (const char* file : {"mtk_logger.bin", "iBlue747_allfields.bin", "mtk_logger_m241.bin",
                           "mtk_logger_m241_multiple_tracks.bin", "mtk_logger_gp245.bin",
                           "HoluxGPSport.bin", "raw.bin"}) {
    SCOPED_TRACE(file);
    const int code =
        std::string(file).find("gp245") != std::string::npos ||
                std::string(file).find("GPSport") != std::string::npos
            ? 4
        : std::string(file).find("multiple") != std::string::npos                               ? 3
        : std::string(file).find("m241") != std::string::npos || std::string(file) == "raw.bin" ? 1
                                                                                                : 0;
    const Result r = Decode(ReadDump(file), code);
    EXPECT_FALSE(r.seconds.empty());
    EXPECT_TRUE(r.damage.empty()) << r.damage.front().offset;
  }
}

// Spoiled records are dropped and only they: the record at the aligned position after a spoiled
// one is taken on its own checks, whatever follows it.
TEST(LogDecoderDamage, AlignedIntactRecordsAreAllKept) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no logger dumps";
  struct Case {
    const char* name;
    // Spoils the image; returns the indexes (into the located records) it destroyed.
    std::function<std::set<size_t>(std::string&, const std::vector<Located>&)> spoil;
    int damaged;  // 1: damage is reported, 0: none, -1: either
  };
  const auto spoilChecksum = [](std::string& img, const Located& r) {
    img[r.address + r.bytes - 1] = static_cast<char>(img[r.address + r.bytes - 1] ^ 0x5A);
  };
  const Case cases[] = {
      {"every other record spoiled",
       [&](std::string& img, const std::vector<Located>& recs) {
         std::set<size_t> lost;
         for (size_t i = 1; i < recs.size(); i += 2) {
           spoilChecksum(img, recs[i]);
           lost.insert(i);
         }
         return lost;
       },
       1},
      {"20% spoiled at random",
       [&](std::string& img, const std::vector<Located>& recs) {
         std::set<size_t> lost;
         uint32_t seed = 7;
         for (size_t i = 0; i < recs.size(); ++i) {
           seed = seed * 1664525u + 1013904223u;
           if ((seed >> 8) % 5 != 0) continue;
           spoilChecksum(img, recs[i]);
           lost.insert(i);
         }
         return lost;
       },
       1},
      {"the last record of the first sector spoiled",
       [&](std::string& img, const std::vector<Located>& recs) {
         size_t last = 0;
         for (size_t i = 0; i < recs.size() && recs[i].address < kSector; ++i) last = i;
         spoilChecksum(img, recs[last]);
         return std::set<size_t>{last};
       },
       // Followed by the sector's end or erased flash, it is not told from a record cut short;
       // followed by a marker it is damage.
       -1},
      {"random bytes from 3 bytes into a record to 5 bytes into the second after it",
       [&](std::string& img, const std::vector<Located>& recs) {
         const size_t k = recs.size() / 3;
         uint32_t seed = 11;
         for (size_t p = recs[k].address + 3; p < recs[k + 2].address + 5; ++p) {
           seed = seed * 1664525u + 1013904223u;
           img[p] = static_cast<char>(seed >> 24);
         }
         return std::set<size_t>{k, k + 1, k + 2};
       },
       1},
  };
  for (const Dump& d : kDumps) {
    const std::string intact = ReadDump(d.file);
    const Result whole = Decode(intact, d.code);
    const std::vector<Located> recs = LocateRecords(intact, d.code, whole.seconds);
    ASSERT_EQ(recs.size(), whole.seconds.size()) << d.file;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(d.file) + ": " + c.name);
      std::string image = intact;
      const std::set<size_t> lost = c.spoil(image, recs);
      std::vector<uint32_t> want;
      for (size_t i = 0; i < recs.size(); ++i)
        if (!lost.count(i)) want.push_back(recs[i].seconds);
      const Result r = Decode(image, d.code);
      EXPECT_EQ(r.seconds, want);
      if (c.damaged >= 0) {
        EXPECT_EQ(!r.damage.empty(), c.damaged == 1);
      }
      // Every spoiled record lies inside a reported range.
      if (c.damaged == 1) {
        for (size_t i : lost) {
          const bool covered =
              std::any_of(r.damage.begin(), r.damage.end(), [&](const ByteRange& g) {
                return g.offset <= recs[i].address + recs[i].bytes - 1 &&
                       recs[i].address + recs[i].bytes - 1 < g.End();
              });
          EXPECT_TRUE(covered) << "record " << i;
        }
      }
    }
  }
}

TEST(LogDecoderDamage, RandomBytesBehindARealHeaderGiveNoRecordButDamage) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no logger dumps";
  for (const Dump& d : kDumps) {
    SCOPED_TRACE(d.file);
    std::string image = ReadDump(d.file).substr(0, kSector);
    uint32_t seed = 99;
    for (size_t i = kHeader; i < image.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      image[i] = static_cast<char>(seed >> 24);
    }
    const Result r = Decode(image, d.code);
    EXPECT_TRUE(r.seconds.empty());
    ASSERT_FALSE(r.damage.empty());
    EXPECT_EQ(r.damage.front().offset, kHeader);
  }
}

// Zeroed flash inside the written log is damage; erased flash (a power loss) and a hole are not.
TEST(LogDecoderDamage, ZerosAreDamageErasedFlashAndHolesAreNot) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no logger dumps";
  const std::string intact = ReadDump("mtk_logger_m241.bin");
  const Result whole = Decode(intact, 1);
  const std::vector<Located> recs = LocateRecords(intact, 1, whole.seconds);
  ASSERT_GT(recs.size(), 100u);
  const size_t from = recs[20].address, to = recs[60].address;
  std::vector<uint32_t> want;
  for (const Located& r : recs)
    if (r.address < from || r.address >= to) want.push_back(r.seconds);
  for (char fill : {'\0', '\xFF', '?'}) {
    SCOPED_TRACE(static_cast<int>(fill));
    std::string image = intact;
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(from),
              image.begin() + static_cast<std::ptrdiff_t>(to), fill == '?' ? '\0' : fill);
    std::vector<ByteRange> holes;
    if (fill == '?') holes.push_back({from, to - from});
    const Result r = Decode(image, 1, holes);
    EXPECT_EQ(r.seconds, want);
    if (fill == '\0') {
      ASSERT_EQ(r.damage.size(), 1u);
      EXPECT_EQ(r.damage[0], (ByteRange{from, to - from}));
    } else {
      EXPECT_TRUE(r.damage.empty());
    }
  }
}

// A header that lies in a hole: the sector is read in the format in force before it, its records
// are all kept, and nothing of the hole is read.
TEST(LogDecoderDamage, SectorHeaderInAHoleIsReadInTheFormatInForce) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no logger dumps";
  const std::string intact = ReadDump("mtk_logger_m241_multiple_tracks.bin");
  const Result whole = Decode(intact, 3);
  for (size_t sector : {size_t{0}, kSector, 2 * kSector}) {
    SCOPED_TRACE(sector);
    const std::vector<ByteRange> holes = {{sector, kHeader}};
    std::string image = intact;
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(sector), kHeader, '\0');
    RecordStore store;
    LogDecoder dec(store);
    DecoderOptions o;
    o.formatCode = 3;
    o.recordCount = 1 << 30;
    // For the first sector, the logger's format now; here the one its header records.
    o.loggerFormat = Le32(intact, 2);
    dec.StartDownload(o, kRef);
    dec.DecodeImage(AsLogBytes(image), holes);
    size_t fixes = 0;
    for (const LogRecord& r : store.Records()) fixes += r.Kind == kKindFix ? 1 : 0;
    EXPECT_EQ(fixes, whole.seconds.size());
    EXPECT_TRUE(dec.Damage().empty());
    // The failed-sector bytes are not read from the hole (0xFF: none failed).
    if (sector == 0) {
      EXPECT_EQ(dec.FailSectorBytes()[0], 0xFF);
    }
  }
}

}  // namespace
}  // namespace quarnel
