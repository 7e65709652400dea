/*
 * Implements the Web Mercator maths of the track view: conversion between degrees and the 0..1
 * world square, a viewport mapping world points to pixels, tile selection and addressing, and the
 * scale bar. The viewport's centre and scale are its only state. Pan, ZoomAround and Fit change
 * them, and Visible, TileZoomFor and TilesCovering derive from them, so tiles follow each change.
 * The centre's x is never wrapped; TilesCovering folds columns back into the map instead.
 */
#include "trackview/geo_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quarnel {

namespace {

constexpr double kEquatorMetres = 40075016.685578488;  // WGS 84 equator circumference
// Zoom used when Fit gets a single point: scale 256 * 2^15.
constexpr double kPointFitZoom = 15;

double Radians(double deg) {
  return deg * std::numbers::pi / 180.0;
}

}  // namespace

void WorldBounds::Add(WorldPoint p) {
  minX = std::min(minX, p.x);
  maxX = std::max(maxX, p.x);
  minY = std::min(minY, p.y);
  maxY = std::max(maxY, p.y);
}

WorldPoint ToWorld(double latitude, double longitude) {
  const double lat = std::clamp(latitude, -kMercatorMaxLatitude, kMercatorMaxLatitude);
  double lon = std::fmod(longitude + 180.0, 360.0);
  // fmod keeps the dividend's sign: -190 gives -10, then 350, so x ≈ 0.972.
  if (lon < 0) lon += 360.0;
  const double s = std::sin(Radians(lat));
  // The Mercator ordinate scaled so the clamped latitude limits land at 0 and 1; the equator gives
  // 0.5.
  return {lon / 360.0, 0.5 - std::log((1 + s) / (1 - s)) / (4 * std::numbers::pi)};
}

void FromWorld(WorldPoint p, double& latitude, double& longitude) {
  // x is not wrapped here, so x outside 0..1 gives longitudes beyond ±180.
  longitude = p.x * 360.0 - 180.0;
  latitude = std::atan(std::sinh(std::numbers::pi * (1 - 2 * p.y))) * 180.0 / std::numbers::pi;
}

double MetresPerWorldUnit(double latitude) {
  return kEquatorMetres * std::cos(Radians(latitude));
}

WorldPoint Viewport::ToWorldPoint(double screenX, double screenY) const {
  // Inverse of ScreenX and ScreenY.
  return {centre.x + (screenX - width / 2.0) / scale, centre.y + (screenY - height / 2.0) / scale};
}

double Viewport::Zoom() const {
  // Scale 256 gives zoom 0; 1024 gives 2.
  return std::log2(scale / kTilePixels);
}

WorldBounds Viewport::Visible() const {
  WorldBounds b;
  b.Add(ToWorldPoint(0, 0));
  // Two opposite corners suffice since the view is axis-aligned; x may fall outside 0..1.
  b.Add(ToWorldPoint(width, height));
  return b;
}

void Viewport::Pan(double dx, double dy) {
  centre.x -= dx / scale;
  // Only y is clamped, so dragging north or south stops at the map's edge while x may run on and
  // wrap.
  centre.y = std::clamp(centre.y - dy / scale, 0.0, 1.0);
}

void Viewport::ZoomAround(double sx, double sy, double factor) {
  // The anchor is taken under the old scale, then the centre is solved so ToWorldPoint(sx, sy)
  // returns it under the new one.
  const WorldPoint anchor = ToWorldPoint(sx, sy);
  scale = std::clamp(scale * factor, kMinScale, kMaxScale);
  centre.x = anchor.x - (sx - width / 2.0) / scale;
  centre.y = anchor.y - (sy - height / 2.0) / scale;
}

