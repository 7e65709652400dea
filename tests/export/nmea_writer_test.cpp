/*
 * Tests the NMEA export. WriteNmea turns a record store, NmeaOptions, a field mask and a geoid
 * lookup into CR LF terminated $GPWPL, $GPGGA, $GPRMC, $GPGSA and $GPGSV sentences, and reports
 * how many points fell outside the geoid grid. Sentences checks each line's ending and XOR
 * checksum on its own, so the tests compare bodies only. Fix builds one standard record, and
 * AppendWithSats adds a fix followed by its satellite entry records. The cases cover coordinate
 * text, which mask bits empty which fields, fix status, geoid correction, waypoints, satellites,
 * ring order and a read-back with gpsbabel.
 */
#include "export/nmea_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale.h"

namespace quarnel {
namespace {

// Splits the text into sentences; checks each one's CR LF and checksum (computed here
// independently) and returns the sentences without "*hh".
std::vector<std::string> Sentences(const std::string& text) {
  std::vector<std::string> out;
  size_t b = 0;
  // An unterminated tail is reported and ends the scan. A line with no '*' is reported and
  // skipped.
  while (b < text.size()) {
    size_t e = text.find("\r\n", b);
    EXPECT_NE(e, std::string::npos) << "unterminated: " << text.substr(b);
    if (e == std::string::npos) break;
    std::string line = text.substr(b, e - b);
    b = e + 2;
    size_t star = line.rfind('*');
    // '*' must be followed by exactly two checksum characters.
    EXPECT_TRUE(star != std::string::npos && star + 3 == line.size()) << line;
    if (star == std::string::npos) continue;
    unsigned x = 0;
    // XOR of every character between '$' and '*', the NMEA checksum. It starts at index 1 to skip
    // the '$'.
    for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(line[i]);
    char hex[3];
    // Two uppercase hex digits, compared with the writer's.
    std::snprintf(hex, sizeof hex, "%02X", x);
    EXPECT_EQ(line.substr(star + 1), hex) << line;
    out.push_back(line.substr(0, star));
  }
  return out;
}

constexpr int32_t kBasicMask = kMaskUtc | kMaskValid | kMaskLatitude | kMaskLongitude |
                               kMaskHeight | kMaskSpeed | kMaskHeading | kMaskPdop | kMaskHdop |
                               kMaskVdop | kMaskNsat;

// Fixed time 2009-05-08 12:34:56.789. A speed of 18.52 km/h is 10 knots (18.52 / 1.852). The DOPs
// are in hundredths: 150, 90 and 120 are written as 1.50, 0.90 and 1.20. Five satellites used
// gives a 3D fix.
LogRecord Fix(double lat, double lon) {
  LogRecord r;
  r.Time = EncodeDateTime({2009, 5, 8, 12, 34, 56, 789});
  r.Valid = 0x0002;
  r.Latitude = lat;
  r.Longitude = lon;
  r.Height = 50.0;
  r.Speed = 18.52;
  r.Heading = 90.0f;
  r.Pdop = 150;
  r.Hdop = 90;
  r.Vdop = 120;
  r.SatsInView = 8;
  r.SatsUsed = 5;
  return r;
}

// Wraps WriteNmea and hands back the out-of-range count only when asked.
std::string Write(const RecordStore& s, const NmeaOptions& o, int32_t mask,
                  int* outOfRange = nullptr, const GeoidLookup& geoid = {}) {
  int n = 0;
  std::string text = WriteNmea(s, o, mask, geoid, n);
  if (outOfRange) *outOfRange = n;
  return text;
}

TEST(NmeaCoordinates, DegreesAndMinutes) {
  struct Case {
    bool lat;
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {true, 35.5, 6, "3530.000000,N"},  {false, 139.25, 6, "13915.000000,E"},
      {true, 5.25, 6, "0515.000000,N"},  {false, -0.5, 6, "00030.000000,W"},
      {true, -33.875, 4, "3352.5000,S"}, {false, -117.91815948486328, 8, "11755.08956909,W"},
      {true, 0.0, 4, "0000.0000,N"},     {true, 10.999999999, 6, "1100.000000,N"},  // 59.99999994'
      {true, std::nan(""), 6, ","},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.lat ? NmeaLatitude(c.value, c.decimals) : NmeaLongitude(c.value, c.decimals),
              c.text)
        << c.value;
}

TEST(NmeaWriter, FixRecordGivesGgaRmcGsaWithFixedGeoid) {
  RecordStore s;
  s.Append(Fix(35.5, 139.25));
  NmeaOptions o;
  o.fixedGeoidText = " 36.5 ";
  const std::string text = Write(s, o, kBasicMask);
  // Whole lines with their checksums, as a reader would see them.
  EXPECT_EQ(text.substr(0, text.find("\r\n") + 2),
            "$GPGGA,123456,3530.000000,N,13915.000000,E,1,5,0.90,13.500,M,36.5,M,,*74\r\n");
  EXPECT_EQ(Sentences(text),
            (std::vector<std::string>{
                "$GPGGA,123456,3530.000000,N,13915.000000,E,1,5,0.90,13.500,M,36.5,M,,",
                "$GPRMC,123456,A,3530.000000,N,13915.000000,E,10.000,90.00,080509,,,A",
                "$GPGSA,A,3,,,,,,,,,,,,,1.50,0.90,1.20",
            }));
}

TEST(NmeaWriter, OptionalFieldsAndFormats) {
  RecordStore s;
  LogRecord r = Fix(-33.875, -70.5);
  r.Dage = 3.6f;
  r.Dsta = 7;
  // Valid 0x0004 gives quality 2 in GGA and mode D in RMC.
  r.Valid = 0x0004;  // DGPS
  s.Append(r);
  NmeaOptions o;  // "Fixed value" with an empty edit: no geoid, height as logged
  o.latLonDecimals = 4;
  o.altitudeDecimals = 1;
  o.speedDecimals = 9;  // out of range: 4 decimals
  // The millisecond bit adds .789. Dage 3.6 rounds to 4 and Dsta 7 stays 7, both zero-padded to
  // four digits. An out-of-range speed precision falls back to 4 decimals: 10.0000 knots.
  auto lines = Sentences(Write(s, o, kBasicMask | kMaskMillisecond | kMaskDage | kMaskDsta));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "$GPGGA,123456.789,3352.5000,S,07030.0000,W,2,5,0.90,50.0,M,,,0004,0007");
  EXPECT_EQ(lines[1], "$GPRMC,123456.789,A,3352.5000,S,07030.0000,W,10.0000,90.00,080509,,,D");

