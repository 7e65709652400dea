// The virtual logger driven over the in-memory line in virtual time, the way a client program
// talks to a real logger. Commands are framed here and replies are checked as text, without the
// program's device layer, so a fault shared with the program cannot hide.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/in_process_link.h"
#include "lib/virtual_logger.h"
#include "platform/memory_port.h"
#include "platform/virtual_event_loop.h"

namespace quarnel::sim {
namespace {

constexpr int64_t kStartUtcMs = 1714521600000;  // 2024-05-01 00:00:00 UTC

// Command text as a client frames it: "$", body, "*", XOR checksum in upper-case hex, CR LF.
std::string Frame(std::string body) {
  unsigned sum = 0;
  for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return body + tail;
}

// Whether a received line (without CR LF) carries the checksum of its text; the text is
// taken from the last "$" so that noise in front of a sentence does not count.
bool ChecksumOk(const std::string& line) {
  const size_t dollar = line.rfind('$');
  const size_t star = line.rfind('*');
  if (dollar == std::string::npos || star == std::string::npos || star + 3 != line.size())
    return false;
  unsigned sum = 0;
  for (size_t i = dollar + 1; i < star; ++i) sum ^= static_cast<unsigned char>(line[i]);
  char hex[4];
  std::snprintf(hex, sizeof hex, "%02X", sum);
  return line.compare(star + 1, 2, hex) == 0;
}

// The sentence without noise before it and without its checksum tail.
std::string Body(const std::string& line) {
  const size_t dollar = line.rfind('$');
  const size_t star = line.rfind('*');
  if (dollar == std::string::npos) return line;
  return line.substr(dollar, star == std::string::npos ? std::string::npos : star - dollar);
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char b[3];
  for (char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(c));
    out += b;
  }
  return out;
}

// MTK binary packet as an uploading client builds it.
std::string Packet(uint16_t id, const std::string& payload) {
  std::string p = "\x04\x24";
  const size_t total = payload.size() + 9;
  p += static_cast<char>(total & 0xFF);
  p += static_cast<char>(total >> 8);
  p += static_cast<char>(id & 0xFF);
  p += static_cast<char>(id >> 8);
  p += payload;
  unsigned char sum = 0;
  for (size_t i = 2; i < p.size(); ++i) sum ^= static_cast<unsigned char>(p[i]);
  p += static_cast<char>(sum);
  return p + "\r\n";
}

struct Line {
  int64_t ms;  // virtual time the line was complete at the program's end
  std::string text;
};

class VirtualLoggerTest : public ::testing::Test {
 protected:
  VirtualLoggerTest() {
    options.flashMiB = 2;
    options.startUtcMs = kStartUtcMs;
  }

  void Boot(int programBaud = 115200) {
    std::string error;
    ASSERT_TRUE(port.Open("/dev/virtual0", programBaud, error)) << error;
    sim = std::make_unique<InProcessLogger>(loop, port, options);
  }
  VirtualLogger& Logger() { return sim->Logger(); }

  void Send(const std::string& body) { port.Write(Frame(body)); }

  // Lets `ms` pass in 10 ms steps; returns the lines completed meanwhile.
  std::vector<Line> Pass(int64_t ms) {
    std::vector<Line> lines;
    const int64_t end = loop.NowMs() + ms;
    while (loop.NowMs() < end) {
      loop.SleepMs(static_cast<int>(std::min<int64_t>(10, end - loop.NowMs())));
      const std::string bytes = port.Read(1 << 24);
      raw += bytes;
      pending += bytes;
      size_t eol;
      while ((eol = pending.find("\r\n")) != std::string::npos) {
        lines.push_back({loop.NowMs(), pending.substr(0, eol)});
        pending.erase(0, eol + 2);
      }
    }
    return lines;
  }

  // Bodies of the replies (no position sentences), checksums verified.
  std::vector<std::string> Replies(int64_t ms) {
    std::vector<std::string> out;
    for (const Line& l : Pass(ms)) {
      if (!StartsWith(Body(l.text), "$PMTK") && !StartsWith(Body(l.text), "$PTSI") &&
          !StartsWith(Body(l.text), "$PHLX"))
        continue;
      EXPECT_TRUE(ChecksumOk(l.text)) << l.text;
      out.push_back(Body(l.text));
    }
    return out;
  }

