// The binary-mode virtual logger driven over the in-memory line with raw bytes: the "$PHLX"
// sentences are framed here and the blocks are cut and decoded here, so the logger's side of
// the block transfer is checked without the program's device layer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lib/holux_logger.h"
#include "lib/in_process_link.h"
#include "lib/virtual_logger.h"
#include "platform/memory_port.h"
#include "platform/virtual_event_loop.h"

namespace quarnel::sim {
namespace {

constexpr int64_t kStartUtcMs = 1714521600000;  // 2024-05-01 00:00:00 UTC
using Texts = std::vector<std::string>;

std::string Frame(const std::string& body) {
  unsigned sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(b.at(at + i))} << (8 * i);
  return v;
}
uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) |
                               (static_cast<uint8_t>(b.at(at + 1)) << 8));
}
float F32(const std::string& b, size_t at) {
  const uint32_t v = U32(b, at);
  float f;
  std::memcpy(&f, &v, sizeof f);
  return f;
}

// The block checksum computed here from its definition, apart from the logger's code: the
// two plain variants bit by bit, the two mixed ones with their tables.
uint32_t ExpectedCrc(const std::string& data, int variant) {
  auto msb = [](uint32_t i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = (c << 1) ^ ((c & 0x80000000u) ? 0x04C11DB7u : 0);
    return c;
  };
  auto lsb = [](uint32_t i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0);
    return c;
  };
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : data) {
    if (variant == 1) {
      crc ^= uint32_t{b} << 24;
      for (int k = 0; k < 8; ++k) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    } else if (variant == 3) {
      crc ^= b;
      for (int k = 0; k < 8; ++k) crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    } else if (variant == 0) {
      crc = (crc >> 8) ^ msb((crc & 0xFF) ^ b);
    } else {
      crc = (crc << 8) ^ lsb(((crc >> 24) ^ b) & 0xFF);
    }
  }
  return crc;
}

class HoluxLoggerTest : public ::testing::Test {
 protected:
  HoluxLoggerTest() {
    options.formatCode = 7;
    options.startUtcMs = kStartUtcMs;
    options.logging = false;  // the store stays as prefilled unless a test logs
  }

  void Boot() {
    std::string error;
    ASSERT_TRUE(port.Open("/dev/virtual0", 115200, error)) << error;
    sim = std::make_unique<InProcessLogger>(loop, port, options);
    Take(20);
  }
  VirtualLogger& Logger() { return sim->Logger(); }
  HoluxLogger& Store() { return *Logger().Holux(); }

  // Every byte the logger sends within `ms`.
  std::string Take(int64_t ms) {
    std::string bytes;
    const int64_t end = loop.NowMs() + ms;
    while (loop.NowMs() < end) {
      loop.SleepMs(static_cast<int>(std::min<int64_t>(10, end - loop.NowMs())));
      bytes += port.Read(1 << 24);
    }
    return bytes;
  }

  // Sends a command; returns the "$PHLX"/"$PMTK" reply bodies of the next `ms` (checksums
  // stripped, position sentences left out). The text must carry no binary block.
  Texts Exchange(const std::string& body, int64_t ms = 100) {
    port.Write(Frame(body));
    Texts out;
    const std::string bytes = Take(ms);
    size_t at = 0;
    while ((at = bytes.find('$', at)) != std::string::npos) {
      const size_t eol = bytes.find("\r\n", at);
      const std::string line = bytes.substr(at, eol - at);
      at = eol;
      if (line.rfind("$PHLX", 0) == 0 || line.rfind("$PMTK", 0) == 0)
        out.push_back(line.substr(0, line.find('*')));
    }
    return out;
  }

  // Requests the announced block; returns its bytes (whatever arrives when NMEA is off).
  std::string Block(int64_t ms = 300) {
    port.Write(Frame("$PHLX900,902,3"));
    return Take(ms);
  }

