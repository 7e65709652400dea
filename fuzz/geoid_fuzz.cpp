// Fuzz target for the geoid grid readers: the GSIGEO ASCII reader on any text and the custom
// grid reader (f32 nodes with the 40-byte trailer) on any file, each followed by look-ups in the
// grid read.
//
// Input: the first byte chooses the reader (bit 0: 0 GSIGEO ASCII, 1 custom grid) and bit 1
// maps the grid file instead of reading it with positioned reads; the rest is the file.
// Aborts when a reader breaks one of its promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/settings_values.h"
#include "geoid/geoid_grid.h"

namespace {

using namespace quarnel;
namespace fs = std::filesystem;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "geoid_fuzz: %s\n", what);
    std::abort();
  }
}

// One scratch file for this process, removed at exit.
struct Scratch {
  fs::path dir;
  Scratch() {
    dir = fs::temp_directory_path() /
          ("quarnel_geoid_fuzz_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string Write(const std::string& name, std::string_view bytes) const {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

const Scratch& TempFiles() {
  static const Scratch s;
  return s;
}

// Look-ups at the corners, the middle and just outside the grid, and at a few fixed points.
void Probe(const GeoidModel& m) {
  const double s = m.SouthEdge(), n = m.NorthEdge(), w = m.WestEdge(), e = m.EastLimit();
  const double lats[] = {s, n, (s + n) / 2, s - 0.01, n + 0.01, 89.99, -89.99, 0, 35.68};
  const double lons[] = {w, e, (w + e) / 2, w - 0.01, e + 0.01, 0, 359.99, -180, 139.77};
  for (double lat : lats) {
    for (double lon : lons) {
      for (int method : {kGeoidBilinear, 2, kGeoidSpline6}) {
        const double h = m.Height(method, lat, lon);
        Check(!std::isinf(h), "infinite height");
        if (method != kGeoidSpline6 && !std::isnan(h))
          Check(std::fabs(h) < 200, "bilinear height beyond the node values");
      }
    }
  }
  for (int64_t r : {int64_t{-1}, int64_t{0}, int64_t{m.Rows()} - 1, int64_t{m.Rows()}}) {
    for (int64_t c : {int64_t{-1}, int64_t{0}, int64_t{m.Columns()} - 1, int64_t{m.Columns()}}) {
      const double v = m.Node(r, c);
      Check(std::isnan(v) || std::fabs(v) < 200, "node value with no-data not marked");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool custom = (data[0] & 1) != 0;
  const bool map = (data[0] & 2) != 0;
  const std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  if (!custom) {
    std::istringstream in{std::string(file)};
    GsigeoHeader header;
    std::vector<float> values;
    int rows = 0;
    const GsigeoReadResult r = ReadGsigeoAscii(in, header, values, [&rows] { ++rows; });
    if (r != GsigeoReadResult::Ok) return 0;
    Check(header.nlat > 0 && header.nlon > 0, "grid without rows or columns");
    Check(values.size() == static_cast<size_t>(header.nlat) * static_cast<size_t>(header.nlon),
          "value count differs from the header");
    Check(rows == header.nlat, "row callback count");
    for (float v : values) Check(std::isnan(v) || std::fabs(v) < 200, "no-data value kept");
    // The converted binary grid, opened as the program opens it.
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    GeoidGrid gsi = DefaultGsi();
    ApplyGsigeoHeader(header, gsi);
    const std::string path = TempFiles().Write("g.dat", bytes);
    GeoidModel m;
    Check(m.Open(path, GeoidFileKind::Binary, gsi, map) == GeoidOpenResult::Ok, "open binary");
    Probe(m);
    return 0;
  }

  const std::string path = TempFiles().Write("g.cdat", file);
  GeoidModel m;
  const GeoidOpenResult r = m.Open(path, GeoidFileKind::Custom, {}, map);
  if (r != GeoidOpenResult::Ok) {
    Check(!m.Loaded(), "loaded after a failed open");
    return 0;
  }
  Check(m.Rows() > 0 && m.Columns() > 0, "custom grid without rows or columns");
  Check(static_cast<uint64_t>(m.Rows()) * static_cast<uint64_t>(m.Columns()) * 4 +
                kCustomTrailerSize ==
            file.size(),
        "custom grid size check");
  Probe(m);
  return 0;
}