  std::vector<std::string> Exchange(const std::string& body, int64_t ms = 300) {
    Send(body);
    return Replies(ms);
  }

  LoggerOptions options;
  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  std::unique_ptr<InProcessLogger> sim;
  std::string raw;
  std::string pending;
};

using Texts = std::vector<std::string>;

TEST_F(VirtualLoggerTest, StartsWithItsStartUpTextsAndIdentifiesAsACatalogueModel) {
  Boot();
  const std::vector<Line> first = Pass(50);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0].text, "$PMTK011,MTKGPS*08");
  EXPECT_EQ(first[1].text, "$PMTK010,001*2E");

  EXPECT_EQ(Exchange("$PMTK000"), Texts{"$PMTK001,0,3"});
  EXPECT_EQ(Exchange("$PMTK604"), Texts{"$PMTK001,604,3"});
  EXPECT_EQ(Exchange("$PMTK605"), Texts{"$PMTK705,AXN_1.0-B_1.3_C01,001D,QST1300,1.0"});
  // A command the receiver does not know, and one that arrived damaged.
  EXPECT_EQ(Exchange("$PMTK999,1"), Texts{"$PMTK001,999,1"});
  port.Write("$PMTK605*00\r\n");
  EXPECT_EQ(Replies(300), Texts{"$PMTK001,605,0"});
  // A standard logger has no Holux commands and stays silent.
  EXPECT_EQ(Exchange("$PHLX810"), Texts{});
}

