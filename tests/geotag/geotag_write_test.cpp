// Writing positions into photos, checked with the exiv2 program as an independent reader, and
// the headless --geotag run over a real logger dump, checked against gpsbabel's decoding of it.
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/geotag_command.h"
#include "geotag/geotag_session.h"
#include "geotag/photo_metadata.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "support/test_data.h"

#include "support/files.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::Output;
using test::ReadAll;

// A 16 x 8 colour JPEG (JFIF, no EXIF) made with Qt's JPEG writer.
const unsigned char kJpeg[] = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01, 0x00, 0x64,
    0x00, 0x64, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x10, 0x0b, 0x0c, 0x0e, 0x0c, 0x0a, 0x10,
    0x0e, 0x0d, 0x0e, 0x12, 0x11, 0x10, 0x13, 0x18, 0x28, 0x1a, 0x18, 0x16, 0x16, 0x18, 0x31, 0x23,
    0x25, 0x1d, 0x28, 0x3a, 0x33, 0x3d, 0x3c, 0x39, 0x33, 0x38, 0x37, 0x40, 0x48, 0x5c, 0x4e, 0x40,
    0x44, 0x57, 0x45, 0x37, 0x38, 0x50, 0x6d, 0x51, 0x57, 0x5f, 0x62, 0x67, 0x68, 0x67, 0x3e, 0x4d,
    0x71, 0x79, 0x70, 0x64, 0x78, 0x5c, 0x65, 0x67, 0x63, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x11, 0x12,
    0x12, 0x18, 0x15, 0x18, 0x2f, 0x1a, 0x1a, 0x2f, 0x63, 0x42, 0x38, 0x42, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63,
    0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0x63, 0xff, 0xc0,
    0x00, 0x11, 0x08, 0x00, 0x08, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11,
    0x01, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
    0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05,
    0x05, 0x04, 0x04, 0x00, 0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21,
    0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23,
    0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17,
    0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a,
    0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
    0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5,
    0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1,
    0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xc4, 0x00, 0x1f, 0x01, 0x00, 0x03,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
    0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x11, 0x00,
    0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00,
    0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13,
    0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15,
    0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27,
    0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6,
    0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4,
    0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
    0xfa, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0xa9,
    0x6f, 0xa1, 0x74, 0xf9, 0x2a, 0xd5, 0xbe, 0x85, 0xd3, 0xe4, 0xa2, 0x8a, 0xc7, 0x36, 0xc4, 0xd4,
    0xf7, 0x75, 0xef, 0xfa, 0x1c, 0xf9, 0x66, 0x2e, 0xaf, 0x73, 0xff, 0xd9,
};

// Binary mode keeps the bytes unchanged; the temporary stream closes at the end of the statement,
// so the file is complete when this returns.
void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Single quotes keep spaces in test paths intact in the shell command lines built below.
std::string Quote(const fs::path& p) {
  return "'" + p.string() + "'";
}

// Sets tags with the exiv2 program: "set KEY VALUE" lines.
void SetTags(const fs::path& file, const std::vector<std::string>& commands) {
  std::string cmd = "exiv2 -q";
  // Each command becomes one -M'...' option, so all tags are set in a single exiv2 run.
  for (const std::string& c : commands) cmd += " -M'" + c + "'";
  // An ASSERT in a helper returns from the helper only; the calling test goes on, but it is
  // already marked failed, and the command is printed.
  ASSERT_EQ(std::system((cmd + " " + Quote(file)).c_str()), 0) << cmd;
}

// Every tag as the exiv2 program reads it: key -> plain value.
std::map<std::string, std::string> Tags(const fs::path& file) {
  std::map<std::string, std::string> tags;
  // -Pkv prints one "key value" line per tag; exiv2's warnings on stderr are dropped so they
  // cannot be parsed as tags.
  std::istringstream lines(Output("exiv2 -q -Pkv " + Quote(file) + " 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    // The key ends at the first space and the value starts after the run of spaces, so
    // "Exif.GPSInfo.GPSLatitudeRef   N" maps to "N"; a key followed only by spaces maps to "".
    const size_t gap = line.find(' ');
    if (gap == std::string::npos) continue;
    const size_t value = line.find_first_not_of(' ', gap);
    tags[line.substr(0, gap)] = value == std::string::npos ? "" : line.substr(value);
  }
  return tags;
}

// "d/1 m/1 s/1000000" with its reference -> signed degrees.
double Degrees(const std::string& rationals, const std::string& ref) {
  std::istringstream in(rationals);
  double total = 0, scale = 1;
  // Each rational is divided by a scale that grows 1, 60, 3600, so "35/1 30/1 36000000/1000000"
  // gives 35 + 30/60 + 36/3600 = 35.51.
  for (std::string r; in >> r; scale *= 60) {
    const size_t slash = r.find('/');
    total += std::stod(r.substr(0, slash)) / std::stod(r.substr(slash + 1)) / scale;
  }
  // S and W negate; an empty reference, as used for GPSTimeStamp below, leaves the sum as hours.
  return ref == "S" || ref == "W" ? -total : total;
}

double Rational(const std::string& r) {
  const size_t slash = r.find('/');
  // "1234/100" gives 12.34; the text must contain a slash.
  return std::stod(r.substr(0, slash)) / std::stod(r.substr(slash + 1));
}

// The JPEG's segments other than APP1 (EXIF, XMP), and its entropy-coded data: what must not
// change when metadata is written.
std::string ImageDataOf(const std::string& jpeg) {
  std::string kept;
  // Starts past the two-byte start-of-image marker.
  size_t p = 2;
  // Each segment is 0xFF, a marker byte and a big-endian length that counts itself but not the
  // marker, so the next segment begins 2 + length bytes on.
  while (p + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[p]) == 0xFF) {
    const unsigned char marker = static_cast<unsigned char>(jpeg[p + 1]);
    const size_t length =
        (static_cast<unsigned char>(jpeg[p + 2]) << 8) | static_cast<unsigned char>(jpeg[p + 3]);
    // From the start-of-scan marker on, the rest of the file is kept whole, since the
    // entropy-coded data carries no segment lengths to walk.
    if (marker == 0xDA) return kept + jpeg.substr(p);
    // APP1 segments are dropped, so EXIF or XMP written by the tool does not count as a change to
    // the image.
    if (marker != 0xE1) kept += jpeg.substr(p, 2 + length);
    p += 2 + length;
  }
  // Reached when the walk leaves the marker chain or runs off the end before a scan.
  ADD_FAILURE() << "no scan in the JPEG";
  return kept;
}