void Viewport::Fit(const WorldBounds& bounds, int margin) {
  if (bounds.Empty()) return;
  centre = {(bounds.minX + bounds.maxX) / 2, (bounds.minY + bounds.maxY) / 2};
  const double w = std::max(1, width - 2 * margin);
  const double h = std::max(1, height - 2 * margin);
  if (bounds.Width() <= 0 && bounds.Height() <= 0) {
    scale = kTilePixels * std::exp2(kPointFitZoom);
    return;
  }
  const double sx = bounds.Width() > 0 ? w / bounds.Width() : kMaxScale;
  // An axis with no extent yields kMaxScale, so min picks the other axis.
  const double sy = bounds.Height() > 0 ? h / bounds.Height() : kMaxScale;
  // Bounds 0.01 wide on a 1000-pixel screen with no margin give 100000, about zoom 8.6.
  scale = std::clamp(std::min(sx, sy), kMinScale, kMaxScale);
}

int TileZoomFor(const Viewport& view, int maxZoom) {
  return std::clamp(static_cast<int>(std::lround(view.Zoom())), 0, maxZoom);
}

std::vector<TileKey> TilesCovering(const Viewport& view, int z) {
  const int n = 1 << z;
  const WorldBounds b = view.Visible();
  const int x0 = static_cast<int>(std::floor(b.minX * n));
  // A view edge on a tile edge does not reach into the next tile.
  const int x1 = static_cast<int>(std::ceil(b.maxX * n)) - 1;
  const int y0 = std::max(0, static_cast<int>(std::floor(b.minY * n)));
  const int y1 = std::min(n - 1, static_cast<int>(std::ceil(b.maxY * n)) - 1);
  std::vector<TileKey> keys;
  // When the view spans the world's width or more, every column is listed once instead of
  // repeating wrapped ones.
  if (x1 - x0 + 1 >= n) {
    for (int y = y0; y <= y1; ++y)
      for (int x = 0; x < n; ++x) keys.push_back({z, x, y});
  } else {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) keys.push_back({z, ((x % n) + n) % n, y});
  }
  // Tile k's centre sits at k + 0.5 in tile units, so the view centre is shifted by 0.5; dx is
  // measured the short way around the wrap.
  const double cx = view.centre.x * n - 0.5, cy = view.centre.y * n - 0.5;
  auto distance = [&](const TileKey& k) {
    double dx = std::fabs(k.x - cx);
    dx = std::min(dx, n - dx);
    return dx * dx + (k.y - cy) * (k.y - cy);
  };
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const TileKey& a, const TileKey& b2) { return distance(a) < distance(b2); });
  return keys;
}

std::string TileAddress(const std::string& pattern, const TileKey& key) {
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    auto take = [&](std::string_view tag, int value) {
      if (pattern.compare(i, tag.size(), tag) != 0) return false;
      out += std::to_string(value);
      i += tag.size();
      return true;
    };
    // Tags are tried at each position in turn; "{y}" never matches "{-y}". Unmatched characters
    // are copied as they are.
    if (take("{z}", key.z) || take("{x}", key.x) || take("{y}", key.y) || take("{-y}", TmsRow(key)))
      continue;
    out += pattern[i++];
  }
  return out;
}

ScaleBar ScaleBarFor(double metresPerPixel, double maxPixels) {
  ScaleBar bar;
  if (!(metresPerPixel > 0) || !(maxPixels > 0)) return bar;
  const double maxMetres = metresPerPixel * maxPixels;
  // step is the power of ten at or below the longest allowed length. Then 5, 2 and 1 times it are
  // tried: 340 m gives step 100 and a 200 m bar.
  double step = std::pow(10.0, std::floor(std::log10(maxMetres)));
  for (double f : {5.0, 2.0, 1.0}) {
    // The tiny tolerance lets an exact fit pass despite rounding.
    if (f * step <= maxMetres * (1 + 1e-12)) {
      bar.metres = f * step;
      break;
    }
  }
  // Fallback when floating-point rounding in log10 makes even one step too long.
  if (bar.metres == 0) bar.metres = step / 2;
  bar.pixels = bar.metres / metresPerPixel;
  auto number = [](double v) {
    std::string s = std::to_string(v);
    // to_string writes six decimals; trailing zeros and a bare point are removed: 2.500000 becomes
    // "2.5".
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
  };
  // 1000 m and above are shown in km: 2000 gives "2 km".
  bar.label = bar.metres >= 1000 ? number(bar.metres / 1000) + " km" : number(bar.metres) + " m";
  return bar;
}

}  // namespace quarnel