  // Announced length and CRC of "$PHLX902,<index>,<length>,<crc>".
  static void Announcement(const std::string& body, size_t& length, uint32_t& crc) {
    unsigned index = 0;
    unsigned long len = 0;
    unsigned c = 0;
    ASSERT_EQ(std::sscanf(body.c_str(), "$PHLX902,%u,%lu,%8X", &index, &len, &c), 3) << body;
    length = len;
    crc = c;
  }

  // Runs a whole transfer in transfer mode after `request`; returns the bytes of every block.
  std::string Fetch(const std::string& request) {
    Texts r = Exchange(request);
    EXPECT_EQ(r.size(), 2u);
    std::string all;
    r = Exchange("$PHLX900,901,3");
    while (r.size() == 1 && r[0].rfind("$PHLX902", 0) == 0) {
      size_t length = 0;
      uint32_t crc = 0;
      Announcement(r[0], length, crc);
      const std::string block = Block();
      EXPECT_EQ(block.size(), length);
      EXPECT_EQ(crc, ExpectedCrc(block, 0));
      all += block;
      r = Exchange("$PHLX900,902,3");
    }
    EXPECT_TRUE(r.empty()) << r[0];
    return all;
  }

  LoggerOptions options;
  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  std::unique_ptr<InProcessLogger> sim;
};

TEST(HoluxBlockCrc, MatchesKnownCheckValuesAndTheDefinition) {
  // Variant 1 is the MSB-first CRC-32 without final XOR, variant 3 the reflected one.
  EXPECT_EQ(HoluxBlockCrc("123456789", 1), 0x0376E6E7u);
  EXPECT_EQ(HoluxBlockCrc("123456789", 3), 0x340BC6D9u);
  const std::string data = std::string("\xFF\x00\x10", 3) + "block of track entries";
  for (int variant = 0; variant < 4; ++variant)
    EXPECT_EQ(HoluxBlockCrc(data, variant), ExpectedCrc(data, variant)) << variant;
  EXPECT_EQ(HoluxBlockCrc("", 2), 0xFFFFFFFFu);
  const int codes[][2] = {{7, 0}, {8, 1}, {10, 2}, {9, 3}};
  for (const auto& c : codes) EXPECT_EQ(HoluxCrcVariant(c[0]), c[1]);
}

TEST_F(HoluxLoggerTest, EachModelIdentifiesTheWayTheCatalogueResolvesIt) {
  const struct {
    const char* model;
    Texts product;
    const char* version;
  } cases[] = {
      {"DefaultBin", {}, "$PHLX861,100"},
      {"M241Plus", {"$PHLX852,M241Plus"}, "$PHLX861,104"},
      {"M241PlusOld", {"$PHLX852,M241Plus"}, "$PHLX861,103"},
      {"RCV3000Plus", {"$PHLX852,RCV3000Plus"}, "$PHLX861,100"},
  };
  options.tracks = {4, 7};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    options.binaryModel = c.model;
    sim.reset();
    port.Close();
    Boot();
    EXPECT_EQ(Exchange("$PHLX810"), c.product);
    EXPECT_EQ(Exchange("$PHLX829"), Texts{c.version});
    // No model key in the release reply; the MTK log commands are not there.
    EXPECT_EQ(Exchange("$PMTK605"), Texts{"$PMTK705,MBIN_1.00,0000,,1.0"});
    EXPECT_EQ(Exchange("$PMTK182,2,10"), Texts{"$PMTK001,182,2,1"});
    EXPECT_EQ(Exchange("$PHLX701"), Texts{"$PHLX601,2"});
  }
}

