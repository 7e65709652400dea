#include "trackview/track_colours.h"

#include <algorithm>
#include <cmath>

namespace quarnel {

namespace {

// Hue (degrees) at full saturation and value 0.9.
Rgb FromHue(double hue) {
  const double v = 0.9 * 255;
  const double h = std::fmod(hue, 360.0) / 60.0;
  const double x = v * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0:
      r = v;
      g = x;
      break;
    case 1:
      r = x;
      g = v;
      break;
    case 2:
      g = v;
      b = x;
      break;
    case 3:
      g = x;
      b = v;
      break;
    case 4:
      r = x;
      b = v;
      break;
    default:
      r = v;
      b = x;
      break;
  }
  return {static_cast<uint8_t>(std::lround(r)), static_cast<uint8_t>(std::lround(g)),
          static_cast<uint8_t>(std::lround(b))};
}

}  // namespace

Rgb SpeedColour(double speedKmh, double maxKmh) {
  double f = maxKmh > 0 && !std::isnan(speedKmh) ? speedKmh / maxKmh : 0;
  f = std::clamp(f, 0.0, 1.0);
  return FromHue(240.0 * (1 - f));  // 240 blue ... 0 red
}

Rgb PaletteColour(int index) {
  static constexpr double kHues[8] = {0, 215, 120, 285, 30, 180, 330, 60};
  return FromHue(kHues[((index % 8) + 8) % 8]);
}

Rgb FixColour(uint16_t valid) {
  if (valid == 0x8000) return FromHue(270);
  if (valid & 0x0001) return FromHue(0);
  if (valid & 0x0002) return FromHue(225);
  if (valid & (0x0004 | 0x0008 | 0x0010 | 0x0020)) return FromHue(120);
  if (valid & 0x0040) return FromHue(30);
  return FromHue(300);
}

double Saturation(Rgb c) {
  const int hi = std::max({c.r, c.g, c.b}), lo = std::min({c.r, c.g, c.b});
  return hi == 0 ? 0 : static_cast<double>(hi - lo) / hi;
}

}  // namespace quarnel