TEST_F(VirtualLoggerTest, EachFormatCodeAnswersWithItsCatalogueKey) {
  const struct {
    int code;
    const char* release;
  } cases[] = {
      {1, "$PMTK705,B-core_1.20,0023,01017-00D,1.0"},
      {2, "$PMTK705,AXN_1.30-B_1.3_C01,005C,01029-00A,1.0"},
      {3, "$PMTK705,B-core_1.20,0043,01017-00F,1.0"},
      {4, "$PMTK705,M-core_2.12,0000,GR-245,1.0"},
      {5, "$PMTK705,AXN_1.30-B_1.3_C01,005C,01029-00E,1.0"},
      {6, "$PMTK705,AXN_1.30-B_1.3_C01,000F,TSI_747PROs,1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    options.formatCode = c.code;
    sim.reset();
    port.Close();
    Boot();
    Pass(20);
    EXPECT_EQ(Exchange("$PMTK605"), Texts{c.release});
  }
  // The Holux models also answer the Holux product and version queries.
  options.formatCode = 3;
  sim.reset();
  port.Close();
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PHLX810"), Texts{"$PHLX852,M-241"});
  EXPECT_EQ(Exchange("$PHLX829"), Texts{"$PHLX861,113"});
}

TEST_F(VirtualLoggerTest, StatusQueriesAnswerWithTheirValueThenTheAcknowledgement) {
  options.prefillRecords = 30;
  options.logging = false;  // the counts stay as they are while we ask
  options.failedSectors = {3};
  Boot();
  Pass(20);
  const FlashLog& flash = Logger().Flash();
  char pointer[16], count[16];
  std::snprintf(pointer, sizeof pointer, "%08X", flash.RecordPointer());
  std::snprintf(count, sizeof count, "%08X", flash.RecordCount());
  ASSERT_EQ(flash.RecordCount(), 30u);
  // Sector 3 failed: bit 3 of the first map byte is clear.
  const std::string failMap = "F7" + std::string(62, 'F');
  const struct {
    const char* query;
    std::string reply;
  } cases[] = {
      {"$PMTK182,2,2", "$PMTK182,3,2,0002003F"},
      {"$PMTK182,2,3", "$PMTK182,3,3,50"},
      {"$PMTK182,2,4", "$PMTK182,3,4,0"},
      {"$PMTK182,2,5", "$PMTK182,3,5,0"},
      {"$PMTK182,2,6", "$PMTK182,3,6,2"},
      {"$PMTK182,2,7", "$PMTK182,3,7,260"},  // 0x100 | stop when full
      {"$PMTK182,2,8", std::string("$PMTK182,3,8,") + pointer},
      {"$PMTK182,2,9,9F", "$PMTK182,3,9,C22015C2"},
      {"$PMTK182,2,10", std::string("$PMTK182,3,10,") + count},
      {"$PMTK182,2,11", "$PMTK182,3,11," + failMap},
      {"$PMTK182,2,12", "$PMTK182,3,12,135"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Exchange(c.query), (Texts{c.reply, "$PMTK001,182,2,3"})) << c.query;
  EXPECT_EQ(Exchange("$PMTK182,2,99"), Texts{"$PMTK001,182,2,1"});
}

TEST_F(VirtualLoggerTest, SettingsWritesAreAcknowledgedAndApplied) {
  Boot();
  Pass(20);
  const struct {
    const char* write;
    const char* query;
    const char* reply;
  } cases[] = {
      {"$PMTK182,1,2,0006003F", "$PMTK182,2,2", "$PMTK182,3,2,0006003F"},
      {"$PMTK182,1,3,10", "$PMTK182,2,3", "$PMTK182,3,3,10"},
      {"$PMTK182,1,4,150", "$PMTK182,2,4", "$PMTK182,3,4,150"},
      {"$PMTK182,1,5,300", "$PMTK182,2,5", "$PMTK182,3,5,300"},
      {"$PMTK182,1,6,1", "$PMTK182,2,6", "$PMTK182,3,6,1"},
      {"$PMTK182,1,6,2", "$PMTK182,2,7", "$PMTK182,3,7,262"},  // logging, stop when full
      {"$PMTK182,1,6,1", "$PMTK182,2,7", "$PMTK182,3,7,258"},  // logging, overwrite
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exchange(c.write), Texts{"$PMTK001,182,1,3"}) << c.write;
    EXPECT_EQ(Exchange(c.query), (Texts{c.reply, "$PMTK001,182,2,3"})) << c.write;
  }
  EXPECT_EQ(Exchange("$PMTK182,1,6,7"), Texts{"$PMTK001,182,1,2"});
}

TEST_F(VirtualLoggerTest, LogsAtItsPeriodWhileOnAndNotAfterStop) {
  options.periodTenths = 20;
  Boot();
  Pass(20'500);
  const size_t logged = Logger().Flash().RecordCount();
  EXPECT_GE(logged, 10u);
  EXPECT_LE(logged, 11u);
  const auto& records = Logger().Flash().Logged();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1].fix.utcMs - records[0].fix.utcMs, 2000);
  EXPECT_GE(records[0].fix.utcMs, kStartUtcMs);

  EXPECT_EQ(Exchange("$PMTK182,5"), Texts{"$PMTK001,182,5,3"});
  EXPECT_EQ(Exchange("$PMTK182,2,7"), (Texts{"$PMTK182,3,7,260", "$PMTK001,182,2,3"}));
  const size_t stopped = Logger().Flash().RecordCount();
  Pass(10'000);
  EXPECT_EQ(Logger().Flash().RecordCount(), stopped);
  EXPECT_EQ(Exchange("$PMTK182,4"), Texts{"$PMTK001,182,4,3"});
  Pass(5'000);
  EXPECT_GT(Logger().Flash().RecordCount(), stopped);
}

TEST_F(VirtualLoggerTest, ReadsAnswerWithAddressedHexLinesOfAtMost2048BytesThenTheAck) {
  options.prefillRecords = 200;
  Boot();
  Pass(20);
  const std::string image = Logger().Flash().Image();
  Send("$PMTK182,7,0,1400");  // 5 KiB from address 0
  std::vector<std::string> lines;
  for (const Line& l : Pass(1500))
    if (StartsWith(l.text, "$PMTK182,8,") || StartsWith(l.text, "$PMTK001"))
      lines.push_back(l.text);
  ASSERT_EQ(lines.size(), 4u);
  const char* addresses[] = {"00000000", "00000800", "00001000"};
  const size_t sizes[] = {2048, 2048, 1024};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(ChecksumOk(lines[i]));
    EXPECT_EQ(Body(lines[i]), "$PMTK182,8," + std::string(addresses[i]) + "," +
                                  Hex(image.substr(i * 2048, sizes[i])));
  }
  EXPECT_EQ(lines[3], "$PMTK001,182,7,3*20");

  // Lower-case hex with leading zeros, as some clients write it; and the short probe read of
  // the last sector of an empty region.
  EXPECT_EQ(Exchange("$PMTK182,7,0000fc00,00000004"),
            (Texts{"$PMTK182,8,0000FC00," + Hex(image.substr(0xFC00, 4)), "$PMTK001,182,7,3"}));
  EXPECT_EQ(Exchange("$PMTK182,7,1F0000,2"),
            (Texts{"$PMTK182,8,001F0000,FFFF", "$PMTK001,182,7,3"}));
}

TEST_F(VirtualLoggerTest, NmeaStreamRunsAtOneHertzAndPausesDuringARead) {
  options.prefillRecords = 500;
  Boot();
  std::vector<Line> before = Pass(5'000);
  std::vector<int64_t> ggaTimes;
  for (const Line& l : before) {
    if (!StartsWith(l.text, "$GPGGA")) continue;
    EXPECT_TRUE(ChecksumOk(l.text)) << l.text;
    ggaTimes.push_back(l.ms);
  }
  ASSERT_GE(ggaTimes.size(), 4u);
  for (size_t i = 1; i < ggaTimes.size(); ++i) EXPECT_NEAR(ggaTimes[i] - ggaTimes[i - 1], 1000, 20);
  for (const char* kind : {"$GPRMC", "$GPGSA", "$GPGSV"}) {
    bool seen = false;
    for (const Line& l : before) seen = seen || StartsWith(l.text, kind);
    EXPECT_TRUE(seen) << kind;
  }

  // A 64 KiB read takes over 11 s at 115200 baud; no position sentence comes in between.
  Send("$PMTK182,7,0,10000");
  const std::vector<Line> during = Pass(20'000);
  size_t firstData = during.size(), ack = during.size();
  for (size_t i = 0; i < during.size(); ++i) {
    if (firstData == during.size() && StartsWith(during[i].text, "$PMTK182,8,")) firstData = i;
    if (StartsWith(during[i].text, "$PMTK001,182,7,3")) ack = i;
  }
  ASSERT_LT(firstData, ack);
  EXPECT_EQ(ack - firstData, 32u);
  EXPECT_GT(during[ack].ms - during[firstData].ms, 10'000);
  for (size_t i = firstData; i < ack; ++i) EXPECT_FALSE(StartsWith(during[i].text, "$GP"));
  // The stream resumes within a fix period of the acknowledgement.
  int64_t resumed = -1;
  for (size_t i = ack; i < during.size() && resumed < 0; ++i)
    if (StartsWith(during[i].text, "$GPGGA")) resumed = during[i].ms;
  ASSERT_GE(resumed, 0);
  EXPECT_LE(resumed - during[ack].ms, 1100);
}

TEST_F(VirtualLoggerTest, MultiSystemTalkersAndGns) {
  options.multiTalker = true;
  options.glonass = true;
  options.gns = true;
  Boot();
  Pass(1'500);  // the burst of the fix at 2 s comes whole in the next second
  std::vector<std::string> burst;
  for (const Line& l : Pass(1'000)) {
    EXPECT_TRUE(ChecksumOk(l.text)) << l.text;
    const std::string address = Body(l.text).substr(0, 6);
    if (burst.empty() || burst.back() != address) burst.push_back(address);
  }
  EXPECT_EQ(burst, (Texts{"$GNGGA", "$GNGNS", "$GNGSA", "$GPGSV", "$GLGSV", "$GNRMC"}));
}

TEST_F(VirtualLoggerTest, LogsByDistanceAlone) {
  options.periodTenths = 0;
  options.distanceTenths = 500;  // every 50 m
  Boot();
  Pass(120'000);
  const auto& records = Logger().Flash().Logged();
  ASSERT_GE(records.size(), 3u);
  const SyntheticTrack track(kStartUtcMs, options.latitude, options.longitude, options.seed);
  for (size_t i = 1; i < records.size(); ++i) {
    EXPECT_EQ(records[i].rcr, 4);
    const double metres = track.DistanceBetween(records[i - 1].fix, records[i].fix);
    EXPECT_GE(metres, 49.9);
    // Taken at the first fix past the mark: at most one fix's travel beyond it.
    EXPECT_LE(metres, 50.0 + records[i].fix.speedKmh / 3.6 + 1.0);
  }
}

TEST_F(VirtualLoggerTest, EraseTakesItsTimeBeforeTheAcknowledgement) {
  options.prefillRecords = 100;
  Boot();
  Pass(20);
  Send("$PMTK182,6,1");
  EXPECT_EQ(Replies(3'000), Texts{});
  EXPECT_TRUE(Logger().Erasing());
  EXPECT_EQ(Replies(1'200), Texts{"$PMTK001,182,6,3"});
  EXPECT_EQ(Exchange("$PMTK182,2,10"), (Texts{"$PMTK182,3,10,00000000", "$PMTK001,182,2,3"}));
}

TEST_F(VirtualLoggerTest, BaudChangeAcknowledgesAtTheOldRateThenOnlyTheNewRateReads) {
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PMTK251,9600", 200), Texts{"$PMTK001,251,3"});
  raw.clear();
  Pass(3'000);
  EXPECT_FALSE(raw.empty());
  EXPECT_EQ(raw.find_first_of("$\r\n"), std::string::npos);  // noise only

  port.Close();
  std::string error;
  ASSERT_TRUE(port.Open("/dev/virtual0", 9600, error));
  pending.clear();
  bool gga = false;
  for (const Line& l : Pass(3'000))
    gga = gga || (StartsWith(l.text, "$GPGGA") && ChecksumOk(l.text));
  EXPECT_TRUE(gga);
  EXPECT_EQ(Exchange("$PMTK000"), Texts{"$PMTK001,0,3"});
  EXPECT_EQ(Logger().Baud(), 9600);
}

TEST_F(VirtualLoggerTest, EpoUploadInBinaryModeRoundTrip) {
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PMTK607"), Texts{"$PMTK707,0,0,0,0,0,0,0,0,0"});
  EXPECT_EQ(Exchange("$PMTK253,1,115200"), Texts{"$PMTK001,253,3"});
  ASSERT_TRUE(Logger().BinaryMode());
  raw.clear();
  Pass(2'000);
  EXPECT_EQ(raw, "");  // no NMEA while in binary mode

  // Two 6-hour segments of 32 records of 60 bytes; each record starts with its start hour.
  const uint32_t hour = 388488;  // 2024-05-01 00:00 in GPS hours
  std::string data;
  for (uint32_t h : {hour, hour + 6})
    for (int r = 0; r < 32; ++r) {
      std::string rec(60, static_cast<char>(r));
      rec[0] = static_cast<char>(h & 0xFF);
      rec[1] = static_cast<char>((h >> 8) & 0xFF);
      rec[2] = static_cast<char>(h >> 16);
      data += rec;
    }
  uint16_t seq = 0;
  for (size_t at = 0; at < data.size(); at += 180, ++seq) {
    std::string piece = data.substr(at, 180);
    piece.resize(180, '\0');
    std::string payload{static_cast<char>(seq & 0xFF), static_cast<char>(seq >> 8)};
    port.Write(Packet(722, payload + piece));
    raw.clear();
    Pass(100);
    unsigned char sum = 0x0C ^ 0x02 ^ (seq & 0xFF) ^ (seq >> 8) ^ 0x01;
    const std::string ack = std::string("\x04\x24\x0C\x00\x02\x00", 6) + payload + "\x01" +
                            static_cast<char>(sum) + "\r\n";
    EXPECT_EQ(raw, ack) << "packet " << seq;
  }
  port.Write(Packet(722, std::string("\xFF\xFF", 2) + std::string(180, '\0')));
  Pass(100);
  EXPECT_EQ(Logger().EpoSets(), 2);

  // Back to NMEA at 115200: the packet exactly as a client sends it, its acknowledgement.
  raw.clear();
  port.Write(std::string("\x04\x24\x0E\x00\xFD\x00\x00\x00\xC2\x01\x00\x30\x0D\x0A", 14));
  Pass(50);
  EXPECT_EQ(raw, std::string("\x04\x24\x0C\x00\x01\x00\xFD\x00\x03\xF3\x0D\x0A", 12));
  EXPECT_FALSE(Logger().BinaryMode());
  bool gga = false;
  for (const Line& l : Pass(1'500)) gga = gga || StartsWith(l.text, "$GPGGA");
  EXPECT_TRUE(gga);

  // Week 2312, 72 h and 78 h into it; now lies in the first segment.
  EXPECT_EQ(Exchange("$PMTK607"),
            Texts{"$PMTK707,2,2312,259200,2312,280800,2312,259200,2312,259200"});
  EXPECT_EQ(Exchange("$PMTK127"), Texts{"$PMTK001,127,3"});
  EXPECT_EQ(Exchange("$PMTK607"), Texts{"$PMTK707,0,0,0,0,0,0,0,0,0"});
}

TEST_F(VirtualLoggerTest, ReceiverSettingsQueriesReflectWrites) {
  Boot();
  Pass(20);
  const struct {
    const char* command;
    Texts replies;
  } steps[] = {
      {"$PMTK414", {"$PMTK514,0,1,0,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0"}},
      {"$PMTK314,1,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0", {"$PMTK001,314,3"}},
      {"$PMTK414", {"$PMTK514,1,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0"}},
      {"$PMTK300,200,0,0,0,0", {"$PMTK001,300,3"}},
      {"$PMTK400", {"$PMTK500,200,0,0,0,0"}},
      {"$PMTK300,50,0,0,0,0", {"$PMTK001,300,2"}},
      {"$PMTK301,1", {"$PMTK001,301,3"}},
      {"$PMTK401", {"$PMTK501,1"}},
      {"$PMTK313,0", {"$PMTK001,313,3"}},
      {"$PMTK413", {"$PMTK513,0"}},
      {"$PMTK314,-1", {"$PMTK001,314,3"}},
      {"$PMTK414", {"$PMTK514,0,1,0,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0"}},
  };
  for (const auto& s : steps) EXPECT_EQ(Exchange(s.command), s.replies) << s.command;

  // Output follows the rates: GLL and ZDA every fix, GSV every fifth, five fixes a second.
  Exchange("$PMTK314,1,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0");
  int gll = 0, zda = 0, gsv1 = 0, gga = 0;
  for (const Line& l : Pass(2'000)) {
    gll += StartsWith(l.text, "$GPGLL");
    zda += StartsWith(l.text, "$GPZDA");
    gsv1 += StartsWith(l.text, "$GPGSV,") && l.text.compare(9, 2, "1,") == 0;
    gga += StartsWith(l.text, "$GPGGA");
  }
  EXPECT_NEAR(gga, 10, 1);
  EXPECT_EQ(gll, gga);
  EXPECT_EQ(zda, gga);
  EXPECT_NEAR(gsv1, 2, 1);
}

TEST_F(VirtualLoggerTest, RestartsGoQuietThenAnnounceThemselves) {
  Boot();
  Pass(20);
  Exchange("$PMTK314,1,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0");
  Send("$PMTK101");
  const int64_t sent = loop.NowMs();
  std::vector<Line> lines = Pass(1'500);
  size_t i = 0;
  while (i < lines.size() && lines[i].text != "$PMTK011,MTKGPS*08") {
    // Nothing but what was already on the line before the restart.
    EXPECT_LT(lines[i].ms - sent, 30) << lines[i].text;
    ++i;
  }
  ASSERT_LT(i + 1, lines.size());
  EXPECT_EQ(lines[i + 1].text, "$PMTK010,001*2E");
  EXPECT_GE(lines[i].ms - sent, 400);
  // The hot restart keeps the settings; a factory reset restores the defaults.
  EXPECT_EQ(Exchange("$PMTK414"), Texts{"$PMTK514,1,1,0,1,1,5,0,0,0,0,0,0,0,0,0,0,0,1,0"});
  Send("$PMTK104");
  Pass(1'500);
  EXPECT_EQ(Exchange("$PMTK414"), Texts{"$PMTK514,0,1,0,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0"});
}

TEST_F(VirtualLoggerTest, TwoSetLoggerKeepsItsProfiles) {
  options.formatCode = 6;
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PTSI760,0"),
            Texts{"$PTSI760,2,T10D0S0A1L10H60LT50MT10HT10B1V0,T50D0S0A0L10H60LT50MT10HT10B1V0"});
  Exchange("$PTSI760,1,T20D0S0A0L5H50LT40MT20HT10B0V1,T10D500S0A0L10H60LT50MT10HT10B1V0");
  EXPECT_EQ(Exchange("$PTSI760,0"),
            Texts{"$PTSI760,2,T20D0S0A0L5H50LT40MT20HT10B0V1,T10D500S0A0L10H60LT50MT10HT10B1V0"});
}

TEST_F(VirtualLoggerTest, DataLineFaultsHitEveryLineAtRateOne) {
  options.prefillRecords = 100;
  options.checksumErrorRate = 1.0;
  Boot();
  Pass(20);
  Send("$PMTK182,7,0,10000");
  int data = 0, bad = 0, ack = 0;
  for (const Line& l : Pass(15'000)) {
    if (StartsWith(l.text, "$PMTK182,8,")) {
      ++data;
      bad += !ChecksumOk(l.text);
    }
    ack += l.text == "$PMTK001,182,7,3*20";
  }
  EXPECT_EQ(data, 32);
  EXPECT_EQ(bad, 32);
  EXPECT_EQ(ack, 1);

  // Dropped lines: only the acknowledgement comes.
  options.checksumErrorRate = 0;
  options.dropLineRate = 1.0;
  sim.reset();
  port.Close();
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PMTK182,7,0,1000"), Texts{"$PMTK001,182,7,3"});
}

TEST_F(VirtualLoggerTest, AcknowledgementFaults) {
  options.ackFailRate = 1.0;
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PMTK000"), Texts{"$PMTK001,0,2"});
  EXPECT_EQ(Exchange("$PMTK182,2,2"), (Texts{"$PMTK182,3,2,0002003F", "$PMTK001,182,2,2"}));

  options.ackFailRate = 0;
  options.ackMissingRate = 1.0;
  sim.reset();
  port.Close();
  Boot();
  Pass(20);
  EXPECT_EQ(Exchange("$PMTK000"), Texts{});
  EXPECT_EQ(Exchange("$PMTK182,2,2"), Texts{"$PMTK182,3,2,0002003F"});
  EXPECT_EQ(Exchange("$PMTK605"), Texts{"$PMTK705,AXN_1.0-B_1.3_C01,001D,QST1300,1.0"});
}

TEST_F(VirtualLoggerTest, HangsUpAfterTheGivenNumberOfBytes) {
  options.hangUpAfterBytes = 500;
  Boot();
  Pass(5'000);
  EXPECT_EQ(raw.size(), 500u);
  EXPECT_TRUE(Logger().HungUp());
  EXPECT_TRUE(sim->Link().HungUp());
  raw.clear();
  Send("$PMTK000");
  Pass(2'000);
  EXPECT_EQ(raw, "");
}

TEST_F(VirtualLoggerTest, RepliesComeAfterTheConfiguredDelay) {
  options.replyDelayMs = 700;
  Boot();
  Pass(20);
  Send("$PMTK000");
  const int64_t sent = loop.NowMs();
  int64_t at = -1;
  for (const Line& l : Pass(2'000))
    if (l.text == "$PMTK001,0,3*30") at = l.ms;
  ASSERT_GE(at, 0);
  EXPECT_GE(at - sent, 700);
  EXPECT_LT(at - sent, 800);
}

TEST_F(VirtualLoggerTest, NoiseBetweenSentencesLeavesTheSentencesIntact) {
  options.garbageBetweenSentences = 1.0;
  Boot();
  int noisy = 0, sentences = 0;
  for (const Line& l : Pass(3'000)) {
    if (!StartsWith(Body(l.text), "$GP")) continue;
    ++sentences;
    noisy += l.text[0] != '$';
    EXPECT_TRUE(ChecksumOk(l.text)) << l.text;
  }
  EXPECT_GT(sentences, 0);
  EXPECT_EQ(noisy, sentences);
}

TEST_F(VirtualLoggerTest, ClockBehindBy1024WeeksDatesStreamAndLogUntilTheClockIsSet) {
  options.clockWeeksBehind1024 = true;
  options.periodTenths = 10;
  Boot();
  std::string rmc;
  for (const Line& l : Pass(2'500))
    if (StartsWith(l.text, "$GPRMC")) rmc = Body(l.text);
  ASSERT_FALSE(rmc.empty());
  // 2024-05-01 less 7168 days is 2004-09-15.
  EXPECT_NE(rmc.find(",150904,"), std::string::npos) << rmc;
  ASSERT_FALSE(Logger().Flash().Logged().empty());
  const int64_t logged = Logger().Flash().Logged().back().fix.utcMs;
  EXPECT_NEAR(static_cast<double>(logged), static_cast<double>(kStartUtcMs - 7168LL * 86400000),
              3000.0);

  EXPECT_EQ(Exchange("$PMTK335,2024,5,1,0,0,3"), Texts{"$PMTK001,335,3"});
  rmc.clear();
  for (const Line& l : Pass(1'500))
    if (StartsWith(l.text, "$GPRMC")) rmc = Body(l.text);
  EXPECT_NE(rmc.find(",010524,"), std::string::npos) << rmc;
}

TEST_F(VirtualLoggerTest, StopLogAcknowledgedButIgnored) {
  options.ignoreStopLog = true;
  options.periodTenths = 10;
  Boot();
  Pass(3'000);
  EXPECT_EQ(Exchange("$PMTK182,5"), Texts{"$PMTK001,182,5,3"});
  EXPECT_EQ(Exchange("$PMTK182,2,7"), (Texts{"$PMTK182,3,7,262", "$PMTK001,182,2,3"}));
  const uint32_t count = Logger().Flash().RecordCount();
  Pass(3'000);
  EXPECT_GT(Logger().Flash().RecordCount(), count);
}

// A link that records when each byte is handed over, to see the logger's own pacing.
class RecordingLink : public SimLink {
 public:
  explicit RecordingLink(VirtualEventLoop& loop) : loop_(loop) {}
  int64_t NowMs() override { return loop_.NowMs(); }
  void Schedule(int64_t delayMs, std::function<void()> fn) override {
    loop_.ScheduleIn(delayMs, std::move(fn));
  }
  void Send(std::string_view bytes) override {
    sent.push_back({loop_.NowMs(), std::string(bytes)});
  }
  void SetBaud(int) override {}
  void HangUp() override {}
  std::vector<Line> sent;

 private:
  VirtualEventLoop& loop_;
};

TEST_F(VirtualLoggerTest, PacedOutputTakesTheLineTimeOfTheBaudRate) {
  options.paceAtBaud = true;
  options.baud = 9600;
  RecordingLink link(loop);
  VirtualLogger logger(link, options);
  logger.Start();
  loop.SleepMs(100);
  link.sent.clear();
  logger.OnBytes(Frame("$PMTK182,7,0,800"));  // 2 KiB: about 4.1 KB of text
  loop.SleepMs(6'000);
  std::string all;
  std::vector<std::pair<size_t, int64_t>> handedOver;  // text length so far, time
  for (const Line& s : link.sent) {
    EXPECT_LE(s.text.size(), 10u);  // handed over in small slices
    all += s.text;
    handedOver.push_back({all.size(), s.ms});
  }
  size_t ackEnd = all.find("$PMTK001,182,7,3*20\r\n");
  ASSERT_NE(ackEnd, std::string::npos);
  ackEnd += 20;
  int64_t ackTime = 0;
  for (const auto& [length, ms] : handedOver)
    if (length >= ackEnd) {
      ackTime = ms;
      break;
    }
  // 10 bits per byte at 9600 baud.
  EXPECT_NEAR(static_cast<double>(ackTime - 100), static_cast<double>(ackEnd) * 10 * 1000 / 9600,
              30);
}

}  // namespace
}  // namespace quarnel::sim