TEST_F(HoluxLoggerTest, TrackInformationBlockCarriesOneEntryPerTrackWhileNmeaFlows) {
  options.tracks = {3, 0, 40};
  Boot();
  const std::vector<HoluxTrack>& truth = Store().Tracks();
  ASSERT_EQ(truth.size(), 3u);

  // No transfer mode: the status poll reads the entries between position sentences.
  EXPECT_EQ(Exchange("$PHLX702,0,3"), (Texts{"$PHLX900,702,3", "$PHLX901,192"}));
  const Texts announced = Exchange("$PHLX900,901,3");
  ASSERT_EQ(announced.size(), 1u);
  size_t length = 0;
  uint32_t crc = 0;
  Announcement(announced[0], length, crc);
  ASSERT_EQ(length, 192u);
  port.Write(Frame("$PHLX900,902,3"));
  const std::string stream = Take(1500);
  ASSERT_NE(stream.find("$GPRMC"), std::string::npos);  // NMEA went on
  const size_t start = stream.find('\xFF');
  ASSERT_NE(start, std::string::npos);
  const std::string block = stream.substr(start, length);
  ASSERT_EQ(block.size(), length);
  EXPECT_EQ(crc, ExpectedCrc(block, 0));

  for (size_t k = 0; k < truth.size(); ++k) {
    SCOPED_TRACE(k);
    const size_t e = k * 64;
    EXPECT_EQ(static_cast<uint8_t>(block[e]), 0xFF);
    // A track without points carries the time it was started, as the others do.
    EXPECT_EQ(U32(block, e + 16), (truth[k].StartMs() - 946684800000) / 1000);
    EXPECT_GT(truth[k].StartMs(), 946684800000);
    EXPECT_EQ(U32(block, e + 20), static_cast<uint32_t>(truth[k].DurationS()));
    EXPECT_EQ(U32(block, e + 28), truth[k].reference);
    EXPECT_EQ(U32(block, e + 32), truth[k].points.size());
  }
  // Tracks take memory in units of 256 points, a track without points one unit too, so that
  // every reference (a byte address) is the track's own.
  EXPECT_EQ(truth[0].reference, 0u);
  EXPECT_EQ(truth[1].reference, 256u * 32);
  EXPECT_EQ(truth[2].reference, 2 * 256u * 32);
  EXPECT_EQ(truth[0].DurationS(), 10);  // 5 s apart
  EXPECT_LT(truth[2].StartMs() + truth[2].DurationS() * 1000, kStartUtcMs);
}

TEST_F(HoluxLoggerTest, AnnouncedCrcFollowsTheVariantOfEachFormatCode) {
  options.tracks = {2, 5};
  const int codes[][2] = {{7, 0}, {8, 1}, {9, 3}, {10, 2}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c[0]);
    options.formatCode = c[0];
    sim.reset();
    port.Close();
    Boot();
    EXPECT_EQ(Exchange("$PHLX826"), Texts{"$PHLX859"});
    Exchange("$PHLX702,0,2");
    const Texts announced = Exchange("$PHLX900,901,3");
    ASSERT_EQ(announced.size(), 1u);
    size_t length = 0;
    uint32_t crc = 0;
    Announcement(announced[0], length, crc);
    const std::string block = Block();
    ASSERT_EQ(block.size(), 128u);
    EXPECT_EQ(crc, ExpectedCrc(block, c[1]));
  }
}

