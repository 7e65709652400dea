#include "geoid/geoid_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>

#include "platform/mapped_file.h"
#include "support/test_data.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("quarnel_geoid_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

void PutFloat(std::string& out, float v) {
  uint32_t u = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(u >> (8 * i)));
}
template <typename T>
void PutLe(std::string& out, T v) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  U u = std::bit_cast<U>(v);
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>(u >> (8 * i)));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A custom grid (north row first, 40-byte trailer) sampled from f(lat, lon).
std::string CustomGrid(int rows, int cols, double south, double west, double dlat, double dlon,
                       const std::function<float(double, double)>& f) {
  std::string b;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) PutFloat(b, f(south + (rows - 1 - r) * dlat, west + c * dlon));
  PutLe<int32_t>(b, rows);
  PutLe<int32_t>(b, cols);
  PutLe<double>(b, south);
  PutLe<double>(b, west);
  PutLe<double>(b, dlat);
  PutLe<double>(b, dlon);
  return b;
}

std::string GeoidData(const std::string& name) {
  return (test::TestDataDir() / "geoid" / name).string();
}

// --- GSIGEO excerpts: conversion, then look-ups in the converted grid ---

TEST(GeoidGsigeo, ConvertedExcerptsGiveReferenceHeights) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no test data";
  TempDir dir;
  struct Case {
    const char* file;
    double lat, lon, expected;
  } cases[] = {
      {"gsigeo2011_ver2_2_excerpt_N35-36_E139-140.asc", 35.6812, 139.7671, 36.66236246},
      {"gsigeo2011_ver2_2_excerpt_sapporo_7x9.asc", 43.06539278249951, 141.36199967724426,
       31.90071200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GeoidGrid gsi = DefaultGsi();
    const std::string dat = dir / (std::string(c.file) + ".dat");
    ASSERT_EQ(ConvertGsigeoAscii(GeoidData(c.file), dat, gsi), GsigeoConvertResult::Ok);
    EXPECT_EQ(gsi.ncols, gsi.nlon);
    EXPECT_EQ(gsi.PrePad, 0);
    EXPECT_EQ(fs::file_size(dat), static_cast<uintmax_t>(gsi.nlat) * gsi.nlon * 4);
    GeoidModel m;
    ASSERT_EQ(m.Open(dat, GeoidFileKind::Binary, gsi), GeoidOpenResult::Ok);
    // The references use the text's values; the binary grid holds them in single precision
    // (half a unit in the last place is about 2e-6 m at these heights).
    EXPECT_NEAR(m.HeightAt(c.lat, c.lon, false), c.expected, 2e-6);
    // The spline stays close to the bilinear value on this smooth surface (or falls back to it
    // where the excerpt is too small for a 6 x 6 window).
    EXPECT_NEAR(m.HeightAt(c.lat, c.lon, true), c.expected, 0.01);
  }
}

TEST(GeoidGsigeo, ConvertedGridKeepsEveryNodeNorthRowFirst) {
  if (test::TestDataDir().empty()) GTEST_SKIP() << "no test data";
  TempDir dir;
  const std::string asc = GeoidData("gsigeo2011_ver2_2_excerpt_sapporo_7x9.asc");
  GeoidGrid gsi = DefaultGsi();
  ASSERT_EQ(ConvertGsigeoAscii(asc, dir / "s.dat", gsi), GsigeoConvertResult::Ok);
  EXPECT_DOUBLE_EQ(gsi.glamn, 43.0);
  EXPECT_DOUBLE_EQ(gsi.glomn, 141.25);
  EXPECT_EQ(gsi.nlat, 7);
  EXPECT_EQ(gsi.nlon, 9);
  GeoidModel m;
  ASSERT_EQ(m.Open(dir / "s.dat", GeoidFileKind::Binary, gsi), GeoidOpenResult::Ok);
  EXPECT_DOUBLE_EQ(m.RowsPerDegree(), 60);  // 0.016667 counts as exactly 1/60
  EXPECT_DOUBLE_EQ(m.ColumnsPerDegree(), 40);
  EXPECT_DOUBLE_EQ(m.NorthEdge(), 43.1);
  EXPECT_FALSE(m.Global());

  // Every node of the text file comes back at its place; the file's first row is the south.
  std::ifstream in(asc);
  std::string header;
  std::getline(in, header);
  for (int fileRow = 0; fileRow < 7; ++fileRow)
    for (int c = 0; c < 9; ++c) {
      float v = 0;
      in >> v;
      EXPECT_EQ(m.Node(6 - fileRow, c), static_cast<double>(v)) << fileRow << "," << c;
      // A node position reads the node itself (both fractions snap).
      EXPECT_NEAR(m.HeightAt(43.0 + fileRow / 60.0, 141.25 + c * 0.025, true), v, 1e-9);
    }
  EXPECT_TRUE(std::isnan(m.HeightAt(42.99, 141.3, false)));   // south of the grid
  EXPECT_TRUE(std::isnan(m.HeightAt(43.05, 141.46, false)));  // east of the grid
}

