/*
 * Opens geoid grid files and interpolates geoid heights from them, and converts GSIGEO ASCII grids
 * into the binary form. Open takes the grid description either from a GeoidGrid (binary) or from
 * the file's 40-byte trailer (custom), then Derive computes the north edge, east limit and whether
 * the grid wraps around the globe. Height maps a latitude and longitude to a fractional row and
 * column with Position and hands them to Bilinear or Spline. Both read each needed value through
 * Node, which is the only place bytes of the open file are read. The ASCII reader collects values
 * south row first, flips them to north row first, and the converter writes them as little-endian
 * floats with an atomic write.
 */
#include "geoid/geoid_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string_view>

#include "platform/locale.h"
#include "platform/mapped_file.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Fractions within this of a grid line snap to it in Bilinear, so a point on a line reads 1 or 2
// nodes rather than 4, and a missing neighbour across the line does not turn the result into NaN.
constexpr double kSnap = 0.00001;
// Positions beyond this many nodes are outside any grid (and beyond what fits an integer).
constexpr double kMaxPosition = 1e12;

// Both Node and the ASCII reader turn such values into NaN, so no-data sentinels never reach an
// interpolation as numbers.
bool NoData(double v) {
  return std::isnan(v) || std::fabs(v) >= 200.0;
}

// Builds the value byte by byte, so the result does not depend on the host's byte order.
float FloatFromLe(const unsigned char* b) {
  uint32_t u = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return std::bit_cast<float>(u);
}

void AppendFloatLe(std::string& out, float v) {
  uint32_t u = std::bit_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

template <typename T>
T ReadLe(const unsigned char* b) {
  using U = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  U u = 0;
  for (size_t i = 0; i < sizeof(T); ++i) u |= static_cast<U>(b[i]) << (8 * i);
  return std::bit_cast<T>(u);
}

bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n';
}

// Splits a line into tokens separated by blanks and commas.
class Tokens {
 public:
  // Leading separators are skipped here and trailing ones after each token, so Done is true for a
  // blank line and runs of separators never give empty tokens.
  explicit Tokens(std::string_view line) : line_(line) { Skip(); }
  bool Done() const { return pos_ >= line_.size(); }
  std::string_view Next() {
    size_t b = pos_;
    while (pos_ < line_.size() && !IsSeparator(line_[pos_])) ++pos_;
    std::string_view t = line_.substr(b, pos_ - b);
    Skip();
    return t;
  }
  // After the seven header numbers this is the version text, inner blanks included.
  std::string_view Rest() const { return line_.substr(pos_); }

 private:
  void Skip() {
    while (pos_ < line_.size() && IsSeparator(line_[pos_])) ++pos_;
  }
  std::string_view line_;
  size_t pos_ = 0;
};

bool ToDouble(std::string_view t, double& v) {
  return ParseDouble(t, v) && std::isfinite(v);
}

// Values outside 32 bits are refused rather than truncated.
bool ToInt(std::string_view t, int32_t& v) {
  int64_t i = 0;
  if (!ParseInt(t, i) || i < INT32_MIN || i > INT32_MAX) return false;
  v = static_cast<int32_t>(i);
  return true;
}

}  // namespace

// --- GeoidModel ---

GeoidModel::GeoidModel() = default;
GeoidModel::~GeoidModel() = default;

void GeoidModel::Release() {
  file_.reset();
}

// klat_ is nodes per 100 degrees, rounded: dlat 1/60 gives 6000, so RowsPerDegree is 60. A spacing
// above 200 degrees rounds to 0, hence the floor of 1.
void GeoidModel::Derive() {
  klat_ = std::llround(100.0 / dlat_);
  klon_ = std::llround(100.0 / dlon_);
  if (klat_ <= 0) klat_ = 1;
  if (klon_ <= 0) klon_ = 1;
  north_ = south_ + (rows_ - 1) / RowsPerDegree();
  // The east limit uses cols_, not cols_ - 1, so it lies one spacing past the last column: west 0,
  // 21600 columns at 1/60 degree gives 360, and the grid counts as global.
  east_ = west_ + cols_ / ColumnsPerDegree();
  global_ = west_ <= 0.00001 && east_ + 0.00001 >= 360.0;
}