  // Without UTC, position, height, speed, heading and DOP bits every field is empty; without
  // the VALID bit the fix counts as SPS; no DOP or SID bit: no $GPGSA.
  lines = Sentences(Write(s, o, kMaskNsat));
  EXPECT_EQ(lines, (std::vector<std::string>{"$GPGGA,,,,,,1,5,,,,,,,", "$GPRMC,,A,,,,,,,,,,A"}));

  // A NaN height leaves its fields empty; the model that logs heights above sea level keeps
  // them unchanged even with a geoid.
  r.Height = std::nan("");
  s.Clear();
  s.Append(r);
  o.fixedGeoidText = "30";
  // The NaN height leaves the height and its unit empty, while the fixed geoid 30 is still
  // written.
  EXPECT_EQ(Sentences(Write(s, o, kMaskHeight))[0], "$GPGGA,,,,,,1,,,,,30,M,,");
  s.Clear();
  s.Append(Fix(1, 2));
  // Height 50.0 is written unchanged even though a geoid of 30 is set.
  o.heightsAboveMsl = true;
  EXPECT_EQ(Sentences(Write(s, o, kMaskHeight))[0], "$GPGGA,,,,,,1,,,50.0,M,30,M,,");
}

TEST(NmeaWriter, FixStatusTable) {
  struct Case {
    uint16_t valid;
    const char* gga;
    const char* rmcStatus;
    const char* mode;
    const char* gsaFix;
  } cases[] = {
      {0x0001, "0", "V", "N", "1"},  {0x0002, "1", "A", "A", "3"}, {0x0010, "4", "A", "D", "3"},
      {0x0040, "6", "V", "E", "1"},  {0x0100, "8", "V", "S", "1"}, {0x0006, "1", "A", "A", "3"},
      {kAbsent16, "", "V", "", "3"},
  };
  for (const Case& c : cases) {
    RecordStore s;
    LogRecord r = Fix(1, 2);
    r.Valid = c.valid;
    s.Append(r);
    // NSAT puts 5 used satellites in the GGA. PDOP alone makes the GSA, filling only its PDOP
    // field.
    auto lines = Sentences(Write(s, NmeaOptions{}, kMaskValid | kMaskNsat | kMaskPdop));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], std::string("$GPGGA,,,,,,") + c.gga + ",5,,,,,,,") << c.valid;
    EXPECT_EQ(lines[1], std::string("$GPRMC,,") + c.rmcStatus + ",,,,,,,,,," + c.mode) << c.valid;
    EXPECT_EQ(lines[2], std::string("$GPGSA,A,") + c.gsaFix + ",,,,,,,,,,,,,1.50,,") << c.valid;
  }
  // Fewer than four used satellites: 2D.
  RecordStore s;
  LogRecord r = Fix(1, 2);
  // Three used satellites, fewer than four, so GSA reports fix type 2 (2D).
  r.SatsUsed = 3;
  s.Append(r);
  EXPECT_EQ(Sentences(Write(s, NmeaOptions{}, kMaskNsat | kMaskVdop))[2],
            "$GPGSA,A,2,,,,,,,,,,,,,,,1.20");
  // SatsUsed without the NSAT bit counts as 0.
  EXPECT_EQ(Sentences(Write(s, NmeaOptions{}, kMaskVdop))[2], "$GPGSA,A,2,,,,,,,,,,,,,,,1.20");
}