TEST_F(HoluxLoggerTest, PointBlocksHoldTheStoredPointsInOrder) {
  options.tracks = {10, 150};
  Boot();
  EXPECT_EQ(Exchange("$PHLX826"), Texts{"$PHLX859"});
  const HoluxTrack& track = Store().Tracks()[1];
  const std::string bytes =
      Fetch("$PHLX703," + std::to_string(track.reference) + "," + std::to_string(150));
  EXPECT_EQ(Store().BlocksSent(), 3);  // 64 + 64 + 22 records
  ASSERT_EQ(bytes.size(), 150u * 32);
  int marked = 0;
  for (size_t i = 0; i < track.points.size(); ++i) {
    SCOPED_TRACE(i);
    const HoluxPoint& p = track.points[i];
    const size_t r = i * 32;
    EXPECT_EQ(U32(bytes, r), (p.utcMs - 946684800000) / 1000);
    EXPECT_EQ(F32(bytes, r + 4), p.latitude);
    EXPECT_EQ(F32(bytes, r + 8), p.longitude);
    EXPECT_EQ(static_cast<int16_t>(U16(bytes, r + 12)), p.heightM);
    EXPECT_EQ(U16(bytes, r + 14), p.speedTenths);
    EXPECT_EQ(static_cast<uint8_t>(bytes[r + 17]), p.status);
    marked += (p.status & 0x10) ? 1 : 0;
  }
  EXPECT_EQ(marked, 1);  // the hundredth point
  EXPECT_NEAR(track.points[0].latitude, options.latitude, 0.05);
  EXPECT_EQ(track.points[1].utcMs - track.points[0].utcMs, 5000);

  // Fewer points than stored are asked for: only those come; an unknown reference is refused.
  EXPECT_EQ(Fetch("$PHLX703," + std::to_string(track.reference) + ",3").size(), 96u);
  EXPECT_EQ(Exchange("$PHLX703,12345,3"), Texts{"$PHLX900,703,2"});
  EXPECT_EQ(Exchange("$PHLX827"), Texts{"$PHLX860"});
}

TEST_F(HoluxLoggerTest, RejectedOrDamagedBlocksAreSentAgainAndMissingOnesNeverCome) {
  options.tracks = {100};
  options.corruptBlocks = 1;
  Boot();
  Exchange("$PHLX826");
  const std::string request = "$PHLX703,0,100";
  Exchange(request);
  Texts r = Exchange("$PHLX900,901,3");
  size_t length = 0;
  uint32_t crc = 0;
  Announcement(r.at(0), length, crc);
  const std::string damaged = Block();
  ASSERT_EQ(damaged.size(), 2048u);
  EXPECT_NE(ExpectedCrc(damaged, 0), crc);
  // Rejected: the same block is announced again and comes whole.
  EXPECT_EQ(Exchange("$PHLX900,902,2"), r);
  const std::string good = Block();
  EXPECT_EQ(ExpectedCrc(good, 0), crc);
  // Damaged where a reader would notice: bytes 5 and 17 (a point's latitude and status).
  ASSERT_EQ(good.size(), damaged.size());
  for (size_t i = 0; i < good.size(); ++i) EXPECT_EQ(good[i] != damaged[i], i == 5 || i == 17) << i;
  EXPECT_EQ(Exchange("$PHLX900,902,2"), r);  // a good block can be asked for again too
  EXPECT_EQ(Block(), good);
  EXPECT_EQ(Store().BlocksRepeated(), 2);
  EXPECT_EQ(Store().BlocksCorrupted(), 1);

  // A dropped block: the request gets nothing, a later one gets the block.
  Store().DropNextBlocks(1);
  r = Exchange("$PHLX900,902,3");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Block(1500), "");
  EXPECT_EQ(Block().size(), 36u * 32);
  EXPECT_EQ(Store().BlocksDropped(), 1);
  EXPECT_EQ(Exchange("$PHLX900,902,3"), Texts{});  // complete
}

TEST_F(HoluxLoggerTest, TransferModeSilencesNmeaUnlessTheLoggerIgnoresIt) {
  options.tracks = {1};
  Boot();
  EXPECT_EQ(Exchange("$PHLX826"), Texts{"$PHLX859"});
  EXPECT_TRUE(Store().TransferMode());
  EXPECT_EQ(Take(2500).find("$GP"), std::string::npos);
  EXPECT_EQ(Exchange("$PHLX827"), Texts{"$PHLX860"});
  EXPECT_NE(Take(2500).find("$GPRMC"), std::string::npos);

  options.ignoreTransferMode = true;
  sim.reset();
  port.Close();
  Boot();
  EXPECT_EQ(Exchange("$PHLX826", 1500), Texts{});
  EXPECT_NE(Take(1500).find("$GPRMC"), std::string::npos);
}

