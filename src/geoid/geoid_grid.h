// Geoid grids: the open grid file (GeoidModel), node reading, bilinear and 6 x 6 spline
// interpolation, and the one-time conversion of a GSIGEO ASCII grid to the binary form.
//
// Binary grid form: little-endian f32 values, row 0 at the northern edge going south, column 0
// at the western edge going east; the node (r, c) is at byte 4 x (c + r x stride + PrePad). A
// value of 200 or more in absolute value (or NaN) means no data. Grid files are never read
// whole: each look-up reads the 1 to 4 (bilinear) or 36 (spline) nodes it needs.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "common/settings_values.h"

namespace quarnel {

class MappedFile;

enum class GeoidFileKind {
  Binary,  // EGM2008 or a converted GSIGEO grid, described by a GeoidGrid
  Custom,  // f32 values north row first, then a 40-byte trailer describing the grid
};

enum class GeoidOpenResult {
  Ok,
  NotFound,       // the file cannot be opened
  IllegalCustom,  // custom grid whose size is not rows x columns x 4 + 40
};

// Size of the custom grid trailer: rows (i32), columns (i32), south edge latitude, west edge
// longitude, latitude spacing, longitude spacing (f64 each, degrees).
inline constexpr int kCustomTrailerSize = 40;

// Interpolation method numbers of Height(): 0 bilinear, 6 the 6 x 6 spline.
inline constexpr int kGeoidBilinear = 0;
inline constexpr int kGeoidSpline6 = 6;

// The one open geoid grid.
class GeoidModel {
 public:
  GeoidModel();
  ~GeoidModel();
  GeoidModel(const GeoidModel&) = delete;
  GeoidModel& operator=(const GeoidModel&) = delete;

  // Closes any open grid and opens `path`. For Binary the description comes from `params`
  // (glamn, glomn, dgla, dglo, ncols as the row stride, nlat, nlon, PrePad); for Custom from
  // the file's trailer (`params` unused). `allowMap` false reads nodes with positioned reads.
  GeoidOpenResult Open(const std::string& path, GeoidFileKind kind, const GeoidGrid& params = {},
                       bool allowMap = true);
  // Closes the file and clears the loaded flag.
  void Release();
  bool Loaded() const { return file_ != nullptr; }

  // Geoid height in metres at latitude/longitude (degrees), NaN outside the grid or where a
  // needed node has no data. Method 6: the 6 x 6 spline away from the poles; 2 or less:
  // bilinear.
  double Height(int method, double lat, double lon) const;
  // Height() with the spline when `spline`, else bilinear.
  double HeightAt(double lat, double lon, bool spline) const {
    return Height(spline ? kGeoidSpline6 : kGeoidBilinear, lat, lon);
  }

  // The spline switch chosen when loading (the NMEA writer passes it to HeightAt).
  bool useSpline = true;

  // Node value in metres (f32 widened), NaN when outside the grid or without data. Columns of a
  // global grid wrap once.
  double Node(int64_t row, int64_t col) const;
  double Bilinear(double y, double x) const;
  double Spline(double y, double x) const;

  // Grid description and derived values.
  double SouthEdge() const { return south_; }
  double WestEdge() const { return west_; }
  double NorthEdge() const { return north_; }
  double EastLimit() const { return east_; }
  double RowsPerDegree() const { return klat_ / 100.0; }
  double ColumnsPerDegree() const { return klon_ / 100.0; }
  int32_t Rows() const { return rows_; }
  int32_t Columns() const { return cols_; }
  bool Global() const { return global_; }
  // Row and column positions (fractional) of a point after the longitude and latitude rules.
  void Position(double lat, double lon, double& y, double& x) const;
  // The open file, for tests that count reads; null when closed.
  const MappedFile* File() const { return file_.get(); }

 private:
  void Derive();

  std::unique_ptr<MappedFile> file_;
  double south_ = 0, west_ = 0, dlat_ = 1, dlon_ = 1;
  int64_t stride_ = 0;
  int32_t rows_ = 0, cols_ = 0, prepad_ = 0;
  int64_t klat_ = 100, klon_ = 100;
  double north_ = 0, east_ = 0;
  bool global_ = false;
};

// The natural cubic spline through y[0..n-1] at knots 1..n (unit spacing), evaluated at t;
// outside 1..n it continues linearly with the slope at the end knot.
double NaturalSplineAt(const double* y, int n, double t);

// --- GSIGEO ASCII grids ---

// The header line: south edge, west edge, spacings, rows, columns, kind, version text.
struct GsigeoHeader {
  double glamn = 0, glomn = 0, dgla = 0, dglo = 0;
  int32_t nlat = 0, nlon = 0, ikind = 0;
  std::string version;
};

enum class GsigeoReadResult {
  Ok,
  Insufficient,  // the text ended before nlat x nlon values
  BadNumber,     // a header item or value is not a number, or the sizes are unusable
};

// Reads a GSIGEO ASCII grid from `in`. `values` receives the grid in binary grid order (north
// row first, each row west to east), no-data values (200 or more in absolute value) as NaN.
// `onRow` (optional) is called after each row read.
GsigeoReadResult ReadGsigeoAscii(std::istream& in, GsigeoHeader& header, std::vector<float>& values,
                                 const std::function<void()>& onRow = {});

enum class GsigeoConvertResult {
  Ok,
  NotFound,      // the ASCII file cannot be opened
  Insufficient,  // "Data is insufficient"
  Failed,        // another read or number error (reported silently)
  CannotCreate,  // the ".dat" file cannot be written
};

// Converts the ASCII grid at `ascPath` into the binary grid `datPath` (stride nlon, PrePad 0,
// no-data nodes as NaN) and updates `gsi` (glamn, glomn, dgla, dglo, nlat, nlon, nrows, ncols,
// PrePad) from its header. Nothing is written unless the whole grid was read; the file is
// written to a temporary name and renamed into place.
GsigeoConvertResult ConvertGsigeoAscii(const std::string& ascPath, const std::string& datPath,
                                       GeoidGrid& gsi, const std::function<void()>& onRow = {});

// Applies a header to the [GSI] grid values (a converted grid: stride nlon, PrePad 0).
void ApplyGsigeoHeader(const GsigeoHeader& header, GeoidGrid& gsi);

}  // namespace quarnel
