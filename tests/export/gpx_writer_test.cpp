/*
 * Tests the GPX writer on hand-built record stores. The tests check that each logged field becomes
 * the right GPX element, that ring-ordered logs come out oldest first, that long gaps and logging
 * markers split tracks, that button records become waypoints, and that heights follow the geoid
 * options. The output is also checked for well-formed XML and against the GPX 1.1 schema. The last
 * test builds raw log images, runs them through the decoder, and feeds the decoded store to the
 * writer.
 */
#include "export/gpx_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "export/log_decoder.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quarnel {
namespace {

// Every field the writer can emit; tests narrow this to see which elements depend on which mask
// bits.
constexpr int32_t kAll = kMaskUtc | kMaskValid | kMaskLatitude | kMaskLongitude | kMaskHeight |
                         kMaskSpeed | kMaskHeading | kMaskPdop | kMaskHdop | kMaskVdop | kMaskNsat |
                         kMaskSid | kMaskRcr | kMaskMillisecond;
// The 250 ms part is visible only while kMaskMillisecond is in the mask.
const double kT0 = EncodeDateTime({2024, 5, 1, 3, 4, 5, 250});
// Record times are in days, so one second is 1/86400 of a day.
constexpr double kSecond = 1.0 / 86400;

// Fields are chosen to give a fixed expected output: Pdop 180 prints as 1.80, Valid 2 with 7
// satellites used gives "3d", and an rcr of 8 marks a button record that becomes a waypoint.
LogRecord Fix(double time, double lat, uint16_t rcr = 1) {
  LogRecord r;
  r.Time = time;
  r.Valid = 2;
  r.Latitude = lat;
  r.Longitude = 139.25;
  r.Height = 40.5;
  r.Speed = 36;  // 10 m/s
  r.Heading = 90.5f;
  r.Pdop = 180;
  r.Hdop = 95;
  r.Vdop = 150;
  r.SatsUsed = 7;
  r.SatsInView = 10;
  r.Rcr = rcr;
  return r;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // Searching again from p + 1 counts overlapping matches as well.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::vector<std::string> Latitudes(const std::string& text, const char* tag) {
  std::vector<std::string> out;
  // The tag must follow "<" directly, so "wpt" does not match inside "<trkpt".
  const std::regex re(std::string("<") + tag + " lat=\"([-0-9.]+)\"");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    out.push_back((*it)[1]);
  return out;
}

// Runs with no geoid lookup and throws away the out-of-range count, which only the geoid test
// reads.
std::string Write(const RecordStore& s, const GpxOptions& o = {}, int32_t mask = kAll) {
  int outOfRange = 0;
  return WriteGpx(s, o, mask, {}, outOfRange);
}

TEST(GpxWriter, PointCarriesEveryLoggedField) {
  RecordStore s;
  s.Append(Fix(kT0, 35.5));
  const std::string gpx = Write(s);
  EXPECT_NE(gpx.find("<trkpt lat=\"35.500000000\" lon=\"139.250000000\"><ele>40.500</ele>"
                     "<time>2024-05-01T03:04:05.250Z</time><fix>3d</fix><sat>7</sat>"
                     "<hdop>0.95</hdop><vdop>1.50</vdop><pdop>1.80</pdop><extensions>"
                     "<gpxtpx:TrackPointExtension><gpxtpx:speed>10.000000</gpxtpx:speed>"
                     "<gpxtpx:course>90.50</gpxtpx:course></gpxtpx:TrackPointExtension>"
                     "</extensions></trkpt>"),
            std::string::npos)
      << gpx;
  // Without the fields in the mask: position only, whole seconds.
  const std::string bare = Write(s, {}, kMaskUtc | kMaskLatitude | kMaskLongitude);
  // Dropping kMaskMillisecond truncates 05.250 to 05, and dropping the other bits removes ele,
  // fix, sat, the DOPs and the extensions.
  EXPECT_NE(bare.find("<trkpt lat=\"35.500000000\" lon=\"139.250000000\"><time>"
                      "2024-05-01T03:04:05Z</time></trkpt>"),
            std::string::npos)
      << bare;
}

TEST(GpxWriter, FixKinds) {
  struct Case {
    uint16_t valid;
    int16_t used;
    const char* fix;  // "" none written
  };
  // Valid 2 gives "2d" or "3d" by satellites used (3 gives 2d, 7 gives 3d); 0x40 has no GPX fix
  // word, so no fix element is written.
  const Case cases[] = {{1, 0, "none"}, {2, 7, "3d"},  {2, 3, "2d"},
                        {4, 9, "dgps"}, {8, 9, "pps"}, {0x40, 5, ""}};
  for (const Case& c : cases) {
    RecordStore s;
    LogRecord r = Fix(kT0, 35.5);
    r.Valid = c.valid;
    r.SatsUsed = c.used;
    s.Append(r);
    const std::string gpx = Write(s);
    if (*c.fix)
      EXPECT_NE(gpx.find(std::string("<fix>") + c.fix + "</fix>"), std::string::npos) << c.valid;
    else
      EXPECT_EQ(gpx.find("<fix>"), std::string::npos) << c.valid;
  }
}

TEST(GpxWriter, RingOrderSessionsAndButtonWaypoints) {
  RecordStore s;
  // Newest records first in memory: 3 and 4 are newer than 1 and 2; the mark after record 4.
  s.Append(Fix(kT0 + 2000 * kSecond, 3.0, 8));  // button
  LogRecord sat = Fix(kT0 + 2000 * kSecond, 3.0);
  sat.Kind = kKindLastSatellite;
  s.Append(sat);  // satellite entries are never points
  s.Append(Fix(kT0 + 2001 * kSecond, 4.0));
  s.Append(Fix(kT0, 1.0));
  s.Append(Fix(kT0 + 5 * kSecond, 2.0));  // 5 s interval
  // Marks store index 3, the record after the newest one, so the writer begins there and wraps
  // around to get chronological order.
  s.SetNewestMark(3, kT0 + 2001 * kSecond);
  const std::string gpx = Write(s);
  // The satellite entry at index 1 is absent even though it copies a fix position.
  EXPECT_EQ(Latitudes(gpx, "trkpt"),
            (std::vector<std::string>{"1.000000000", "2.000000000", "3.000000000", "4.000000000"}));
  // 1995 s > max(600 s, 10 x 5 s): a new session, a track of its own.
  EXPECT_EQ(Count(gpx, "<trk>"), 2);
  EXPECT_EQ(Count(gpx, "<trkseg>"), 2);
  EXPECT_NE(gpx.find("<number>2</number>"), std::string::npos);
  EXPECT_EQ(Latitudes(gpx, "wpt"), std::vector<std::string>{"3.000000000"});
  EXPECT_NE(gpx.find("<name>KARTOVEX_1</name>"), std::string::npos);
  // Waypoints before tracks is the order the GPX schema requires.
  EXPECT_LT(gpx.find("<wpt "), gpx.find("<trk>"));  // waypoints before the track

  // A gap under ten minutes stays in the session, as does one under ten log intervals.
  RecordStore slow;
  // A 120 s interval raises the split threshold to max(600 s, 1200 s) = 1200 s.
  for (int i = 0; i < 5; ++i) slow.Append(Fix(kT0 + i * 120 * kSecond, i));  // 2 min interval
  slow.Append(Fix(kT0 + (4 * 120 + 1100) * kSecond, 9));                     // 1100 s < 10 x 120 s
  slow.Append(Fix(kT0 + (4 * 120 + 2400) * kSecond, 9));                     // 1300 s > 1200 s
  EXPECT_EQ(Count(Write(slow), "<trk>"), 2);
}

TEST(GpxWriter, HeightsFollowTheGeoidRule) {
  RecordStore s;
  s.Append(Fix(kT0, 35.5));
  GpxOptions o;
  o.fixedGeoidText = " 36.5 ";
  // The text is trimmed and parsed as a fixed geoid height: 40.5 - 36.5 = 4.0.
  EXPECT_NE(Write(s, o).find("<ele>4.000</ele>"), std::string::npos);
  // With heights already above sea level the geoid correction is skipped and 40.5 is kept.
  o.heightsAboveMsl = true;
  EXPECT_NE(Write(s, o).find("<ele>40.500</ele>"), std::string::npos);
  o = {};
  o.useGrid = true;
  int outOfRange = 0;
  const std::string gpx = WriteGpx(
      s, o, kAll, [](double, double) { return 10.25; }, outOfRange);
  EXPECT_NE(gpx.find("<ele>30.250</ele>"), std::string::npos);
  EXPECT_EQ(outOfRange, 0);
  // A NaN from the grid means the point lies outside the grid, and it is counted in outOfRange.
  WriteGpx(
      s, o, kAll, [](double, double) { return kNaN; }, outOfRange);
  EXPECT_EQ(outOfRange, 1);
}

TEST(GpxWriter, EmptyStoreAndNamesAreWellFormed) {
  RecordStore s;
  GpxOptions o;
  // Holds all four XML special characters, which must be escaped in the output.
  o.trackName = "a<b>&\"c\"";
  const std::string empty = Write(s, o);
  EXPECT_EQ(empty.find("<trk>"), std::string::npos);
  EXPECT_NE(empty.find("</gpx>"), std::string::npos);
  // A button record, so the name is also checked where a waypoint is present.
  s.Append(Fix(kT0, 35.5, 8));
  const std::string gpx = Write(s, o);
  EXPECT_NE(gpx.find("<name>a&lt;b&gt;&amp;&quot;c&quot;</name>"), std::string::npos);

  const std::string xmllint = "/usr/bin/xmllint";
  // The escaping checks above still run when xmllint is missing; only the well-formedness check is
  // skipped.
  if (!FileExists(xmllint)) GTEST_SKIP() << "xmllint not installed";
  const std::string path = TempDir() + "/quarnel_gpx_wellformed.gpx";
  std::ofstream(path, std::ios::binary) << gpx;
  const int pid = StartProgram(xmllint, {"--noout", path});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitProgram(pid), 0);
  std::filesystem::remove(path);
}