// A little-endian 1 x 1 grey TIFF: what a raw file is at heart.
std::string TinyTiff() {
  // A little-endian TIFF header with its first directory at offset 8, right after the header.
  std::string t = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
  const auto u16 = [&](unsigned v) {
    // Appends the low byte first, as little-endian TIFF needs; u32 below is two such halves, low
    // half first.
    t += static_cast<char>(v & 0xFF), t += static_cast<char>(v >> 8);
  };
  const auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  const unsigned entries = 8;
  // The single pixel lies right after the directory: 8 header bytes + 2 for the entry count + 8 ×
  // 12 for the entries + 4 for the next-directory offset = 110.
  const unsigned pixel = 8 + 2 + entries * 12 + 4;
  u16(entries);
  const unsigned rows[][3] = {{256, 3, 1}, {257, 3, 1},     {258, 3, 8}, {259, 3, 1},
                              {262, 3, 1}, {273, 4, pixel}, {278, 3, 1}, {279, 4, 1}};
  for (const auto& r : rows) {
    // Each entry is tag, type and a count of one, then a 4-byte value field.
    u16(r[0]), u16(r[1]), u32(1);
    // Type 3 values take two bytes, padded with two zero bytes to fill the 4-byte field; the
    // others fill it with a 32-bit value.
    if (r[1] == 3)
      u16(r[2]), u16(0);
    else
      u32(r[2]);
  }
  // A next-directory offset of 0 ends the chain, so the pixel byte appended next lands at offset
  // 110, where the directory points.
  u32(0);
  t += '\x80';
  return t;
}

// One trkpt of gpsbabel's GPX of the dump with a fix (its CSV of the same records says which
// have none).
struct RefPoint {
  double utc, lat, lon, ele;
};

std::vector<RefPoint> ReferenceTrack(const fs::path& gpx) {
  const std::string text = ReadAll(gpx);
  const std::regex point(
      "<trkpt lat=\"([-0-9.]+)\" lon=\"([-0-9.]+)\">\\s*<ele>([-0-9.]+)</ele>\\s*"
      "<time>(\\d+)-(\\d+)-(\\d+)T(\\d+):(\\d+):([0-9.]+)Z</time>");
  std::vector<RefPoint> out;
  // Each match gives latitude, longitude, elevation and a UTC time; the time becomes a day value
  // the way Utc does in the match tests, e.g. 12:30:15 adds 45015 / 86400 = 0.52100694 days.
  for (std::sregex_iterator it(text.begin(), text.end(), point), end; it != end; ++it) {
    const auto& m = *it;
    const double utc = EncodeDate(std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])) +
                       (std::stoi(m[7]) * 3600 + std::stoi(m[8]) * 60 + std::stod(m[9])) / 86400;
    out.push_back({utc, std::stod(m[1]), std::stod(m[2]), std::stod(m[3])});
  }
  // gpsbabel's CSV of the same records sits beside the GPX with the same stem.
  std::istringstream csv(ReadAll(fs::path(gpx).replace_extension(".csv")));
  std::vector<bool> noFix;
  for (std::string line; std::getline(csv, line);)
    if (line.find(",20") != std::string::npos)
      noFix.push_back(line.find(",No fix,") != std::string::npos);
  // The two lists are paired by index, so a count mismatch is reported before the pairing below
  // goes wrong.
  EXPECT_EQ(noFix.size(), out.size());
  std::vector<RefPoint> fixes;
  // The pairing stops at the shorter list, so a mismatch cannot read past either one.
  for (size_t i = 0; i < out.size() && i < noFix.size(); ++i)
    if (!noFix[i]) fixes.push_back(out[i]);
  return fixes;
}