TEST(NmeaWriter, GridGeoidCorrectsHeightsAndCountsPointsOutside) {
  RecordStore s;
  s.Append(Fix(35.5, 139.25));
  s.Append(Fix(-1, 139.25));
  NmeaOptions o;
  o.useGrid = true;
  o.fixedGeoidText = "99";  // ignored with a grid
  // A point inside the grid gets 36.66236246, written as 36.662, with height 50 - 36.66236246 =
  // 13.338. A point outside gets NaN: height 50.000 unchanged, geoid empty, and it is counted.
  GeoidLookup grid = [](double lat, double) { return lat > 0 ? 36.66236246 : std::nan(""); };
  int outside = 0;
  auto lines = Sentences(Write(s, o, kMaskLatitude | kMaskHeight, &outside, grid));
  // Two sentences per record, GGA and RMC; no GSA, since neither DOP nor SID is in the mask.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "$GPGGA,,3530.000000,N,,,1,,,13.338,M,36.662,M,,");
  EXPECT_EQ(lines[2], "$GPGGA,,0100.000000,S,,,1,,,50.000,M,,,,");
  EXPECT_EQ(outside, 1);
  EXPECT_EQ(
      NmeaOutOfRangeMessage(outside, true),
      " The latitude longitude outside the geoid range is contained.\r\n Number of points = 1");
  // A grid that failed to load counts every record.
  Write(s, o, kMaskHeight, &outside, GeoidLookup{});
  EXPECT_EQ(outside, 2);
}

TEST(NmeaWriter, WaypointsForButtonAndMarkedRecords) {
  RecordStore s;
  LogRecord r = Fix(35.5, 139.25);
  // Of these four Rcr values, 0x0008 and 0x1000|0x0001 become waypoints, numbered 1 and 2 in
  // record order after the prefix.
  for (uint16_t rcr : {0x0001, 0x0008, 0x0002, 0x1000 | 0x0001}) {
    r.Rcr = rcr;
    s.Append(r);
  }
  NmeaOptions o;
  o.wplPrefix = "WP_";
  auto lines = Sentences(Write(s, o, kMaskLatitude | kMaskLongitude | kMaskRcr));
  std::vector<std::string> wpl;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("$GPWPL", 0) == 0) {
      wpl.push_back(lines[i]);
      EXPECT_EQ(lines[i + 1].substr(0, 6), "$GPGGA");  // the waypoint comes before its GGA
    }
  EXPECT_EQ(wpl, (std::vector<std::string>{"$GPWPL,3530.000000,N,13915.000000,E,WP_1",
                                           "$GPWPL,3530.000000,N,13915.000000,E,WP_2"}));
  // Without the RCR bit in the mask (every GR-245 log) a record the decoder marked after a
  // Holux waypoint text (Rcr 0x8008) is still a waypoint; one without a mark (0x8000) is not.
  RecordStore holux;
  for (uint16_t rcr : {kAbsent16, uint16_t{0x8008}, kAbsent16}) {
    r.Rcr = rcr;
    holux.Append(r);
  }
  lines = Sentences(Write(holux, o, kMaskLatitude | kMaskLongitude));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("$GPWPL", 0) == 0; }),
            1);
}