GeoidOpenResult GeoidModel::Open(const std::string& path, GeoidFileKind kind,
                                 const GeoidGrid& params, bool allowMap) {
  // Releasing first means a failed open leaves nothing loaded, and Loaded reports false.
  Release();
  std::unique_ptr<MappedFile> f = MappedFile::Open(path, allowMap);
  if (!f) return GeoidOpenResult::NotFound;
  if (kind == GeoidFileKind::Custom) {
    if (f->Size() < kCustomTrailerSize) return GeoidOpenResult::IllegalCustom;
    unsigned char t[kCustomTrailerSize];
    if (f->ReadAt(f->Size() - kCustomTrailerSize, t, sizeof t) != sizeof t)
      return GeoidOpenResult::IllegalCustom;
    int32_t rows = ReadLe<int32_t>(t), cols = ReadLe<int32_t>(t + 4);
    double s = ReadLe<double>(t + 8), w = ReadLe<double>(t + 16);
    double dla = ReadLe<double>(t + 24), dlo = ReadLe<double>(t + 32);
    // rows x cols x 4 stays below 2^64 for any positive 32-bit sizes.
    if (rows <= 0 || cols <= 0 ||
        static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) * 4 + kCustomTrailerSize !=
            static_cast<uint64_t>(f->Size()))
      return GeoidOpenResult::IllegalCustom;
    if (!std::isfinite(s) || !std::isfinite(w) || !(dla > 0) || !(dlo > 0) || !std::isfinite(dla) ||
        !std::isfinite(dlo))
      return GeoidOpenResult::IllegalCustom;
    rows_ = rows;
    cols_ = cols;
    stride_ = cols;
    prepad_ = 0;
    south_ = s;
    west_ = w;
    dlat_ = dla;
    dlon_ = dlo;
  } else {
    rows_ = params.nlat;
    cols_ = params.nlon;
    stride_ = params.ncols;
    prepad_ = params.PrePad;
    south_ = params.glamn;
    west_ = params.glomn;
    // Non-positive spacings fall back to 1 degree, which keeps Derive from dividing by zero.
    dlat_ = params.dgla > 0 ? params.dgla : 1;
    dlon_ = params.dglo > 0 ? params.dglo : 1;
  }
  Derive();
  file_ = std::move(f);
  return GeoidOpenResult::Ok;
}

double GeoidModel::Node(int64_t row, int64_t col) const {
  if (!file_) return kNaN;
  if (global_) {
    // Only a single step past either edge wraps: column -1 reads column cols_ - 1 and column cols_
    // reads column 0. Columns farther out give NaN.
    if (col < 0)
      col += cols_;
    else if (col >= cols_)
      col -= cols_;
  }
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return kNaN;
  unsigned char b[4];
  // row and stride are 32-bit values, so the index fits; nodes past the file's end (a grid
  // description larger than its file) have no data.
  const int64_t index = col + row * stride_ + prepad_;
  // Nodes beyond the file's end give NaN instead of a failed read.
  if (index < 0 || index >= file_->Size() / 4) return kNaN;
  if (file_->ReadAt(4 * index, b, 4) != 4) return kNaN;
  double v = FloatFromLe(b);
  return NoData(v) ? kNaN : v;
}

void GeoidModel::Position(double lat, double lon, double& y, double& x) const {
  // Longitude is moved into 0..360 with at most one turn.
  if (lon < 0)
    lon += 360;
  else if (lon > 360)
    lon -= 360;
  if (lat > 90)
    lat = 90;
  else if (lat < -90.00001)
    lat = -90;
  // For a grid whose east limit passes 360, a longitude west of its start belongs past 360: west
  // 120, east 380, longitude 10 becomes 370.
  if (east_ > 360 && lon < west_) lon += 360;
  // Rows count southwards from the north edge: north 90, latitude 45, 60 rows per degree gives y
  // 2700.
  y = (north_ - lat) * static_cast<double>(klat_) / 100.0;
  x = (lon - west_) * static_cast<double>(klon_) / 100.0;
}

double GeoidModel::Height(int method, double lat, double lon) const {
  if (!file_ || std::isnan(lat) || std::isnan(lon)) return kNaN;
  double y = 0, x = 0;
  Position(lat, lon, y, x);
  double clamped = lat > 90 ? 90 : (lat < -90.00001 ? -90 : lat);
  // Near a pole the spline's rows would leave the grid. For method 6 the band is 4 spacings
  // (method / 2 + 1), and there bilinear is used.
  if (method <= 2 || 90 - std::fabs(clamped) <= dlat_ * (method / 2 + 1)) return Bilinear(y, x);
  return Spline(y, x);
}

