#include "agps/epo_data.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "agps/agps.h"
#include "platform/paths.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

// EPO data of `segments` 6-hour segments from GPS hour `firstHour`, records of `length` bytes
// (32 records per segment; the rest of each record is filler).
std::string MakeEpo(uint32_t firstHour, int segments, int length = 60) {
  std::string data;
  for (int s = 0; s < segments; ++s) {
    const uint32_t hour = firstHour + 6 * static_cast<uint32_t>(s);
    for (int sat = 0; sat < 32; ++sat) {
      std::string record(static_cast<size_t>(length), static_cast<char>(sat + 1));
      record[0] = static_cast<char>(hour & 0xFF);
      record[1] = static_cast<char>(hour >> 8 & 0xFF);
      record[2] = static_cast<char>(hour >> 16);
      data += record;
    }
  }
  return data;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

constexpr uint32_t kHour = 388488;  // 2024-05-01 00:00 in GPS hours
constexpr double kDay = 45413.0;    // 2024-05-01 00:00 as a date-time

TEST(EpoPackets, ReturnToNmeaCarriesTheBaudUnlessTheModelKeepsItsOwn) {
  EXPECT_EQ(Hex(ToNmeaPacket(115200, "MTK-Generic")), "04 24 0E 00 FD 00 00 00 C2 01 00 30 0D 0A");
  for (const char* key : {"M-core", "B-core", "AXN", "Unknown"})
    EXPECT_EQ(Hex(ToNmeaPacket(115200, key)), "04 24 0E 00 FD 00 00 00 00 00 00 F3 0D 0A") << key;
}

TEST(EpoPackets, DataAndEndPackets) {
  const std::string data = MakeEpo(kHour, 1);
  const std::string first = EpoDataPacket(0, std::string_view(data).substr(0, 180));
  ASSERT_EQ(first.size(), 191u);
  EXPECT_EQ(Hex(first.substr(0, 8)), "04 24 BF 00 D2 02 00 00");
  EXPECT_EQ(first.substr(8, 180), data.substr(0, 180));
  uint8_t sum = 0;
  for (size_t i = 2; i < 188; ++i) sum ^= static_cast<uint8_t>(first[i]);
  EXPECT_EQ(static_cast<uint8_t>(first[188]), sum);
  EXPECT_EQ(first.substr(189), "\r\n");

  const std::string shortPiece = EpoDataPacket(298, std::string(120, '\x11'));
  EXPECT_EQ(Hex(shortPiece.substr(6, 2)), "2A 01");
  EXPECT_EQ(shortPiece.substr(8 + 120, 60), std::string(60, '\0'));

  const std::string end = EpoEndPacket();
  ASSERT_EQ(end.size(), 191u);
  EXPECT_EQ(Hex(end.substr(4, 4)), "D2 02 FF FF");
  EXPECT_EQ(end.substr(8, 180), std::string(180, '\0'));
}

TEST(EpoData, RecordLength) {
  EXPECT_EQ(FindRecordLength(MakeEpo(kHour, 2, 60)), 60);
  EXPECT_EQ(FindRecordLength(MakeEpo(kHour, 2, 72)), 72);
  std::mt19937 rng(7);
  std::string noise(4000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  EXPECT_EQ(FindRecordLength(noise), 0);
  EXPECT_EQ(ValidityText(noise, "yyyy/mm/dd"), "");
  EXPECT_EQ(FindRecordLength(""), 0);
  EXPECT_EQ(FindRecordLength(MakeEpo(kHour, 1).substr(0, 50)), 0);
}

TEST(EpoData, ValidityText) {
  EXPECT_EQ(ValidityText(MakeEpo(kHour, 28), "yyyy/mm/dd"),
            "2024/05/01 00:00 to 2024/05/08 00:00 UTC (60bytes/sat. 7days)");
  EXPECT_EQ(ValidityText(MakeEpo(kHour + 18, 2, 72), "dd.mm.yyyy"),
            "01.05.2024 18:00 to 02.05.2024 06:00 UTC (72bytes/sat. 0days)");
}

TEST(EpoData, RealFileFromAnEpoServer) {
  const auto dir = test::TestDataDir();
  if (dir.empty()) GTEST_SKIP() << "no test data";
  std::string data;
  ASSERT_TRUE(ReadFileBytes((dir / "epo" / "MTK14.EPO").string(), data));
  EXPECT_EQ(FindRecordLength(data), 60);
  EXPECT_EQ(ValidityText(data, "yyyy/mm/dd"),
            "2009/05/08 00:00 to 2009/05/22 00:00 UTC (60bytes/sat. 14days)");
}

TEST(EpoData, UploadPlan) {
  const std::string week = MakeEpo(kHour, 28);      // 53760 bytes
  const std::string twoWeeks = MakeEpo(kHour, 56);  // 107520 bytes
  struct Case {
    const std::string* data;
    double reference;
    size_t offset;
  };
  const Case cases[] = {
      {&twoWeeks, kDay + 0.5 + 0.01, 3840},  // inside the third segment
      {&twoWeeks, kDay - 3, 0},              // before the data
      {&week, kDay + 3, 0},                  // a file within the limit is sent whole
      {&week, kDay + 6.5 + 0.1, 0},          // inside the second-to-last segment
  };
  for (const Case& c : cases) {
    const auto plan = PlanEpoUpload(*c.data, c.reference, 28);
    ASSERT_TRUE(plan) << c.reference;
    EXPECT_EQ(plan->offset, c.offset) << c.reference;
    EXPECT_EQ(plan->limit, 53760u);
  }
  // At or after the start of the last segment nothing useful follows.
  EXPECT_FALSE(PlanEpoUpload(week, kDay + 6.75, 28));
  EXPECT_FALSE(PlanEpoUpload(week, kDay + 30, 28));
  EXPECT_FALSE(PlanEpoUpload(week.substr(0, 1000), kDay, 28));
}

TEST(AgpsText, ProxyServerValues) {
  struct Case {
    const char* value;
    const char* host;
    const char* port;
  } cases[] = {
      {"http=p1:8080;ftp=gw:2121;https=p1:8080", "gw", "2121"},
      {"proxy:8080", "proxy", "21"},
      {"proxy:80", "proxy", "21"},
      {"proxy", "proxy", ""},
  };
  for (const Case& c : cases) {
    const ProxyServerValue v = ParseProxyServer(c.value);
    EXPECT_EQ(v.host, c.host) << c.value;
    EXPECT_EQ(v.port, c.port) << c.value;
  }
}

TEST(AgpsText, CopyPaths) {
  EXPECT_EQ(EpoCopyPath("/gps/MTK14.EPO", "MTK7d.EPO"), "/gps/MTK7d.EPO");
  EXPECT_EQ(EpoCopyPath("/gps/epo", "pub/MTK7d.EPO"), "/gps/epo/MTK7d.EPO");
  EXPECT_EQ(EpoCopyPath("/gps/epo/", "http://host/epo/"), "/gps/epo/MTK8d.EPO");
  EXPECT_EQ(ProxyTypeFromText("nonsense"), ProxyType::UserSite);
  EXPECT_STREQ(ProxyTypeHint(ProxyTypeFromText("Open")), "Open (Send command OPEN)");
}

}  // namespace
}  // namespace quarnel