// A fix with satellite entries: `used` of them used in the fix.
void AppendWithSats(RecordStore& s, int count, int used) {
  LogRecord r = Fix(1, 2);
  r.Kind = kKindFixWithSats;
  r.SatCount = static_cast<uint8_t>(count);
  r.SatsUsed = static_cast<int16_t>(kAbsent16);
  s.Append(r);
  for (int k = 1; k <= count; ++k) {
    LogRecord e = r;
    e.Kind = k == count ? kKindLastSatellite : kKindSatellite;
    e.Sid = static_cast<int16_t>(k + (k <= used ? 0x100 : 0));
    e.Elevation = static_cast<int16_t>(10 + k);
    e.Azimuth = static_cast<int16_t>(k == 2 ? kAbsent16 : 200 + k);
    e.Snr = static_cast<int16_t>(5);
    s.Append(e);
  }
}

TEST(NmeaWriter, SatelliteSentences) {
  RecordStore s;
  AppendWithSats(s, 5, 3);
  const int32_t mask = kMaskSid | kMaskElevation | kMaskAzimuth | kMaskSnr | kMaskPdop;
  auto lines = Sentences(Write(s, NmeaOptions{}, mask));
  // GGA, RMC, GSA, then two GSV sentences for five satellites at four per sentence. Three used is
  // below four, so GSA gives fix 2; entry 2's azimuth field is empty.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "$GPGSA,A,2,01,02,03,,,,,,,,,,1.50,,");
  EXPECT_EQ(lines[3], "$GPGSV,2,1,5,01,11,201,05,02,12,,05,03,13,203,05,04,14,204,05");
  EXPECT_EQ(lines[4], "$GPGSV,2,2,5,05,15,205,05");

  // Without the SNR bit its fields are empty; fourteen used satellites: the first twelve.
  s.Clear();
  AppendWithSats(s, 14, 14);
  lines = Sentences(Write(s, NmeaOptions{}, kMaskSid | kMaskElevation | kMaskAzimuth));
  // Fourteen satellites need four GSV sentences, the last holding two (14 = 4 + 4 + 4 + 2). GSA
  // stops at twelve.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2], "$GPGSA,A,3,01,02,03,04,05,06,07,08,09,10,11,12,,,");
  EXPECT_EQ(lines[6], "$GPGSV,4,4,14,13,23,213,,14,24,214,");
  // SatsUsed, when logged, replaces the count of flagged entries.
  s.Clear();
  AppendWithSats(s, 2, 2);
  LogRecord first = s.Records()[0];
  first.SatsUsed = 6;
  RecordStore t;
  t.Append(first);
  for (size_t i = 1; i < s.Count(); ++i) t.Append(s.Records()[i]);
  // SatsUsed 6 from the first record gives fix 3, while GSA still lists only the two flagged
  // entries.
  EXPECT_EQ(Sentences(Write(t, NmeaOptions{}, kMaskSid | kMaskNsat))[2],
            "$GPGSA,A,3,01,02,,,,,,,,,,,,,");
}

TEST(NmeaWriter, RingOrderStartsAtNewestMark) {
  RecordStore s;
  for (int i = 0; i < 3; ++i) {
    LogRecord r = Fix(1, 2);
    r.Time = EncodeDateTime({2020, 1, 1, 10, i, 0, 0});
    s.Append(r);
  }
  AppendWithSats(s, 2, 2);  // record 3 with its entries
  // Output starts at record 1 and wraps around: records 1 and 2, record 3 (Fix's own 12:34:56, its
  // entries giving no GGA of their own), then record 0.
  s.SetNewestMark(1, 0);
  std::vector<std::string> times;
  for (const std::string& l : Sentences(Write(s, NmeaOptions{}, kMaskUtc)))
    if (l.rfind("$GPGGA", 0) == 0) times.push_back(l.substr(7, 6));
  EXPECT_EQ(times, (std::vector<std::string>{"100100", "100200", "123456", "100000"}));
  s.SetNewestMark(0, 0);
  times.clear();
  for (const std::string& l : Sentences(Write(s, NmeaOptions{}, kMaskUtc)))
    if (l.rfind("$GPGGA", 0) == 0) times.push_back(l.substr(7, 6));
  EXPECT_EQ(times.front(), "100000");
  // An empty store writes nothing at all.
  EXPECT_EQ(Write(RecordStore{}, NmeaOptions{}, kMaskUtc), "");
}

