// The geometry of the track view: Web Mercator world coordinates, the viewport that maps them to
// the screen, map tiles of the XYZ scheme and the scale bar. Pure: no window, no Qt.
//
// World coordinates run from 0 to 1 in both directions: x from longitude -180 (0) to +180 (1),
// y from latitude +85.0511 (0, the north edge of the square map) to -85.0511 (1). A map tile of
// zoom z covers 1/2^z of the world in each direction; the map at zoom z is 256 * 2^z pixels wide.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel {

// The latitude limit of the square Web Mercator map (degrees).
inline constexpr double kMercatorMaxLatitude = 85.05112877980659;
inline constexpr int kTilePixels = 256;
inline constexpr int kMaxTileZoom = 19;

struct WorldPoint {
  double x = 0;
  double y = 0;
};

struct WorldBounds {
  double minX = 1, minY = 1, maxX = 0, maxY = 0;  // empty until a point is added
  bool Empty() const { return minX > maxX || minY > maxY; }
  void Add(WorldPoint p);
  double Width() const { return Empty() ? 0 : maxX - minX; }
  double Height() const { return Empty() ? 0 : maxY - minY; }
};

// Latitude and longitude (degrees) to world coordinates; latitudes beyond the map's limit are
// clamped to it, longitudes are taken modulo 360.
WorldPoint ToWorld(double latitude, double longitude);
// World coordinates to latitude and longitude (degrees).
void FromWorld(WorldPoint p, double& latitude, double& longitude);
// Metres on the ground for one world unit at a latitude (the equator's circumference scaled by the
// cosine of the latitude).
double MetresPerWorldUnit(double latitude);

// What part of the world the screen shows. `scale` is screen pixels per world unit (256 * 2^zoom
// at an integer zoom); the centre is the world point at the middle of the screen.
struct Viewport {
  int width = 0;   // pixels
  int height = 0;  // pixels
  WorldPoint centre{0.5, 0.5};
  double scale = kTilePixels;

  static constexpr double kMinScale = kTilePixels / 2.0;
  static constexpr double kMaxScale = kTilePixels * 4194304.0;  // zoom 22

  double ScreenX(double worldX) const { return (worldX - centre.x) * scale + width / 2.0; }
  double ScreenY(double worldY) const { return (worldY - centre.y) * scale + height / 2.0; }
  WorldPoint ToWorldPoint(double screenX, double screenY) const;
  // The zoom level the scale stands for (log2 of scale / 256), possibly fractional.
  double Zoom() const;
  // The world part the screen shows.
  WorldBounds Visible() const;

  // Moves the map by a drag of (dx, dy) pixels: the world point under the cursor follows it.
  void Pan(double dx, double dy);
  // Multiplies the scale by `factor` (limited to kMinScale..kMaxScale) keeping the world point at
  // the screen point (sx, sy) where it is: zoom around the cursor.
  void ZoomAround(double sx, double sy, double factor);
  // Centres `bounds` and chooses the largest scale that shows it inside the screen less `margin`
  // pixels on every side. Empty bounds leave the viewport as it is; a single point is shown at
  // zoom 15.
  void Fit(const WorldBounds& bounds, int margin);
};

// An XYZ map tile: zoom, column (x, from longitude -180) and row (y, from the north).
struct TileKey {
  int z = 0;
  int x = 0;
  int y = 0;
  bool operator==(const TileKey&) const = default;
};

// The tile zoom for a viewport: the zoom rounded to the nearest level, within 0..maxZoom.
int TileZoomFor(const Viewport& view, int maxZoom = kMaxTileZoom);
// The tiles of zoom `z` that cover the viewport, rows limited to the map, columns wrapped around
// the antimeridian into 0..2^z-1 (each listed once), nearest to the centre first.
std::vector<TileKey> TilesCovering(const Viewport& view, int z);
// A tile URL or path from a template with {z}, {x} and {y} (also {-y}: the row counted from the
// south, as TMS and MBTiles do).
std::string TileAddress(const std::string& pattern, const TileKey& key);
// The row of a tile as MBTiles stores it (counted from the south).
inline int TmsRow(const TileKey& key) {
  return (1 << key.z) - 1 - key.y;
}

// The scale bar: the longest round length (1, 2 or 5 times a power of ten, in metres) that is at
// most `maxPixels` long at `metresPerPixel`, and its length in pixels. Zero for a scale that is
// not positive.
struct ScaleBar {
  double metres = 0;
  double pixels = 0;
  std::string label;  // "500 m", "2 km"
};
ScaleBar ScaleBarFor(double metresPerPixel, double maxPixels);

}  // namespace quarnel