TEST(GeoidGsigeo, AsciiReaderRules) {
  // Commas and blanks both separate; values spread over lines; 999 is no data; the version is
  // the rest of the header line.
  std::istringstream ok("10,20 0.5 0.5 2 3 1 ver 2.2\n1 2,3\n4, 999.0000 6\n");
  GsigeoHeader h;
  std::vector<float> v;
  int rows = 0;
  ASSERT_EQ(ReadGsigeoAscii(ok, h, v, [&] { ++rows; }), GsigeoReadResult::Ok);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(h.version, "ver 2.2");
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0], 4.0f);  // north row first
  EXPECT_TRUE(std::isnan(v[1]));
  EXPECT_EQ(v[5], 3.0f);

  std::istringstream shortGrid("10 20 0.5 0.5 2 3 1 v\n1 2 3 4 5\n");
  EXPECT_EQ(ReadGsigeoAscii(shortGrid, h, v), GsigeoReadResult::Insufficient);
  std::istringstream badValue("10 20 0.5 0.5 1 2 1 v\n1 x\n");
  EXPECT_EQ(ReadGsigeoAscii(badValue, h, v), GsigeoReadResult::BadNumber);
  std::istringstream hugeHeader("10 20 0.5 0.5 100000 100000 1 v\n");
  EXPECT_EQ(ReadGsigeoAscii(hugeHeader, h, v), GsigeoReadResult::BadNumber);
}

TEST(GeoidGsigeo, ShortAsciiFileLeavesNoConvertedFile) {
  TempDir dir;
  WriteFile(dir / "g.asc", "10 20 0.5 0.5 2 2 1 v\n1 2 3\n");
  GeoidGrid gsi = DefaultGsi();
  EXPECT_EQ(ConvertGsigeoAscii(dir / "g.asc", dir / "g.asc.dat", gsi),
            GsigeoConvertResult::Insufficient);
  EXPECT_FALSE(fs::exists(dir / "g.asc.dat"));
  EXPECT_EQ(gsi, DefaultGsi());
  EXPECT_EQ(ConvertGsigeoAscii(dir / "none.asc", dir / "none.dat", gsi),
            GsigeoConvertResult::NotFound);
}

// --- Custom grids ---

TEST(GeoidCustom, TrailerDescribesGridAndSizeMustMatch) {
  TempDir dir;
  auto plane = [](double lat, double lon) { return static_cast<float>(lat + 2 * lon); };
  std::string bytes = CustomGrid(3, 4, 10.0, 20.0, 0.5, 0.25, plane);
  WriteFile(dir / "g.cdat", bytes);
  GeoidModel m;
  ASSERT_EQ(m.Open(dir / "g.cdat", GeoidFileKind::Custom), GeoidOpenResult::Ok);
  EXPECT_EQ(m.Rows(), 3);
  EXPECT_EQ(m.Columns(), 4);
  EXPECT_DOUBLE_EQ(m.NorthEdge(), 11.0);
  EXPECT_DOUBLE_EQ(m.EastLimit(), 21.0);
  // Bilinear interpolation reproduces a plane between nodes.
  EXPECT_NEAR(m.HeightAt(10.3, 20.6, false), 10.3 + 41.2, 1e-5);
  EXPECT_NEAR(m.HeightAt(10.5, 20.25, false), 10.5 + 40.5, 1e-5);

  WriteFile(dir / "big.cdat", bytes + "x");
  WriteFile(dir / "tiny.cdat", "abc");
  EXPECT_EQ(m.Open(dir / "big.cdat", GeoidFileKind::Custom), GeoidOpenResult::IllegalCustom);
  EXPECT_FALSE(m.Loaded());
  EXPECT_EQ(m.Open(dir / "tiny.cdat", GeoidFileKind::Custom), GeoidOpenResult::IllegalCustom);
  EXPECT_EQ(m.Open(dir / "missing.cdat", GeoidFileKind::Custom), GeoidOpenResult::NotFound);
}

