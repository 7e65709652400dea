// What another program that reads MTK flash dumps (gpsbabel's mtk-bin and m241-bin readers)
// makes of a saved image, and whether it holds only points the logger logged.
#pragma once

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
#include "platform/process.h"

namespace quarnel::test {

inline const std::string kGpsbabel = "/usr/bin/gpsbabel";

inline bool HaveGpsbabel() {
  return std::filesystem::exists(kGpsbabel);
}

struct PeerPoint {
  double lat, lon;
};

// The track points gpsbabel's `reader` (mtk-bin, m241-bin) finds in `image`; a position it
// cannot give reads as NaN.
inline std::vector<PeerPoint> PeerPoints(const std::string& image,
                                         const std::string& reader = "mtk-bin") {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("quarnel-peer-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path bin = dir / "log.bin", out = dir / "log.csv";
  std::ofstream(bin, std::ios::binary) << image;
  const int pid = StartProgram(
      kGpsbabel, {"-t", "-i", reader, "-f", bin.string(), "-o", "unicsv", "-F", out.string()});
  EXPECT_EQ(WaitProgram(pid), 0);
  std::ifstream in(out);
  std::vector<PeerPoint> points;
  std::string line;
  std::getline(in, line);  // column names: No,Latitude,Longitude,...
  const auto number = [](const std::string& s) {
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return end != s.c_str() ? v : std::nan("");
  };
  while (std::getline(in, line)) {
    std::stringstream ss(line);
    std::string no, lat, lon;
    std::getline(ss, no, ',');
    std::getline(ss, lat, ',');
    std::getline(ss, lon, ',');
    points.push_back({number(lat), number(lon)});
  }
  fs::remove_all(dir);
  return points;
}

// True when every point is one the logger logged, in log order (a point made up from the bytes
// of a hole is not).
inline bool AllLogged(const std::vector<PeerPoint>& points,
                      const std::vector<sim::LoggedRecord>& truth) {
  size_t k = 0;
  for (const PeerPoint& p : points) {
    while (k < truth.size() && !(std::fabs(truth[k].fix.latitude - p.lat) <= 1e-5 &&
                                 std::fabs(truth[k].fix.longitude - p.lon) <= 1e-5))
      ++k;
    if (k == truth.size()) return false;
    ++k;
  }
  return true;
}

}  // namespace quarnel::test