double GeoidModel::Bilinear(double y, double x) const {
  // NaN fails both tests, and huge values are refused before the cast to int64, which could not
  // hold them.
  if (!(std::fabs(y) < kMaxPosition) || !(std::fabs(x) < kMaxPosition)) return kNaN;
  const int64_t r0 = static_cast<int64_t>(std::trunc(y));
  const int64_t c0 = static_cast<int64_t>(std::trunc(x));
  // c0 may equal cols_ because Node wraps that column to 0 on a global grid. On other grids Node
  // returns NaN for it.
  if (r0 < 0 || r0 > rows_ || c0 < 0 || c0 > cols_) return kNaN;
  double fx = x - static_cast<double>(c0), fy = y - static_cast<double>(r0);
  int64_t rs = -1, cs = -1;  // snapped row and column, -1 when between nodes
  if (fy < kSnap)
    rs = r0;
  else if (fy > 1 - kSnap)
    rs = r0 + 1;
  if (fx < kSnap)
    cs = c0;
  else if (fx > 1 - kSnap)
    cs = c0 + 1;
  if (rs >= 0 && cs >= 0) return Node(rs, cs);
  if (rs >= 0) return (1 - fx) * Node(rs, c0) + fx * Node(rs, c0 + 1);
  if (cs >= 0) return (1 - fy) * Node(r0, cs) + fy * Node(r0 + 1, cs);
  // Any missing node among the four makes the result NaN.
  return (1 - fx) * (1 - fy) * Node(r0, c0) + (1 - fx) * fy * Node(r0 + 1, c0) +
         fx * (1 - fy) * Node(r0, c0 + 1) + fx * fy * Node(r0 + 1, c0 + 1);
}

double NaturalSplineAt(const double* y, int n, double t) {
  if (n < 2) return n == 1 ? y[0] : kNaN;
  // Second derivatives at the knots (unit spacing, natural ends).
  double y2[16] = {}, u[16] = {};
  if (n > 16) return kNaN;
  for (int i = 1; i < n - 1; ++i) {
    double p = 0.5 * y2[i - 1] + 2.0;
    y2[i] = -0.5 / p;
    double d = (y[i + 1] - y[i]) - (y[i] - y[i - 1]);
    u[i] = (3.0 * d - 0.5 * u[i - 1]) / p;
  }
  y2[n - 1] = 0;
  for (int k = n - 2; k >= 0; --k) y2[k] = y2[k] * y2[k + 1] + u[k];

  // Knot k (1-based) is y[k - 1].
  if (t < 1) {
    // Beyond the first knot the cubic's end slope continues as a straight line.
    double slope = (y[1] - y[0]) - (2 * y2[0] + y2[1]) / 6.0;
    return y[0] + slope * (t - 1);
  }
  if (t > n) {
    double slope = (y[n - 1] - y[n - 2]) + (y2[n - 2] + 2 * y2[n - 1]) / 6.0;
    return y[n - 1] + slope * (t - n);
  }
  int lo = static_cast<int>(std::floor(t));  // 1..n
  // t equal to n would make hi n + 1, so the last interval is used.
  if (lo >= n) lo = n - 1;
  int hi = lo + 1;
  double a = hi - t, b = t - lo;
  return a * y[lo - 1] + b * y[hi - 1] +
         ((a * a * a - a) * y2[lo - 1] + (b * b * b - b) * y2[hi - 1]) / 6.0;
}

double GeoidModel::Spline(double y, double x) const {
  constexpr int kN = 6;
  if (!(std::fabs(y) < kMaxPosition) || !(std::fabs(x) < kMaxPosition)) return kNaN;
  // Knots 1..6 are columns c0 + 1..c0 + 6. For x 10.4, c0 is 7, the columns are 8..13 and t is
  // 3.4, between columns 10 and 11.
  const int64_t c0 = static_cast<int64_t>(std::trunc(x - 3));
  const int64_t r0 = static_cast<int64_t>(std::trunc(y - 3));
  double w[kN], row[kN];
  for (int i = 1; i <= kN; ++i) {
    for (int j = 1; j <= kN; ++j) {
      row[j - 1] = Node(r0 + i, c0 + j);
      // One missing node in the 6 x 6 window sends the whole point to bilinear.
      if (std::isnan(row[j - 1])) return Bilinear(y, x);
    }
    w[i - 1] = NaturalSplineAt(row, kN, x - static_cast<double>(c0));
  }
  // The six per-row results are splined again across rows at the same offset.
  return NaturalSplineAt(w, kN, y - static_cast<double>(r0));
}

// --- GSIGEO ASCII grids ---