// A global 1-degree grid of a smooth analytic surface.
double Surface(double lat, double lon) {
  const double d = std::numbers::pi / 180;
  return 20 * std::sin(3 * lat * d) * std::cos(2 * lon * d) + 5 * std::cos(lon * d);
}

class GlobalGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir_ / "world.cdat", CustomGrid(181, 360, -90, 0, 1, 1, [](double la, double lo) {
                return static_cast<float>(Surface(la, lo));
              }));
    ASSERT_EQ(m_.Open(dir_ / "world.cdat", GeoidFileKind::Custom), GeoidOpenResult::Ok);
  }
  TempDir dir_;
  GeoidModel m_;
};

TEST_F(GlobalGrid, WrapsAcrossZeroAnd360) {
  EXPECT_TRUE(m_.Global());
  EXPECT_DOUBLE_EQ(m_.HeightAt(10.5, -0.5, false), m_.HeightAt(10.5, 359.5, false));
  // Between column 359 and the wrapped column 0.
  double expect = 0.5 * (m_.Node(79, 359) + m_.Node(79, 0));
  EXPECT_NEAR(m_.HeightAt(11.0, 359.5, false), expect, 1e-9);
  EXPECT_NEAR(m_.HeightAt(11.0, 359.5, true), Surface(11.0, 359.5), 0.01);
  EXPECT_NEAR(m_.HeightAt(11.0, 0.2, true), Surface(11.0, 0.2), 0.01);
}

TEST_F(GlobalGrid, SplineFollowsSmoothSurfaceBetterThanBilinear) {
  const double points[][2] = {{10.3, 20.7}, {-45.55, 181.2}, {60.9, 359.1}, {0.5, 0.5}};
  for (auto& p : points) {
    SCOPED_TRACE(p[0]);
    double truth = Surface(p[0], p[1]);
    double spline = m_.HeightAt(p[0], p[1], true);
    double bilinear = m_.HeightAt(p[0], p[1], false);
    EXPECT_LT(std::fabs(spline - truth), 0.002);
    EXPECT_LT(std::fabs(spline - truth) * 5, std::fabs(bilinear - truth));
  }
}

TEST_F(GlobalGrid, NearPolesBilinearAndNorthEdge) {
  // Within four rows of a pole the spline is not used.
  EXPECT_DOUBLE_EQ(m_.HeightAt(86.5, 10.5, true), m_.HeightAt(86.5, 10.5, false));
  EXPECT_DOUBLE_EQ(m_.HeightAt(-86.5, 10.5, true), m_.HeightAt(-86.5, 10.5, false));
  EXPECT_NE(m_.HeightAt(80.5, 10.5, true), m_.HeightAt(80.5, 10.5, false));
  // The north edge row and latitudes above 90 read row 0.
  EXPECT_DOUBLE_EQ(m_.HeightAt(90, 10, false), m_.Node(0, 10));
  EXPECT_DOUBLE_EQ(m_.HeightAt(91, 10, true), m_.Node(0, 10));
  EXPECT_DOUBLE_EQ(m_.HeightAt(-90, 10, false), m_.Node(180, 10));
}

TEST(GeoidSpline, NoDataNodesFallBackToBilinearOrNaN) {
  TempDir dir;
  // 10 x 10 nodes of a plane, with one no-data node at (row 2, column 7) (lat 7, lon 7).
  std::string b = CustomGrid(10, 10, 0, 0, 1, 1, [](double la, double lo) {
    return (la == 7 && lo == 7) ? 999.0f : static_cast<float>(la * la + lo);
  });
  WriteFile(dir / "g.cdat", b);
  GeoidModel m;
  ASSERT_EQ(m.Open(dir / "g.cdat", GeoidFileKind::Custom), GeoidOpenResult::Ok);
  // The spline window at (lat 5.5, lon 5.5) holds the no-data node: bilinear result instead.
  EXPECT_DOUBLE_EQ(m.HeightAt(5.5, 5.5, true), m.HeightAt(5.5, 5.5, false));
  EXPECT_NEAR(m.HeightAt(5.5, 5.5, false), 0.5 * (25 + 36) + 5.5, 1e-9);
  // A cell touching the no-data node has no value at all.
  EXPECT_TRUE(std::isnan(m.HeightAt(6.5, 6.5, true)));
  EXPECT_TRUE(std::isnan(m.HeightAt(7, 7, false)));
  // Near the grid edges the window leaves the grid: bilinear again.
  EXPECT_DOUBLE_EQ(m.HeightAt(0.5, 0.5, true), m.HeightAt(0.5, 0.5, false));
}