// Runs xmllint with the GPX 1.1 schema on the text; false when it does not validate.
bool ValidGpx(const std::string& gpx, const std::string& name) {
  const std::string path = TempDir() + "/quarnel_" + name + ".gpx";
  std::ofstream(path, std::ios::binary) << gpx;
  const std::string xsd = std::string(QUARNEL_SOURCE_DIR) + "/tests/data/gpx/gpx.xsd.gz";
  const int pid = StartProgram("/usr/bin/xmllint", {"--noout", "--schema", xsd, path});
  // A failed start (pid not positive) counts as not valid, and WaitProgram is then not called.
  const bool ok = pid > 0 && WaitProgram(pid) == 0;
  std::filesystem::remove(path);
  return ok;
}

TEST(GpxWriter, ValidatesAgainstTheGpx11Schema) {
  if (!FileExists("/usr/bin/xmllint")) GTEST_SKIP() << "xmllint not installed";
  RecordStore s;
  // Positions the decoder accepts at the edges of the ranges, a waypoint, two sessions, odd
  // headings and a fix kind GPX has no word for.
  LogRecord north = Fix(kT0, 90.0000009, 8);
  north.Longitude = 180.0000009;
  north.Heading = -0.5f;
  s.Append(north);
  LogRecord south = Fix(kT0 + kSecond, -90.0000009);
  south.Longitude = -180.0000009;
  south.Heading = 360.0f;
  south.Valid = 0x40;
  s.Append(south);
  LogRecord later = Fix(kT0 + 3600 * kSecond, 35.5);
  later.SessionStart = true;
  s.Append(later);
  GpxOptions o;
  o.trackName = "2024-05-01 <log>";
  o.fixedGeoidText = "36.5";
  const std::string gpx = Write(s, o);
  EXPECT_TRUE(ValidGpx(gpx, "schema")) << gpx;
  // Latitude is clamped to 90, while longitude 180.0000009 wraps around to -179.9999991.
  EXPECT_NE(gpx.find("<trkpt lat=\"90.000000000\" lon=\"-179.999999100\">"), std::string::npos)
      << gpx;
  // At the negative edge the longitude comes out as exactly -180.
  EXPECT_NE(gpx.find("<trkpt lat=\"-90.000000000\" lon=\"-180.000000000\">"), std::string::npos);
  // A heading of -0.5 wraps to 359.50, inside the schema's [0, 360) range for course.
  EXPECT_NE(gpx.find("<gpxtpx:course>359.50</gpxtpx:course>"), std::string::npos);
  // A file with no track still has to validate.
  EXPECT_TRUE(ValidGpx(Write(RecordStore{}, o), "schema_empty"));
}

