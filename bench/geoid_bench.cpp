// Geoid look-ups on a grid the size of EGM2008 2.5' (4321 rows of 8642 nodes, about 150 MB):
// bilinear and 6 x 6 spline, at points spread over the globe (each look-up touches new pages of
// the grid) and at points along a local track (the pages stay in the cache, as when writing one
// log). The grid is generated from a smooth surface into a temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "common/settings_values.h"
#include "geoid/geoid_grid.h"

namespace {

using namespace quarnel;
namespace fs = std::filesystem;

struct Point {
  double lat, lon;
};

// The generated grid file; removed with its folder at exit.
class GridFile {
 public:
  GridFile() : grid_(DefaultEgm2008_25()) {
    dir_ = fs::temp_directory_path() /
           ("quarnel_geoid_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    path_ = (dir_ / "egm2008_25.grd").string();
    std::ofstream out(path_, std::ios::binary);
    std::vector<float> row(static_cast<size_t>(grid_.ncols));
    const double toRad = std::numbers::pi / 180;
    for (int32_t r = 0; r < grid_.nrows; ++r) {
      const double lat = 90.0 - r * grid_.dgla;
      for (int32_t c = 0; c < grid_.ncols; ++c) {
        const double lon = (c - grid_.PrePad) * grid_.dglo;
        row[static_cast<size_t>(c)] =
            static_cast<float>(40 * std::sin(2 * lat * toRad) * std::cos(lon * toRad) +
                               15 * std::cos(3 * lon * toRad));
      }
      out.write(reinterpret_cast<const char*>(row.data()),
                static_cast<std::streamsize>(row.size() * sizeof(float)));
    }
  }
  ~GridFile() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& Path() const { return path_; }
  const GeoidGrid& Grid() const { return grid_; }
  uintmax_t Size() const { return fs::file_size(path_); }

 private:
  GeoidGrid grid_;
  fs::path dir_;
  std::string path_;
};

const GridFile& Grid() {
  static const GridFile file;
  return file;
}

std::vector<Point> GlobalPoints() {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> lat(-89.0, 89.0), lon(-180.0, 180.0);
  std::vector<Point> p(1 << 16);
  for (Point& q : p) q = {lat(rng), lon(rng)};
  return p;
}

// A drive of about 30 km around Tokyo, one point a second.
std::vector<Point> TrackPoints() {
  std::vector<Point> p(1 << 16);
  for (size_t i = 0; i < p.size(); ++i) {
    const double a = static_cast<double>(i) * 2 * std::numbers::pi / static_cast<double>(p.size());
    p[i] = {35.6586 + 0.1 * std::sin(a), 139.7454 + 0.12 * std::cos(a)};
  }
  return p;
}

void Lookups(benchmark::State& state, bool spline, bool global) {
  const GridFile& file = Grid();
  GeoidModel model;
  if (model.Open(file.Path(), GeoidFileKind::Binary, file.Grid()) != GeoidOpenResult::Ok) {
    state.SkipWithError("cannot open the generated grid");
    return;
  }
  const std::vector<Point> points = global ? GlobalPoints() : TrackPoints();
  size_t i = 0;
  size_t noData = 0;
  for (auto _ : state) {
    const Point& p = points[i++ & (points.size() - 1)];
    const double h = model.HeightAt(p.lat, p.lon, spline);
    noData += std::isnan(h);
    benchmark::DoNotOptimize(h);
  }
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["grid MB"] = static_cast<double>(file.Size()) / 1e6;
  state.counters["no data"] = static_cast<double>(noData);
}

BENCHMARK_CAPTURE(Lookups, bilinear_global, false, true);
BENCHMARK_CAPTURE(Lookups, spline_global, true, true);
BENCHMARK_CAPTURE(Lookups, bilinear_track, false, false);
BENCHMARK_CAPTURE(Lookups, spline_track, true, false);

}  // namespace

BENCHMARK_MAIN();