// An independent reader: Debian's gpsbabel reads the written track back with the same times and
// positions.
TEST(NmeaWriter, GpsbabelReadsTrackBack) {
  // Skipped when gpsbabel is not on the PATH.
  if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gpsbabel is not installed";
  RecordStore s;
  std::vector<LogRecord> written;
  for (int i = 0; i < 12; ++i) {
    LogRecord r = Fix(35.6812 - 7.3 * i, 139.7671 - 31.1 * i);  // crosses to S and W
    r.Time = EncodeDateTime({2021, 3, 4, 5, 6 + i, 7, 120 + i});
    // Record 3 carries Rcr 0x0008, the value that made a waypoint above.
    r.Rcr = i == 3 ? 0x0008 : 0x0001;
    written.push_back(r);
    s.Append(r);
  }
  NmeaOptions o;
  o.fixedGeoidText = "12.5";
  const auto dir = std::filesystem::temp_directory_path();
  const std::string in = (dir / "quarnel_nmea_babel.nmea").string();
  const std::string out = (dir / "quarnel_nmea_babel.csv").string();
  std::ofstream(in, std::ios::binary) << Write(s, o, kBasicMask | kMaskMillisecond | kMaskRcr);
  // "-t" reads the NMEA as a track, and unicsv with utc=0 writes times in UTC, matching the logged
  // times.
  ASSERT_EQ(
      std::system(("gpsbabel -t -i nmea -f '" + in + "' -o unicsv,utc=0 -F '" + out + "'").c_str()),
      0);
  std::ifstream csv(out);
  std::string line;
  std::getline(csv, line);
  auto cells = [](const std::string& text) {
    std::vector<std::string> f;
    // The CR of the CR LF ending is cut off before the line is split at commas.
    std::stringstream ss(text.substr(0, text.find('\r')));  // lines end in CR LF
    for (std::string cell; std::getline(ss, cell, ',');) f.push_back(cell);
    return f;
  };
  const std::vector<std::string> head = cells(line);
  auto column = [&](const std::string& name) {
    // Gives head.size() when the title is missing; the time and date columns are asserted present.
    return static_cast<size_t>(std::find(head.begin(), head.end(), name) - head.begin());
  };
  const size_t latCol = column("Latitude"), lonCol = column("Longitude"),
               altCol = column("Altitude"), dateCol = column("Date"), timeCol = column("Time");
  ASSERT_LT(timeCol, head.size()) << line;
  ASSERT_LT(dateCol, head.size()) << line;
  size_t n = 0;
  while (std::getline(csv, line)) {
    const std::vector<std::string> f = cells(line);
    ASSERT_EQ(f.size(), head.size()) << line;
    ASSERT_LT(n, written.size());
    const LogRecord& r = written[n++];
    EXPECT_NEAR(std::stod(f[latCol]), r.Latitude, 1e-6) << line;
    EXPECT_NEAR(std::stod(f[lonCol]), r.Longitude, 1e-6) << line;
    // The fixed geoid is subtracted: 50 - 12.5 = 37.5. The tolerance allows for the written
    // decimals.
    EXPECT_NEAR(std::stod(f[altCol]), 50.0 - 12.5, 0.05) << line;
    // gpsbabel's date and time columns, joined by a blank, must match the logged time to the
    // millisecond.
    EXPECT_EQ(f[dateCol] + " " + f[timeCol], FormatDateTime("yyyy/mm/dd hh:nn:ss.zzz", r.Time));
  }
  EXPECT_EQ(n, written.size());
  std::filesystem::remove(in);
  std::filesystem::remove(out);
}

}  // namespace
}  // namespace quarnel