// The tags that say a photo was taken at the wall time `wall` (days, to the millisecond).
std::vector<std::string> TimeTags(double wall) {
  // The wall time is rounded to whole milliseconds once, so the two tags below agree with each
  // other.
  const int64_t ms = std::llround(wall * 86400000);
  std::vector<std::string> set = {
      "set Exif.Photo.DateTimeOriginal " +
      FormatDateTime("yyyy:mm:dd hh:nn:ss", static_cast<double>(ms / 1000 * 1000) / 86400000)};
  // Milliseconds go to SubSecTimeOriginal as three digits, 45 ms as "045", and only when there are
  // any.
  if (ms % 1000 != 0)
    set.push_back("set Exif.Photo.SubSecTimeOriginal " + FormatInt("%03d", ms % 1000));
  return set;
}

class GeotagTest : public ::testing::Test {
 protected:
  // Done in the constructor so the folder exists, and the destructor removes it, even when SetUp
  // skips the test.
  GeotagTest() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::path(TempDir()) / ("quarnel_geotag_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "photos");
    // With no test data this path has no folder in front; SetUp skips before any test uses it.
    dump_ = test::TestDataDir() / "mtk" / "mtk_logger.bin";
  }
  ~GeotagTest() override { fs::remove_all(dir_); }

  void SetUp() override {
    // The checks read tags back with the exiv2 program, so without it no test here can run.
    if (std::system("command -v exiv2 >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "the exiv2 program is not installed";
    if (test::TestDataDir().empty()) GTEST_SKIP() << "no shared logger data";
  }

  // A photo taken at the wall time `wall` (days, to the millisecond: the part below the second
  // goes to SubSecTimeOriginal) with an optional OffsetTimeOriginal text.
  fs::path Photo(const std::string& name, double wall, const std::string& offset = "",
                 const fs::path& folder = {}) {
    const fs::path p = (folder.empty() ? dir_ / "photos" : folder) / name;
    // Every photo starts from the same EXIF-less JPEG, so the only capture time in it is what
    // SetTags writes.
    WriteAll(p, std::string(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg));
    // The offset text is set in the same exiv2 run as the time tags.
    std::vector<std::string> set = TimeTags(wall);
    if (!offset.empty()) set.push_back("set Exif.Photo.OffsetTimeOriginal " + offset);
    SetTags(p, set);
    return p;
  }

  int Run(std::vector<std::string> args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = RunGeotag(args, clock_);
    out_ = ::testing::internal::GetCapturedStdout();
    err_ = ::testing::internal::GetCapturedStderr();
    return status;
  }

  fs::path dir_, dump_;
  RealClock clock_;
  std::string out_, err_;
};

// Expects the GPS tags of `file` (as exiv2 reads them) to give this position and time.
void ExpectPosition(const fs::path& file, double lat, double lon, double height, double utc) {
  SCOPED_TRACE(file.filename().string());
  auto t = Tags(file);
  ASSERT_TRUE(t.count("Exif.GPSInfo.GPSLatitude")) << "no position written";
  EXPECT_EQ(t["Exif.GPSInfo.GPSVersionID"], "2 2 0 0");
  EXPECT_NEAR(Degrees(t["Exif.GPSInfo.GPSLatitude"], t["Exif.GPSInfo.GPSLatitudeRef"]), lat, 1e-6);
  EXPECT_NEAR(Degrees(t["Exif.GPSInfo.GPSLongitude"], t["Exif.GPSInfo.GPSLongitudeRef"]), lon,
              1e-6);
  EXPECT_EQ(t["Exif.GPSInfo.GPSAltitudeRef"], height < 0 ? "1" : "0");
  EXPECT_NEAR(Rational(t["Exif.GPSInfo.GPSAltitude"]), std::fabs(height), 0.002);
  EXPECT_EQ(t["Exif.GPSInfo.GPSDateStamp"], FormatDateTime("yyyy:mm:dd", utc));
  const double seconds = Degrees(t["Exif.GPSInfo.GPSTimeStamp"], "") * 3600;
  const double utcSeconds = (utc - std::floor(utc)) * 86400;
  EXPECT_NEAR(seconds, utcSeconds, 0.002);
  EXPECT_EQ(t["Exif.GPSInfo.GPSMapDatum"], "WGS-84");
}

TEST_F(GeotagTest, PositionsMatchAnIndependentInterpolationOfTheDump) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  ASSERT_GT(ref.size(), 700u);
  // Photos between reference points that moved, at a fraction of the way with milliseconds.
  struct Shot {
    size_t index;
    double fraction;
    double zoneHours;  // the camera's wall time
  } shots[] = {{120, 0.25, 9}, {400, 0.5, 9}, {650, 0.8, 9}};
  std::vector<fs::path> photos;
  std::vector<RefPoint> expected;
  for (const Shot& s : shots) {
    size_t i = s.index;
    // Moves on until the next point has a different latitude and is at most 60 s later, so each
    // photo falls between two points that moved and are close together.
    while (i + 1 < ref.size() &&
           (ref[i + 1].lat == ref[i].lat || ref[i + 1].utc - ref[i].utc > 60.0 / 86400))
      ++i;
    const RefPoint& a = ref[i];
    const RefPoint& b = ref[i + 1];
    // The time to the millisecond, as the photo will hold it.
    const double utc = std::round((a.utc + s.fraction * (b.utc - a.utc)) * 86400000) / 86400000;
    // The fraction is recomputed from the rounded time so the expected position matches the time
    // the tool reads back.
    const double f = (utc - a.utc) / (b.utc - a.utc);
    expected.push_back({utc, a.lat + f * (b.lat - a.lat), a.lon + f * (b.lon - a.lon),
                        a.ele + f * (b.ele - a.ele)});
    // The photo holds only the +09:00 wall time; the run is told the zone with --camera-tz.
    photos.push_back(Photo("p" + std::to_string(i) + ".jpg", utc + s.zoneHours / 24));
  }
  // The photos' wall time (+09:00) lies on the day after the UTC date for the later ones.
  EXPECT_NE(FormatDateTime("dd", expected.back().utc),
            FormatDateTime("dd", expected.back().utc + 9.0 / 24));
  // Kept to show below that the image data stayed the same while the file as a whole did change.
  std::vector<std::string> before;
  for (const fs::path& p : photos) before.push_back(ReadAll(p));

  // The whole folder is given, so all three photos are found and matched in one run.
  ASSERT_EQ(Run({(dir_ / "photos").string(), "--track", dump_.string(), "--camera-tz", "+09:00"}),
            0)
      << out_ << err_;
  for (size_t k = 0; k < photos.size(); ++k) {
    ExpectPosition(photos[k], expected[k].lat, expected[k].lon, expected[k].ele, expected[k].utc);
    // Only APP1 segments may differ; every other segment and the scan data must be byte-for-byte
    // the same.
    EXPECT_EQ(ImageDataOf(ReadAll(photos[k])), ImageDataOf(before[k]));
    EXPECT_NE(ReadAll(photos[k]), before[k]);
  }
  EXPECT_NE(out_.find("3 photos: 3 written"), std::string::npos) << out_;
}

// Photos taken at a reference point of the dump, with the time written in different ways.
TEST_F(GeotagTest, CameraZonesAndClockErrors) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  ASSERT_GT(ref.size(), 500u);
  const RefPoint& p = ref[500];
  const double utc = p.utc;
  struct Case {
    const char* name;
    double wallHours;  // wall time = UTC + this
    const char* offsetText;
    std::vector<std::string> options;
    const char* tz;
  };
  // wallHours is how far the written wall time is from UTC; each case's zone source and offset
  // should bring it back to the same instant.
  const Case cases[] = {
      {"the photo's own offset", -5, "-05:00", {}, "Asia/Tokyo"},
      {"the system's zone", 1, "", {}, "Europe/Stockholm"},
      {"the given zone over the photo's", 2, "-05:00", {"--camera-tz", "+02:00"}, "UTC0"},
      {"the system's zone when asked", 1, "+09:00", {"--camera-tz", "local"}, "Europe/Stockholm"},
      {"a camera 42 s slow", 1 - 42.0 / 3600, "", {"--offset", "+42"}, "Europe/Stockholm"},
      {"a camera 90 s fast", 1 + 90.0 / 3600, "+01:00", {"--offset", "-90"}, "UTC0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TZ is the system zone the run falls back to; it is changed for one case at a time and put
    // back afterwards.
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", c.tz, 1);
    tzset();
    const fs::path photo = Photo("zone.jpg", utc + c.wallHours / 24, c.offsetText);
    std::vector<std::string> args = {photo.string(), "--track", dump_.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const int status = Run(args);
    // Restored before the ASSERT below, which would leave the test on failure with TZ still
    // changed.
    if (old)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
    ASSERT_EQ(status, 0) << out_ << err_;
    ExpectPosition(photo, p.lat, p.lon, p.ele, utc);
  }
}

TEST_F(GeotagTest, PhotosWithoutPositionStayUntouched) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  // The longest step between two records of the dump (the logger wrote every 5 s), with a gap
  // allowance below half of it.
  size_t gap = 0;
  // gap starts at 0, so the step between the first two points is the first one compared; the loop
  // stops one before the end because it reads i + 1.
  for (size_t i = 1; i + 1 < ref.size(); ++i)
    if (ref[i + 1].utc - ref[i].utc > ref[gap + 1].utc - ref[gap].utc) gap = i;
  // A step over 4.5 s puts its midpoint more than 2.25 s from both ends, beyond the --max-gap of 2
  // used below.
  ASSERT_GT((ref[gap + 1].utc - ref[gap].utc) * 86400, 4.5);
  const double mid = (ref[gap].utc + ref[gap + 1].utc) / 2;
  const fs::path inGap = Photo("gap.jpg", mid);
  // One hour before the first point and one hour after the last; the reasons below show these as
  // 3600 s.
  const fs::path early = Photo("early.jpg", ref.front().utc - 1.0 / 24);
  const fs::path late = Photo("late.jpg", ref.back().utc + 1.0 / 24);
  const fs::path good = Photo("good.jpg", ref[300].utc);
  // Written with no EXIF at all, so it has no capture time to match.
  const fs::path noTime = dir_ / "photos" / "notime.jpg";
  WriteAll(noTime, std::string(reinterpret_cast<const char*>(kJpeg), sizeof kJpeg));
  std::map<fs::path, std::string> before;
  for (const auto& p : {inGap, early, late, noTime, good}) before[p] = ReadAll(p);

  // A dry run lists every photo and changes nothing.
  const std::vector<std::string> args = {(dir_ / "photos").string(),
                                         "--track",
                                         dump_.string(),
                                         "--camera-tz",
                                         "UTC",
                                         "--max-gap",
                                         "2"};
  std::vector<std::string> dry = args;
  dry.push_back("--dry-run");
  // Four of the five photos get no position, and the run returns 2 for that with or without
  // --dry-run.
  EXPECT_EQ(Run(dry), 2) << out_ << err_;
  // A dry run must leave every photo byte-for-byte as it was, including the one that could be
  // written.
  for (const auto& [p, bytes] : before) EXPECT_EQ(ReadAll(p), bytes) << p;
  EXPECT_NE(out_.find("gap.jpg: "), std::string::npos) << out_;

  // The same run for real: only the photo with a position changes.
  EXPECT_EQ(Run(args), 2) << out_ << err_;
  for (const auto& [p, bytes] : before) {
    if (p == good) {
      EXPECT_NE(ReadAll(p), bytes);
    } else {
      EXPECT_EQ(ReadAll(p), bytes) << p;
    }
  }
  // The gap photo's line carries its capture time, which with --camera-tz UTC is the midpoint
  // itself.
  EXPECT_NE(out_.find("gap.jpg: " + FormatDateTime("yyyy-mm-dd hh:nn:ss", mid)), std::string::npos)
      << out_;
  // The gap allowance is echoed in the reason, in seconds.
  EXPECT_NE(out_.find("more than 2 s from any track point"), std::string::npos) << out_;
  EXPECT_NE(out_.find("early.jpg: "), std::string::npos);
  EXPECT_NE(out_.find("before the track (3600 s"), std::string::npos) << out_;
  EXPECT_NE(out_.find("after the track (3600 s"), std::string::npos) << out_;
  EXPECT_NE(out_.find("notime.jpg: no position: no capture time"), std::string::npos) << out_;
  // The final tally, with the counts in this fixed order.
  EXPECT_NE(out_.find("5 photos: 1 written, 0 sidecars written, 0 kept as they were, "
                      "4 without a position, 0 failed"),
            std::string::npos)
      << out_;
  // With a gap allowance wider than the pause the photo in it gets the nearer end's position.
  std::vector<std::string> wide = {inGap.string(), "--track", dump_.string(), "--camera-tz", "UTC",
                                   "--max-gap",    "2h"};
  // "2h" is read as a two-hour allowance, wider than any pause here, so the gap photo gets a
  // position and the run returns 0.
  EXPECT_EQ(Run(wide), 0) << out_ << err_;
}

TEST_F(GeotagTest, ExistingPositionsAreKeptUnlessOverwritten) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  const double utc = ref[200].utc;
  const fs::path photo = Photo("tagged.jpg", utc);
  // A position plus one more GPS tag, so the overwrite below can be seen to remove the old tags
  // and not just replace the position.
  SetTags(photo, {"set Exif.GPSInfo.GPSLatitudeRef S", "set Exif.GPSInfo.GPSLatitude 1/1 2/1 3/1",
                  "set Exif.GPSInfo.GPSLongitudeRef W", "set Exif.GPSInfo.GPSLongitude 4/1 5/1 6/1",
                  "set Exif.GPSInfo.GPSSatellites 7"});
  const std::string before = ReadAll(photo);
  const std::vector<std::string> args = {photo.string(), "--track", dump_.string(), "--camera-tz",
                                         "+00:00"};
  // Without --overwrite the photo is kept, the file stays unchanged and the run returns 2.
  EXPECT_EQ(Run(args), 2) << out_ << err_;
  EXPECT_EQ(ReadAll(photo), before);
  EXPECT_NE(out_.find("has a position already"), std::string::npos) << out_;