TEST_F(HoluxLoggerTest, BlockWithoutChecksumIsAnnouncedAsFFFFFFFF) {
  options.tracks = {1};
  options.blockNoChecksum = true;
  Boot();
  Exchange("$PHLX826");
  Exchange("$PHLX702,0,1");
  EXPECT_EQ(Exchange("$PHLX900,901,3"), Texts{"$PHLX902,0,64,FFFFFFFF"});
}

TEST_F(HoluxLoggerTest, OldM241PlusCountsEveryTrackButServesOneBlockOfEntries) {
  options.binaryModel = "M241PlusOld";
  options.tracks.assign(33, 2);
  Boot();
  Exchange("$PHLX826");
  EXPECT_EQ(Exchange("$PHLX701"), Texts{"$PHLX601,33"});
  EXPECT_EQ(Fetch("$PHLX702,0,33").size(), 32u * 64);

  options.binaryModel = "M241Plus";
  sim.reset();
  port.Close();
  Boot();
  Exchange("$PHLX826");
  const std::string entries = Fetch("$PHLX702,0,33");
  ASSERT_EQ(entries.size(), 33u * 64);
  EXPECT_EQ(static_cast<uint8_t>(entries[32 * 64]), 0xFF);  // the second block starts with FF
  EXPECT_EQ(U32(entries, 32 * 64 + 28), 32u * 256 * 32);
}

TEST_F(HoluxLoggerTest, LogSettingsAndEraseAnswerWhatTheProgramWaitsFor) {
  options.tracks = {5, 6};
  Boot();
  EXPECT_EQ(Exchange("$PHLX833"), Texts{"$PHLX866,0,5,0"});
  EXPECT_EQ(Exchange("$PHLX842,0"), Texts{"$PHLX872,GR260,1"});
  EXPECT_EQ(Exchange("$PHLX842,1,GR260,0"), Texts{"$PHLX900,842,3"});
  EXPECT_EQ(Exchange("$PHLX842,0"), Texts{"$PHLX872,GR260,0"});
  EXPECT_EQ(Exchange("$PHLX842,1,GR260,x"), Texts{"$PHLX900,842,2"});
  EXPECT_EQ(Exchange("$PHLX828"), Texts{"$PHLX900,828,3"});
  EXPECT_EQ(Exchange("$PHLX834,1,0,25"), Texts{"$PHLX867"});
  EXPECT_EQ(Exchange("$PHLX833"), Texts{"$PHLX866,1,5,25"});
  EXPECT_EQ(Exchange("$PHLX834,0,2,25"), Texts{"$PHLX867"});
  EXPECT_EQ(Exchange("$PHLX833"), Texts{"$PHLX866,0,2,25"});

  Exchange("$PHLX826");
  EXPECT_EQ(Exchange("$PHLX839", 2000), Texts{});
  EXPECT_TRUE(Store().Erasing());
  EXPECT_EQ(Exchange("$PHLX701", 1500), (Texts{"$PHLX601,2", "$PHLX870"}));
  EXPECT_EQ(Exchange("$PHLX701"), Texts{"$PHLX601,0"});
  EXPECT_EQ(Store().PointCount(), 0);
}

TEST_F(HoluxLoggerTest, LoggingStartsANewTrackAfterThePrefilledOnes) {
  options.tracks = {300};
  options.logging = true;
  options.periodTenths = 20;  // a point every 2 s
  Boot();
  Take(10000);
  const std::vector<HoluxTrack>& tracks = Store().Tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[1].reference, 512u * 32);  // 300 points take two units of 256
  ASSERT_GE(tracks[1].points.size(), 4u);
  EXPECT_LE(tracks[1].points.size(), 6u);
  EXPECT_EQ(tracks[1].points[1].utcMs - tracks[1].points[0].utcMs, 2000);
  EXPECT_GE(tracks[1].StartMs(), kStartUtcMs);
  Exchange("$PHLX826");  // the receiver goes on logging in transfer mode
  const size_t n = tracks[1].points.size();
  Take(5000);
  EXPECT_GT(tracks[1].points.size(), n);
}

}  // namespace
}  // namespace quarnel::sim