GsigeoReadResult ReadGsigeoAscii(std::istream& in, GsigeoHeader& header, std::vector<float>& values,
                                 const std::function<void()>& onRow) {
  values.clear();
  std::string line;
  // An empty stream counts as too short, not as a bad number.
  if (!std::getline(in, line)) return GsigeoReadResult::Insufficient;
  Tokens head(line);
  std::string_view t[7];
  for (auto& item : t) {
    if (head.Done()) return GsigeoReadResult::BadNumber;
    item = head.Next();
  }
  GsigeoHeader h;
  if (!ToDouble(t[0], h.glamn) || !ToDouble(t[1], h.glomn) || !ToDouble(t[2], h.dgla) ||
      !ToDouble(t[3], h.dglo) || !ToInt(t[4], h.nlat) || !ToInt(t[5], h.nlon) ||
      !ToInt(t[6], h.ikind))
    return GsigeoReadResult::BadNumber;
  std::string_view rest = head.Rest();
  while (!rest.empty() && IsSeparator(rest.back())) rest.remove_suffix(1);
  h.version = std::string(rest);
  // Sizes that no real grid has are refused before any memory is set aside for them.
  if (h.nlat <= 0 || h.nlon <= 0 || static_cast<int64_t>(h.nlat) * h.nlon > (int64_t{1} << 28) ||
      !(h.dgla > 0) || !(h.dglo > 0))
    return GsigeoReadResult::BadNumber;
  // The header is returned once valid, even if the values then fail.
  header = h;

  const size_t total = static_cast<size_t>(h.nlat) * static_cast<size_t>(h.nlon);
  const size_t ncols = static_cast<size_t>(h.nlon);
  std::vector<float> fileOrder;  // south row first, as in the file
  // The reservation is capped so a header's claim sets aside no more than 16 MiB before the data
  // proves it.
  fileOrder.reserve(std::min<size_t>(total, size_t{1} << 22));
  while (fileOrder.size() < total) {
    if (!std::getline(in, line)) return GsigeoReadResult::Insufficient;
    Tokens tokens(line);
    // Values may wrap across lines freely. Tokens past the last needed value are ignored and no
    // further lines are read.
    while (!tokens.Done() && fileOrder.size() < total) {
      double v = 0;
      if (!ToDouble(tokens.Next(), v)) return GsigeoReadResult::BadNumber;
      fileOrder.push_back(NoData(v) ? std::numeric_limits<float>::quiet_NaN()
                                    : static_cast<float>(v));
      // Rows are counted by values read, not by lines.
      if (onRow && fileOrder.size() % ncols == 0) onRow();
    }
  }
  values.resize(total);
  const size_t rows = static_cast<size_t>(h.nlat);
  // File row 0 is the south edge, and values row 0 must be the north edge.
  for (size_t r = 0; r < rows; ++r)
    std::memcpy(&values[r * ncols], &fileOrder[(rows - 1 - r) * ncols], ncols * sizeof(float));
  return GsigeoReadResult::Ok;
}

void ApplyGsigeoHeader(const GsigeoHeader& header, GeoidGrid& gsi) {
  gsi.glamn = header.glamn;
  gsi.glomn = header.glomn;
  gsi.dgla = header.dgla;
  gsi.dglo = header.dglo;
  gsi.nlat = gsi.nrows = header.nlat;
  gsi.nlon = gsi.ncols = header.nlon;
  gsi.PrePad = 0;
}

GsigeoConvertResult ConvertGsigeoAscii(const std::string& ascPath, const std::string& datPath,
                                       GeoidGrid& gsi, const std::function<void()>& onRow) {
  // The stream is opened in binary mode, which leaves line ends to the tokenizer, where '\r' is a
  // separator.
  std::ifstream in(ascPath, std::ios::binary);
  if (!in) return GsigeoConvertResult::NotFound;
  GsigeoHeader header;
  std::vector<float> values;
  switch (ReadGsigeoAscii(in, header, values, onRow)) {
    case GsigeoReadResult::Ok:
      break;
    case GsigeoReadResult::Insufficient:
      return GsigeoConvertResult::Insufficient;
    case GsigeoReadResult::BadNumber:
      return GsigeoConvertResult::Failed;
  }
  // gsi takes the new header before the write is attempted.
  ApplyGsigeoHeader(header, gsi);
  std::string bytes;
  bytes.reserve(values.size() * 4);
  const size_t ncols = static_cast<size_t>(header.nlon);
  for (size_t i = 0; i < values.size(); ++i) {
    AppendFloatLe(bytes, values[i]);
    // A second pass of row callbacks, so a progress display sees 2 x nlat calls in all.
    if (onRow && (i + 1) % ncols == 0) onRow();
  }
  if (!WriteFileAtomic(datPath, bytes, 0644)) return GsigeoConvertResult::CannotCreate;
  return GsigeoConvertResult::Ok;
}

}  // namespace quarnel