// --- Log sessions from the decoded log: a small image per case ---

std::string Le(uint64_t v, int n) {
  // Writes the low n bytes of v in little-endian order.
  std::string b;
  for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
  return b;
}
std::string WithChecksum(std::string r, bool holux) {
  uint8_t x = 0;
  // The checksum is the XOR of the record bytes; a standard record's "*" is added after it is
  // computed and is not part of the XOR.
  for (char c : r) x ^= static_cast<uint8_t>(c);
  if (!holux) r += '*';
  return r + static_cast<char>(x);
}
// A record of UTC, VALID, LATITUDE, LONGITUDE `seconds` after 2024-05-01 00:00; standard or
// Holux code 1 layout.
std::string Rec(int seconds, bool holux) {
  // A UTC of 1714521600 plus the offset in seconds, then a 2-byte VALID of 2.
  std::string r = Le(1714521600u + static_cast<uint32_t>(seconds), 4) + Le(2, 2);
  if (holux) {
    // The Holux layout stores the position as 32-bit floats, the standard layout as 64-bit
    // doubles.
    r += Le(std::bit_cast<uint32_t>(35.0f), 4) + Le(std::bit_cast<uint32_t>(139.0f), 4);
  } else {
    r += Le(std::bit_cast<uint64_t>(35.0), 8) + Le(std::bit_cast<uint64_t>(139.0), 8);
  }
  return WithChecksum(r, holux);
}
std::string Mark(uint8_t type, uint32_t value) {
  // Marker layout: seven 0xAA bytes, a type byte, a 4-byte value, and four 0xBB bytes.
  return std::string(7, '\xAA') + static_cast<char>(type) + Le(value, 4) + std::string(4, '\xBB');
}

