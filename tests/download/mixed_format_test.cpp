// A log whose record format changed part-way (the logger writes a format-change marker): every
// record is decoded in the format it was written with, and the saved image is read the same way
// by gpsbabel, also when holes in it hid a sector header or the marker.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "download/download_rig.h"
#include "download/raw_log_image.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
const std::string kGpsbabel = "/usr/bin/gpsbabel";

struct Point {
  double lat, lon;
};

// The track points gpsbabel's mtk-bin reader finds in `image`.
std::vector<Point> Babel(const std::string& image) {
  const fs::path dir =
      fs::temp_directory_path() / ("quarnel-mixed-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path bin = dir / "log.bin", out = dir / "log.csv";
  std::ofstream(bin, std::ios::binary) << image;
  const int pid = StartProgram(
      kGpsbabel, {"-t", "-i", "mtk-bin", "-f", bin.string(), "-o", "unicsv", "-F", out.string()});
  EXPECT_EQ(WaitProgram(pid), 0);
  std::ifstream in(out);
  std::vector<Point> points;
  std::string line;
  std::getline(in, line);  // column names: No,Latitude,Longitude,...
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string no, lat, lon;
    std::getline(ss, no, ',');
    std::getline(ss, lat, ',');
    std::getline(ss, lon, ',');
    points.push_back({std::stod(lat), std::stod(lon)});
  }
  fs::remove_all(dir);
  return points;
}

// True when every point is one the logger logged (a point made up from the bytes of a hole is
// not).
bool AllLogged(const std::vector<Point>& points, const std::vector<sim::LoggedRecord>& truth) {
  size_t k = 0;
  for (const Point& p : points) {
    // Points come in log order: look forward from the last match.
    while (k < truth.size() && (std::fabs(truth[k].fix.latitude - p.lat) > 1e-5 ||
                                std::fabs(truth[k].fix.longitude - p.lon) > 1e-5))
      ++k;
    if (k == truth.size()) return false;
    ++k;
  }
  return true;
}

struct MixedLog {
  test::DownloadRig rig;
  MixedLog() : rig(Options()) {
    // Set with another tool without erasing: the logger writes a format-change marker.
    rig.Logger().Flash().SetBitmask(0x0002087F);
    rig.Logger().LogBurst(1500);
  }
  static sim::LoggerOptions Options() {
    sim::LoggerOptions o;
    o.flashMiB = 2;
    o.logging = false;
    o.prefillRecords = 2500;
    return o;
  }
};

TEST(MixedFormatLog, EveryRecordIsDecodedInTheFormatItWasWrittenWith) {
  MixedLog log;
  const auto& truth = log.rig.Logger().Flash().Logged();
  ASSERT_EQ(truth.size(), 4000u);
  ASSERT_TRUE(log.rig.Download());
  EXPECT_TRUE(test::MatchesGroundTruth(log.rig.Fixes(), truth));
  // The columns are those of both formats; each record knows its own.
  EXPECT_EQ(static_cast<uint32_t>(log.rig.rig.state.FlushFormatMask), 0x0002003Fu | 0x0002087Fu);
  EXPECT_EQ(log.rig.Fixes().front().Format, 0x0002003Fu);
  EXPECT_EQ(log.rig.Fixes().back().Format, 0x0002087Fu);
  EXPECT_TRUE(std::isnan(log.rig.Fixes().front().Heading));
  EXPECT_FALSE(std::isnan(log.rig.Fixes().back().Heading));

  if (!fs::exists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  const RawLogImage& raw = log.rig.download.engine.RawImage();
  const std::vector<Point> babel = Babel(raw.SavedBytes(0x0002087F));
  EXPECT_EQ(babel.size(), truth.size());
  EXPECT_TRUE(AllLogged(babel, truth));
}

// Holes over the first sector header, in mid-sector, and over a later sector's header and first
// records (a format-change marker further on in that sector is skipped by readers with the
// rest of it): the saved image gives gpsbabel no point that was not logged.
TEST(MixedFormatLog, SavedImageWithHolesGivesOtherReadersNoInventedPoint) {
  if (!fs::exists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  MixedLog log;
  const sim::FlashLog& flash = log.rig.Logger().Flash();
  const std::string image = flash.Image().substr(0, 4 * 0x10000);
  const auto& truth = flash.Logged();
  struct Case {
    const char* name;
    std::vector<FlashRange> holes;
  };
  const Case cases[] = {
      {"first sector's header", {{0, 0x200}}},
      {"mid-sector, two holes", {{0x1000, 0x100}, {0x3000, 0x800}}},
      {"a later sector's header and first records", {{0x10000, 0x1000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string damaged = image;
    for (const FlashRange& h : c.holes) std::fill_n(damaged.begin() + h.address, h.length, '\0');
    const std::string saved = PeerSafeImage(damaged, c.holes, 0x0002087F);
    const std::vector<Point> babel = Babel(saved);
    EXPECT_FALSE(babel.empty());
    EXPECT_TRUE(AllLogged(babel, truth)) << babel.size() << " points";
    // A hole in the records is erased flash after the room for a marker.
    for (const FlashRange& h : c.holes) {
      if (h.address % 0x10000 < 0x200) continue;
      for (size_t i = h.address + 16; i < h.End(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(saved[i]), 0xFF) << "byte " << i;
    }
  }
}

}  // namespace
}  // namespace quarnel
