// The virtual logger's position output: one fix turned into the NMEA sentences a receiver sends
// for it (GGA, RMC, GSA, GSV, and GLL, VTG, ZDA, GNS when asked for).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/track.h"

namespace quarnel::sim {

// Output rates as "$PMTK314" carries them: 19 fields, each "send once every n fixes" (0 never).
// Field 0 GLL, 1 RMC, 2 VTG, 3 GGA, 4 GSA, 5 GSV, 17 ZDA; the others are kept but not produced.
using OutputRates = std::array<int, 19>;
OutputRates DefaultOutputRates();  // RMC, GGA, GSA, GSV every fix

struct StreamStyle {
  // false: every sentence with the GPS talker "GP". true: GGA, RMC, GLL, VTG, ZDA with "GN",
  // one "$GNGSA" per satellite system, and GSV per system ("GP", "GL", "BD", "GA").
  bool multiTalker = false;
  bool glonass = false;  // satellite systems besides GPS (only with multiTalker)
  bool beidou = false;
  bool galileo = false;
  bool gns = false;  // "$GNGNS" after GGA
};

// Geoid separation the receiver reports in GGA and GNS, metres (heights in Fix are above the
// ellipsoid; GGA altitude is the height above mean sea level = height - separation).
inline constexpr double kGeoidSeparationM = 36.7;

// Sentence bodies (starting with "$", no checksum) for fix number `fixIndex` (counting from 0;
// a rate of n sends on every n-th fix). fix.utcMs is the time the receiver reports.
std::vector<std::string> FixSentences(const Fix& fix, const OutputRates& rates, int64_t fixIndex,
                                      const StreamStyle& style);

// Calendar helpers on ms since 1970-01-01 UTC.
struct CivilTime {
  int year, month, day, hour, minute, second, millisecond;
};
CivilTime ToCivil(int64_t utcMs);
int64_t FromCivil(int year, int month, int day, int hour, int minute, int second);

}  // namespace quarnel::sim