  std::vector<std::string> overwrite = args;
  overwrite.push_back("--overwrite");
  // With --overwrite the photo is rewritten and the run returns 0.
  EXPECT_EQ(Run(overwrite), 0) << out_ << err_;
  ExpectPosition(photo, ref[200].lat, ref[200].lon, ref[200].ele, utc);
  // GPSSatellites is not among the tags the tool writes, so it survives only if the old GPS tags
  // are not cleared.
  EXPECT_EQ(Tags(photo).count("Exif.GPSInfo.GPSSatellites"), 0u) << "old GPS tags left behind";
  // The image data survives both the earlier SetTags and this rewrite.
  EXPECT_EQ(ImageDataOf(ReadAll(photo)), ImageDataOf(before));
}

TEST_F(GeotagTest, FailedWritesLeaveEveryPhotoAsItWas) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  const double utc = ref[250].utc;
  const std::vector<std::string> zone = {"--camera-tz", "UTC"};
  {
    SCOPED_TRACE("a read-only photo");
    const fs::path photo = Photo("readonly.jpg", utc);
    // Read-only for everyone, so the write must fail; the run returns 1 and the bytes stay
    // unchanged.
    fs::permissions(photo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = ReadAll(photo);
    EXPECT_EQ(Run({photo.string(), "--track", dump_.string(), "--camera-tz", "UTC"}), 1) << out_;
    EXPECT_EQ(ReadAll(photo), before);
    EXPECT_NE(out_.find("read-only"), std::string::npos) << out_;
  }
  {
    SCOPED_TRACE("a full disk");
    // Only root can mount a small file system of its own to fill up.
    const fs::path small = dir_ / "small";
    fs::create_directories(small);
    // A 64 KiB tmpfs fills up quickly; mounting it needs root, so the skip comes after the
    // read-only case has already run.
    if (std::system(
            ("mount -t tmpfs -o size=64k tmpfs " + Quote(small) + " 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a small file system (needs root)";
    }
    const fs::path a = Photo("a.jpg", utc, "", small);
    const fs::path b = Photo("b.jpg", utc, "", small);
    // No count is given, so dd writes until the file system is full, leaving no room for a new
    // copy of either photo.
    std::system(("dd if=/dev/zero of=" + Quote(small / "fill") + " bs=1k 2>/dev/null").c_str());
    const std::string beforeA = ReadAll(a), beforeB = ReadAll(b);
    // Run over the whole small folder so both photos are attempted after the disk is full.
    const int status = Run({small.string(), "--track", dump_.string(), "--camera-tz", "UTC"});
    const std::string afterA = ReadAll(a), afterB = ReadAll(b);
    std::vector<std::string> left;
    // The entries are listed and the folder unmounted before any check, so a failing check cannot
    // leave the mount behind.
    for (const auto& e : fs::directory_iterator(small)) left.push_back(e.path().filename());
    std::system(("umount " + Quote(small)).c_str());
    EXPECT_EQ(status, 1) << out_;
    EXPECT_EQ(afterA, beforeA);
    EXPECT_EQ(afterB, beforeB);
    EXPECT_NE(out_.find("No space left on device"), std::string::npos) << out_;
    // Three entries are a.jpg, b.jpg and the fill file; any more would be a partial copy left over
    // from a failed write.
    EXPECT_EQ(left.size(), 3u) << "a temporary file was left behind";
  }
}

TEST_F(GeotagTest, SidecarsForRawPhotosAndOnRequest) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  const RefPoint& p = ref[350];
  const double utc = p.utc;
  const fs::path raw = dir_ / "photos" / "DSC_0001.NEF";
  // A bare TIFF under a raw camera name, so the tool should write to a sidecar and not to the file
  // itself.
  WriteAll(raw, TinyTiff());
  std::vector<std::string> rawTags = TimeTags(utc);
  // The maker tag is set together with the capture time in one exiv2 run.
  rawTags.push_back("set Exif.Image.Make NIKON");
  SetTags(raw, rawTags);
  const fs::path jpeg = Photo("DSC_0001.JPG", utc);
  const std::string rawBefore = ReadAll(raw), jpegBefore = ReadAll(jpeg);
  // An old sidecar of the JPEG keeps what it held besides the position.
  WriteAll(SidecarPathOf(jpeg.string()),
           "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\"/>"
           "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>");

  // The raw file gets a sidecar without asking; the JPEG run below needs --sidecar for the same.
  ASSERT_EQ(Run({raw.string(), "--track", dump_.string(), "--camera-tz", "UTC"}), 0)
      << out_ << err_;
  ASSERT_EQ(Run({jpeg.string(), "--track", dump_.string(), "--camera-tz", "UTC", "--sidecar"}), 0)
      << out_ << err_;
  // Neither photo file may change: positions go only to the sidecars.
  EXPECT_EQ(ReadAll(raw), rawBefore);
  EXPECT_EQ(ReadAll(jpeg), jpegBefore);
  for (const fs::path& photo : {raw, jpeg}) {
    SCOPED_TRACE(photo.filename().string());
    // Sidecars are read back with exiv2 as well, under Xmp. keys.
    auto t = Tags(SidecarPathOf(photo.string()));
    // XMP writes "deg,minutes.fraction" and the reference letter.
    const auto xmpDegrees = [](const std::string& v) {
      const size_t comma = v.find(',');
      const double deg = std::stod(v.substr(0, comma));
      // Takes the minutes between the comma and the last character, which is the reference letter:
      // "35,30.6000N" gives "30.6000", so 35 + 30.6 / 60 = 35.51.
      const double min = std::stod(v.substr(comma + 1, v.size() - comma - 2));
      const double d = deg + min / 60;
      // S or W makes the value negative, as in Degrees for EXIF.
      return v.back() == 'S' || v.back() == 'W' ? -d : d;
    };
    ASSERT_TRUE(t.count("Xmp.exif.GPSLatitude")) << out_;
    EXPECT_NEAR(xmpDegrees(t["Xmp.exif.GPSLatitude"]), p.lat, 1e-6);
    EXPECT_NEAR(xmpDegrees(t["Xmp.exif.GPSLongitude"]), p.lon, 1e-6);
    EXPECT_NEAR(Rational(t["Xmp.exif.GPSAltitude"]), p.ele, 0.002);
    EXPECT_EQ(t["Xmp.exif.GPSMapDatum"], "WGS-84");
    // XMP holds the GPS time as one date-time with milliseconds and a trailing Z.
    EXPECT_EQ(t["Xmp.exif.GPSTimeStamp"], FormatDateTime("yyyy-mm-ddThh:nn:ss.zzz", utc) + "Z");
  }
  // The rating from the older sidecar is still there after the position was merged in.
  EXPECT_EQ(Tags(SidecarPathOf(jpeg.string()))["Xmp.xmp.Rating"], "4");
}

TEST_F(GeotagTest, ModificationTimeKeptOnRequest) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  const double utc = ref[260].utc;
  const fs::path photo = Photo("kept.jpg", utc);
  // Unusual permissions, so the check below shows they come through the write unchanged as well.
  fs::permissions(photo, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // 400 days back, far from any time the write itself could set.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(photo, old);
  ASSERT_EQ(Run({photo.string(), "--track", dump_.string(), "--camera-tz", "UTC", "--keep-time"}),
            0)
      << out_ << err_;
  // --keep-time puts the old modification time back after writing.
  EXPECT_EQ(fs::last_write_time(photo), old);
  EXPECT_EQ(fs::status(photo).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ExpectPosition(photo, ref[260].lat, ref[260].lon, ref[260].ele, utc);
}

TEST_F(GeotagTest, SavedGpxTrack) {
  const fs::path gpx = test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx";
  // The GPX is read as the track in place of the logger dump; its point 450 is both the photo's
  // time and the expected position.
  const RefPoint p = ReferenceTrack(gpx)[450];
  const fs::path photo = Photo("gpx.jpg", p.utc);
  ASSERT_EQ(Run({photo.string(), "--track", gpx.string(), "--camera-tz", "UTC"}), 0)
      << out_ << err_;
  ExpectPosition(photo, p.lat, p.lon, p.ele, p.utc);
}

TEST_F(GeotagTest, UsageAndTrackErrors) {
  const fs::path photo = Photo("x.jpg", 39474.5);
  // No --track given: a usage error.
  EXPECT_EQ(Run({photo.string()}), 1);
  // A zone text that is neither an offset, UTC nor local is refused.
  EXPECT_EQ(Run({photo.string(), "--track", dump_.string(), "--camera-tz", "Tokyo"}), 1);
  // A gap allowance that is not a duration is refused.
  EXPECT_EQ(Run({photo.string(), "--track", dump_.string(), "--max-gap", "soon"}), 1);
  // A track file that does not exist ends the run with 1 before any photo is touched.
  EXPECT_EQ(Run({photo.string(), "--track", (dir_ / "none.bin").string()}), 1);
  EXPECT_EQ(Run({photo.string(), "--track", photo.string() + ".bin"}), 1);
  // 70000 bytes of 'x' exist and can be read but are no logger log, so the error names that.
  WriteAll(dir_ / "not-a-log.bin", std::string(70000, 'x'));
  EXPECT_EQ(Run({photo.string(), "--track", (dir_ / "not-a-log.bin").string()}), 1);
  EXPECT_NE(err_.find("not an MTK logger log"), std::string::npos) << err_;
  // A photo path that does not exist ends the run with 1.
  EXPECT_EQ(Run({(dir_ / "missing").string(), "--track", dump_.string()}), 1);
}

// The camera's clock error from a photo of a clock: the camera at +09:00 runs 75 s slow and
// photographs a phone just after midnight local time while its own clock still says 23:59:15.
TEST_F(GeotagTest, ClockPhotoGivesTheCameraClockError) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  const RefPoint& p = ref[420];
  const double slow = 75.0 / 86400, zone = 9.0 / 24;
  // The clock photo lies outside the photos folder, at 23:59:15 on the camera's clock, 75 s before
  // the 00:00:30 the phone shows just after midnight.
  const fs::path clockPhoto = Photo(
      "clock.jpg", EncodeDate(2008, 1, 27) + 23.0 / 24 + 59.0 / 1440 + 15.0 / 86400, "", dir_);
  // The camera's wall time for the reference instant, 75 s short because the camera runs slow.
  const fs::path photo = Photo("p.jpg", p.utc + zone - slow);
  ASSERT_EQ(Run({photo.string(), "--track", dump_.string(), "--camera-tz", "+09:00",
                 "--clock-photo", clockPhoto.string() + "=00:00:30"}),
            0)
      << out_ << err_;
  // The clock photo yields +75 s: 23:59:15 + 75 s = 00:00:30 on the next day, the day nearest the
  // camera's instant.
  EXPECT_NE(out_.find("offset +75.000 s"), std::string::npos) << out_;
  ExpectPosition(photo, p.lat, p.lon, p.ele, p.utc);
  // The same clock read as the logger's UTC display: 15:00:30 UTC.
  const fs::path again = Photo("again.jpg", p.utc + zone - slow);
  // 00:00:30 at +09:00 on the 28th is 15:00:30 UTC on the 27th, so this reading gives the same +75
  // s and the same position.
  ASSERT_EQ(Run({again.string(), "--track", dump_.string(), "--camera-tz", "+09:00",
                 "--clock-photo", clockPhoto.string() + "=15:00:30 UTC"}),
            0)
      << out_ << err_;
  ExpectPosition(again, p.lat, p.lon, p.ele, p.utc);

  const std::string before = ReadAll(photo);
  // Each of these must fail: an offset given with a clock photo, an hour of 24, a clock photo
  // without "=reading", and a clock photo that does not exist.
  for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
           {"--offset", "5", "--clock-photo", clockPhoto.string() + "=00:00:30"},
           {"--clock-photo", clockPhoto.string() + "=24:00:30"},
           {"--clock-photo", clockPhoto.string()},
           {"--clock-photo", (dir_ / "none.jpg").string() + "=00:00:30"},
       }) {
    // --overwrite is given so that a run which got past its checks would rewrite the photo; the
    // byte check below shows none did.
    std::vector<std::string> args = {photo.string(), "--track", dump_.string(), "--overwrite"};
    args.insert(args.end(), wrong.begin(), wrong.end());
    EXPECT_EQ(Run(args), 1) << wrong.back();
  }
  EXPECT_EQ(ReadAll(photo), before);
}