TEST(GeoidSpline, NaturalSplineIsExactForLinesAndContinuesLinearly) {
  const double line[6] = {1, 3, 5, 7, 9, 11};  // 2t - 1
  for (double t : {0.0, 1.0, 2.5, 6.0, 7.5})
    EXPECT_NEAR(NaturalSplineAt(line, 6, t), 2 * t - 1, 1e-12);
  const double bump[6] = {0, 0, 1, 0, 0, 0};
  EXPECT_DOUBLE_EQ(NaturalSplineAt(bump, 6, 3), 1);
  EXPECT_DOUBLE_EQ(NaturalSplineAt(bump, 6, 2), 0);
}

// --- Large grids: the EGM2008 2.5' layout, read by node ---

TEST(GeoidEgm, LargeSparseGridIsReadNodeByNode) {
  TempDir dir;
  const GeoidGrid egm = DefaultEgm2008_25();
  const std::string path = dir / "egm25";
  const int64_t size = static_cast<int64_t>(egm.nrows) * egm.ncols * 4 + 8;
  { std::ofstream(path, std::ios::binary).put('\0'); }
  fs::resize_file(path, static_cast<uintmax_t>(size));  // sparse: about 150 MB of zeros
  auto put = [&](int64_t r, int64_t c, float v) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4 * (c + r * egm.ncols + egm.PrePad));
    std::string b;
    PutFloat(b, v);
    f.write(b.data(), 4);
  };
  put(0, 0, 14.5f);         // the north pole node
  put(2400, 8639, 10.0f);   // lat -10, lon 359 + 23/24
  put(2400, 0, 20.0f);      // lat -10, lon 0
  put(1000, 5000, 999.0f);  // no data

  for (bool map : {true, false}) {
    SCOPED_TRACE(map ? "mapped" : "positioned reads");
    GeoidModel m;
    ASSERT_EQ(m.Open(path, GeoidFileKind::Binary, egm, map), GeoidOpenResult::Ok);
    EXPECT_EQ(m.File()->Mapped(), map);
    EXPECT_DOUBLE_EQ(m.RowsPerDegree(), 24);
    EXPECT_DOUBLE_EQ(m.NorthEdge(), 90);
    EXPECT_DOUBLE_EQ(m.EastLimit(), 360);
    EXPECT_TRUE(m.Global());
    EXPECT_DOUBLE_EQ(m.HeightAt(90, 0, true), 14.5);
    // Column position 8639.5 needs column 8640, which wraps to column 0.
    const double lon = 8639.5 / 24.0;
    EXPECT_DOUBLE_EQ(m.HeightAt(-10, lon, false), 15.0);
    EXPECT_DOUBLE_EQ(m.HeightAt(-10, lon - 360, false), 15.0);
    EXPECT_TRUE(std::isnan(m.HeightAt(90 - 1000 / 24.0, 5000 / 24.0, false)));

    if (!map) {
      // Each look-up reads its nodes where they lie: 4 for bilinear, 36 for the spline.
      const MappedFile& f = *m.File();
      uint64_t before = f.BytesRead();
      m.HeightAt(45.01, 100.01, false);
      EXPECT_EQ(f.BytesRead() - before, 16u);
      before = f.BytesRead();
      m.HeightAt(45.01, 100.01, true);
      EXPECT_EQ(f.BytesRead() - before, 36u * 4);
    }
  }
}

TEST(GeoidGsigeoLayout, DefaultGridPositions) {
  TempDir dir;
  const GeoidGrid gsi = DefaultGsi();
  const std::string path = dir / "gsi.dat";
  { std::ofstream(path, std::ios::binary).put('\0'); }
  fs::resize_file(path, static_cast<uintmax_t>(gsi.nlat) * gsi.nlon * 4);
  GeoidModel m;
  ASSERT_EQ(m.Open(path, GeoidFileKind::Binary, gsi), GeoidOpenResult::Ok);
  double y = 0, x = 0;
  m.Position(35.0, 139.0, y, x);
  EXPECT_NEAR(y, 900, 1e-9);
  EXPECT_NEAR(x, 760, 1e-9);
  EXPECT_DOUBLE_EQ(m.HeightAt(35.0, 139.0, false), 0.0);
  EXPECT_TRUE(std::isnan(m.HeightAt(19.9, 139.0, false)));
  EXPECT_TRUE(std::isnan(m.HeightAt(35.0, 151.0, false)));
  m.Release();
  EXPECT_FALSE(m.Loaded());
  EXPECT_TRUE(std::isnan(m.HeightAt(35.0, 139.0, false)));
}

}  // namespace
}  // namespace quarnel