TEST(GpxWriter, LoggingMarkersStartTracks) {
  const std::string ident = "HOLUXGR241LOGGER";  // 16 bytes: code 1
  struct Case {
    const char* name;
    bool holux;
    std::vector<std::string> parts;  // "r": the next record (one second apart); else raw bytes
    std::vector<int> trackSizes;
  };
  // Type 7 markers carry the logging status (0x106 switches on, 0x104 switches off); type 3
  // carries the period, which must not split tracks.
  const std::string on = Mark(7, 0x106), off = Mark(7, 0x104), period = Mark(3, 50);
  const Case cases[] = {
      {"standard: switched on, even while on; other markers do not count",
       false,
       {"r", on, "r", "r", period, "r", on, "r"},
       {1, 3, 1}},
      {"standard: switched off, then a record", false, {on, "r", "r", off, "r"}, {2, 1}},
      // A Holux logger writes its identification text before the first record and the
      // switch-on marker after it.
      {"holux: text, record, switch-on",
       true,
       {Mark(4, 0) + ident, "r", Mark(7, 0x102), "r", "r", Mark(4, 0) + ident, "r", Mark(7, 0x102),
        "r"},
       {3, 2}},
      {"holux: switched off, settings without text, record, switch-on",
       true,
       {Mark(4, 0) + ident, "r", Mark(7, 0x102), "r", Mark(7, 0x100), Mark(4, 0), "r",
        Mark(7, 0x102), "r"},
       {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string image;
    int second = 0;
    // Each "r" gets the next second, so records stay far inside the session gap and only markers
    // can split tracks.
    for (const std::string& p : c.parts) image += p == "r" ? Rec(second++, c.holux) : p;
    // Erased flash after the last record ends the scan cleanly.
    image += std::string(200, '\xFF');
    RecordStore store;
    LogDecoder dec(store);
    DecoderOptions o;
    o.formatCode = c.holux ? 1 : 0;
    // A count this large keeps the logger's record count from ending the scan early.
    o.recordCount = 1 << 30;
    dec.StartDownload(o, kT0);
    // A count of 0xFFFF means the sector's record count does not limit the scan.
    dec.SetSectorHeader(0xFFFF, kMaskUtc | kMaskValid | kMaskLatitude | kMaskLongitude);
    dec.DecodeSector(AsLogBytes(image));
    dec.FinishDownload();
    // Every record must be decoded; otherwise a wrong track size could come from a lost record
    // rather than a wrong split.
    ASSERT_EQ(store.Count(), static_cast<size_t>(second));
    const std::string gpx =
        Write(store, {}, kMaskUtc | kMaskValid | kMaskLatitude | kMaskLongitude);
    std::vector<int> sizes;
    // Each size is the number of trkpt elements between one "<trk>" and its "</trk>".
    for (size_t p = gpx.find("<trk>"); p != std::string::npos; p = gpx.find("<trk>", p + 1))
      sizes.push_back(Count(gpx.substr(p, gpx.find("</trk>", p) - p), "<trkpt"));
    EXPECT_EQ(sizes, c.trackSizes) << gpx;
  }
}

}  // namespace
}  // namespace quarnel