// What the window's dialog shows comes from the session: each photo's state follows the choices,
// and nothing is written before WriteRow.
TEST_F(GeotagTest, SessionStatesFollowTheChoices) {
  const std::vector<RefPoint> ref =
      ReferenceTrack(test::TestDataDir() / "mtk" / "reference" / "mtk_logger.gpx");
  const fs::path folder = dir_ / "photos";
  // Taken at track point 300 with no position, so the session should plan to write it.
  const fs::path fresh = Photo("a.jpg", ref[300].utc);
  const fs::path tagged = Photo("b.jpg", ref[310].utc);
  // A position already present, so without overwrite this photo is kept.
  SetTags(tagged,
          {"set Exif.GPSInfo.GPSLatitude 1/1 0/1 0/1", "set Exif.GPSInfo.GPSLatitudeRef N",
           "set Exif.GPSInfo.GPSLongitude 2/1 0/1 0/1", "set Exif.GPSInfo.GPSLongitudeRef E"});
  // 600 s after the track's last point, so no position until the offset below moves it.
  const fs::path late = Photo("c.jpg", ref.back().utc + 600.0 / 86400);
  const std::string freshBefore = ReadAll(fresh), taggedBefore = ReadAll(tagged);

  std::vector<GeotagPoint> track;
  std::string error;
  ASSERT_TRUE(ReadTrackPoints(dump_.string(), track, error)) << error;
  // Wall times are taken as UTC unchanged, so only the zone and offset in the choices move them.
  GeotagSession session([](double local) { return local; });
  session.SetTrack(track);
  // A folder and a photo in it named again are listed once; a name that is neither is returned.
  EXPECT_EQ(session.AddPhotos({folder.string(), fresh.string(), (dir_ / "nope").string()}),
            std::vector<std::string>{(dir_ / "nope").string()});
  // The folder's three photos; the fresh photo named again adds no row.
  ASSERT_EQ(session.Rows().size(), 3u);
  GeotagChoices choices;
  choices.zone = *ParseCameraZone("UTC");
  session.SetChoices(choices);
  const auto states = [&] {
    std::vector<RowState> out;
    for (const GeotagRow& r : session.Rows()) out.push_back(session.StateOf(r));
    return out;
  };
  // In row order: the fresh photo is written, the tagged one kept, and the late one gets no
  // position.
  EXPECT_EQ(states(),
            (std::vector<RowState>{RowState::ToWrite, RowState::WillKeep, RowState::NoPosition}));
  // Only rows in the ToWrite state are pending, here the first.
  EXPECT_EQ(session.PendingWrites(), std::vector<size_t>{0});
  EXPECT_NE(session.StateText(session.Rows()[2]).find("after the track"), std::string::npos);
  // SummaryText(true) gives the wording before anything is written, counting positions found and
  // not writes.
  EXPECT_EQ(session.SummaryText(true),
            "3 photos: 2 with a position, 1 kept as they were, 1 without a position, 0 failed");
  // The camera taken as 10 minutes fast: the last photo falls on the track's end; positions
  // there already replaced.
  choices.offsetSeconds = -600;
  // With overwrite the tagged photo goes to ToWrite too, and the −600 s offset puts the late photo
  // exactly on the track's last point.
  choices.write.overwrite = true;
  session.SetChoices(choices);
  EXPECT_EQ(states(),
            (std::vector<RowState>{RowState::ToWrite, RowState::ToWrite, RowState::ToWrite}));
  // Choosing alone writes nothing: both files keep their bytes.
  EXPECT_EQ(ReadAll(fresh), freshBefore);
  EXPECT_EQ(ReadAll(tagged), taggedBefore);

  // Back to the first choices, so the tagged and late photos return to WillKeep and NoPosition.
  choices = {};
  choices.zone = *ParseCameraZone("UTC");
  session.SetChoices(choices);
  // Writes only row 0 and marks it Written; the other rows stay as they were.
  EXPECT_EQ(session.WriteRow(0), WriteResult::Written);
  EXPECT_EQ(session.StateOf(session.Rows()[0]), RowState::Written);
  ExpectPosition(fresh, ref[300].lat, ref[300].lon, ref[300].ele, ref[300].utc);
  // Once written, the tally switches to the write wording, with written and sidecar counts.
  EXPECT_EQ(session.SummaryText(),
            "3 photos: 1 written, 0 sidecars written, 1 kept as they were, 1 without a position, "
            "0 failed");
  // Written once, the photo has a position: the next choices keep it.
  session.SetChoices(choices);
  // Choices applied again re-read the photo, which now has a position, so it is kept and nothing
  // is pending.
  EXPECT_EQ(session.StateOf(session.Rows()[0]), RowState::WillKeep);
  EXPECT_TRUE(session.PendingWrites().empty());
}

}  // namespace
}  // namespace quarnel
