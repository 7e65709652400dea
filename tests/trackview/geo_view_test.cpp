#include "trackview/geo_view.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnel {
namespace {

TEST(WorldCoordinates, PlacesMatchTheXyzTilesOfTheWebMercatorScheme) {
  // Tile numbers of each place, from the slippy-map formula worked by hand.
  struct Case {
    double lat, lon;
    int z, x, y;
  } cases[] = {
      {35.6812, 139.7671, 10, 909, 403},     // Tokyo Station
      {-33.8568, 151.2153, 12, 3768, 2457},  // Sydney Opera House
      {51.4779, -0.0015, 16, 32767, 21801},  // Greenwich, just west of 0
      {0, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const WorldPoint p = ToWorld(c.lat, c.lon);
    EXPECT_EQ(static_cast<int>(std::floor(p.x * (1 << c.z))), c.x) << c.lat << "," << c.lon;
    EXPECT_EQ(static_cast<int>(std::floor(p.y * (1 << c.z))), c.y) << c.lat << "," << c.lon;
    double lat = 0, lon = 0;
    FromWorld(p, lat, lon);
    EXPECT_NEAR(lat, c.lat, 1e-9);
    EXPECT_NEAR(lon, c.lon, 1e-9);
  }
  // The poles are clamped to the square map's edges; longitudes wrap.
  EXPECT_NEAR(ToWorld(90, 0).y, 0, 1e-12);
  EXPECT_NEAR(ToWorld(-90, 0).y, 1, 1e-12);
  EXPECT_NEAR(ToWorld(0, 190).x, ToWorld(0, -170).x, 1e-12);
}

TEST(Viewport, ZoomKeepsThePointUnderTheCursorAndPanFollowsTheDrag) {
  Viewport v;
  v.width = 800;
  v.height = 600;
  v.centre = ToWorld(35, 139);
  v.scale = kTilePixels * 1024;
  const WorldPoint before = v.ToWorldPoint(100, 500);
  v.ZoomAround(100, 500, 2.0);
  const WorldPoint after = v.ToWorldPoint(100, 500);
  EXPECT_NEAR(after.x, before.x, 1e-12);
  EXPECT_NEAR(after.y, before.y, 1e-12);
  EXPECT_NEAR(v.Zoom(), 11, 1e-9);

  const WorldPoint grabbed = v.ToWorldPoint(300, 200);
  v.Pan(40, -25);
  const WorldPoint moved = v.ToWorldPoint(340, 175);
  EXPECT_NEAR(moved.x, grabbed.x, 1e-12);
  EXPECT_NEAR(moved.y, grabbed.y, 1e-12);

  // Zoom is bounded both ways.
  v.ZoomAround(0, 0, 1e-9);
  EXPECT_EQ(v.scale, Viewport::kMinScale);
  v.ZoomAround(0, 0, 1e30);
  EXPECT_EQ(v.scale, Viewport::kMaxScale);
}

TEST(Viewport, FitShowsTheWholeBoundsInsideTheMargin) {
  Viewport v;
  v.width = 640;
  v.height = 480;
  WorldBounds b;
  b.Add(ToWorld(35.0, 139.0));
  b.Add(ToWorld(35.2, 139.8));  // wide: the width decides
  v.Fit(b, 20);
  EXPECT_NEAR(v.ScreenX(b.minX), 20, 1e-6);
  EXPECT_NEAR(v.ScreenX(b.maxX), 620, 1e-6);
  EXPECT_GE(v.ScreenY(b.minY), 20);
  EXPECT_LE(v.ScreenY(b.maxY), 460);
  WorldBounds point;
  point.Add(ToWorld(10, 10));
  v.Fit(point, 20);
  EXPECT_NEAR(v.Zoom(), 15, 1e-9);
  Viewport same = v;
  v.Fit(WorldBounds{}, 20);  // nothing to fit: unchanged
  EXPECT_EQ(v.scale, same.scale);
}

TEST(Tiles, CoverTheViewOnceEachAndWrapAtTheAntimeridian) {
  Viewport v;
  v.width = 512;
  v.height = 512;
  v.scale = kTilePixels * 4;  // zoom 2: 4 x 4 tiles
  v.centre = {0.0, 0.5};      // the antimeridian in the middle
  const std::vector<TileKey> keys = TilesCovering(v, 2);
  // Columns 3 and 0, rows 1 and 2: the view's edges lie on tile edges, so the tiles beyond
  // them are not asked for.
  ASSERT_EQ(keys.size(), 4u);
  for (const TileKey& k : keys) {
    EXPECT_TRUE(k.x == 3 || k.x == 0) << k.x;
    EXPECT_TRUE(k.y == 1 || k.y == 2) << k.y;
  }
  EXPECT_EQ(TileZoomFor(v), 2);
  // A view wider than the world lists each column once, rows only within the map.
  v.scale = kTilePixels;
  v.width = 2000;
  v.height = 2000;
  EXPECT_EQ(TilesCovering(v, 1).size(), 4u);
}

TEST(Tiles, AddressesFillTheTemplate) {
  const TileKey k{3, 5, 1};
  EXPECT_EQ(TileAddress("/maps/{z}/{x}/{y}.png", k), "/maps/3/5/1.png");
  EXPECT_EQ(TileAddress("http://127.0.0.1:8000/{z}/{x}/{-y}.png", k),
            "http://127.0.0.1:8000/3/5/6.png");
  EXPECT_EQ(TileAddress("{q}/{z}", k), "{q}/3");
}

TEST(ScaleBar, TakesTheLongestRoundLengthThatFits) {
  struct Case {
    double metresPerPixel, maxPixels, metres;
    const char* label;
  } cases[] = {
      {1, 150, 100, "100 m"},        {3, 150, 200, "200 m"}, {10, 120, 1000, "1 km"},
      {40, 150, 5000, "5 km"},       {0.01, 150, 1, "1 m"},  {0.003, 150, 0.2, "0.2 m"},
      {2500, 100, 200000, "200 km"},
  };
  for (const Case& c : cases) {
    const ScaleBar bar = ScaleBarFor(c.metresPerPixel, c.maxPixels);
    EXPECT_NEAR(bar.metres, c.metres, 1e-9) << c.metresPerPixel;
    EXPECT_EQ(bar.label, c.label);
    EXPECT_LE(bar.pixels, c.maxPixels + 1e-9);
  }
  EXPECT_EQ(ScaleBarFor(0, 100).metres, 0);
}

}  // namespace
}  // namespace quarnel
