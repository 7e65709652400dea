#include "agps/epo_data.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "agps/agps.h"
#include "agps/epo_samples.h"
#include "platform/paths.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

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

using test::kDay;
using test::kHour;
using test::MakeEpo;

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

  // The upload takes only the two lengths receivers know; a length found by the search of
  // other repeats (here 100: the start hour recurs once, 100 bytes on) is no EPO record.
  EXPECT_EQ(UploadRecordLength(MakeEpo(kHour, 2, 60)), 60);
  EXPECT_EQ(UploadRecordLength(MakeEpo(kHour, 2, 72)), 72);
  std::string odd = noise.substr(0, 300);
  odd.replace(100, 3, odd.substr(0, 3));
  ASSERT_EQ(FindRecordLength(odd), 100);
  EXPECT_EQ(UploadRecordLength(odd), 0);
  EXPECT_EQ(UploadRecordLength(noise), 0);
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
  const std::string week72 = MakeEpo(kHour, 28, 72);
  const std::string twoWeeks72 = MakeEpo(kHour, 56, 72);
  struct Case {
    const std::string* data;
    int length;
    int limit;
    double reference;
    size_t offset;
    size_t bytes;
  };
  const Case cases[] = {
      {&twoWeeks, 60, 28, kDay + 0.5 + 0.01, 3840, 53760},  // inside the third segment
      {&twoWeeks, 60, 28, kDay - 3, 0, 53760},              // before the data
      {&week, 60, 28, kDay + 3, 0, 53760},                  // within the limit: sent whole
      {&week, 60, 28, kDay + 6.5 + 0.1, 0, 53760},          // inside the second-to-last
      // 72-byte records: segments of 2304 bytes, so the third starts at 4608 (a plan in
      // 1920-byte steps would start 48 bytes into a record there).
      {&twoWeeks72, 72, 28, kDay + 0.5 + 0.01, 4608, 64512},
      {&twoWeeks72, 72, 5, kDay + 0.5 + 0.01, 4608, 11520},
      {&week72, 72, 28, kDay + 3, 0, 64512},
      // The capacity larger than what is left after the start segment: the rest is sent.
      {&twoWeeks, 60, 28, kDay + 13 + 0.01, 52 * 1920, 4 * 1920},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes, limit " << c.limit << ", reference "
                                    << c.reference - kDay);
    const auto plan = PlanEpoUpload(*c.data, c.length, c.reference, c.limit);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->offset, c.offset);
    EXPECT_EQ(plan->bytes, c.bytes);
    EXPECT_EQ(plan->offset % static_cast<size_t>(c.length), 0u);
  }
  // At or after the start of the last segment nothing useful follows.
  EXPECT_FALSE(PlanEpoUpload(week, 60, kDay + 6.75, 28));
  EXPECT_FALSE(PlanEpoUpload(week, 60, kDay + 30, 28));
  EXPECT_FALSE(PlanEpoUpload(week.substr(0, 1000), 60, kDay, 28));
  EXPECT_FALSE(PlanEpoUpload(week72, 72, kDay + 6.75, 28));
  // A record cut short at the end is not sent.
  const auto cut = PlanEpoUpload(week.substr(0, week.size() - 20), 60, kDay, 28);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->bytes, week.size() - 60);
}

TEST(AgpsText, FtpProxyValues) {
  struct Case {
    const char* value;
    bool ftp;  // names an FTP proxy
    const char* host;
    const char* port;
  } cases[] = {
      {"ftp://gw.example:2121/", true, "gw.example", "2121"},
      {"FTP://user:pw@gw.example:8080", true, "gw.example", "8080"},  // the port as written
      {"gw.example:80", true, "gw.example", "80"},
      {" gw.example ", true, "gw.example", ""},  // no port: the old one stays
      {"ftp://[2001:db8::1]:2121", true, "2001:db8::1", "2121"},
      {"http://proxy.example:8080/", false, "", ""},
      {"https://proxy.example:443", false, "", ""},
      {"socks5://user:pw@gw.example:1080", false, "", ""},
      {"gw.example:http", false, "", ""},
      {"ftp://:21", false, "", ""},
  };
  for (const Case& c : cases) {
    const std::optional<ProxyAddress> v = ParseFtpProxy(c.value);
    ASSERT_EQ(v.has_value(), c.ftp) << c.value;
    if (!v) continue;
    EXPECT_EQ(v->host, c.host) << c.value;
    EXPECT_EQ(v->port, c.port) << c.value;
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
