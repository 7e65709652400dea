// Colours of the track view: the speed ramp, the palette of tracks and days, and the fix kinds.
// Every colour here is saturated, so that the track stands out from the grey background, the
// slowest speeds included.
#pragma once

#include <cstdint>

namespace quarnel {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// The speed ramp: blue for standing still, through cyan, green and yellow to red at `maxKmh` and
// above. A NaN speed, or a maxKmh that is not positive, gives the ramp's slow end.
Rgb SpeedColour(double speedKmh, double maxKmh);
// Colour number `index` of a palette of distinct saturated colours (repeats after 8).
Rgb PaletteColour(int index);
// The fix kind of a record's VALID bits: red for no fix, blue for SPS, green for DGPS and better,
// orange for estimated, magenta for manual input or simulator, purple when not logged.
Rgb FixColour(uint16_t valid);
// The lowest saturation (max - min over max, 0..1) of a colour; the checks of pictures use it
// to tell the track from the grey map.
double Saturation(Rgb c);

}  // namespace quarnel
