// A synthetic track for the virtual logger: positions, motion and satellite geometry as smooth,
// deterministic functions of time, so that a fix at any instant can be recomputed exactly.
#pragma once

#include <cstdint>
#include <vector>

namespace quarnel::sim {

// One satellite as a receiver reports it.
struct SimSatellite {
  int prn = 0;        // satellite number, 1..32 (GPS)
  bool used = false;  // used in the fix
  int elevation = 0;  // degrees, 0..90
  int azimuth = 0;    // degrees, 0..359
  int snr = 0;        // dB-Hz, 0 when not tracked
};

// One position fix as the receiver computes it.
struct Fix {
  int64_t utcMs = 0;      // ms since 1970-01-01 00:00 UTC
  double latitude = 0;    // degrees, north positive
  double longitude = 0;   // degrees, east positive
  double heightM = 0;     // metres above the ellipsoid
  double speedKmh = 0;    // km/h, >= 0
  double headingDeg = 0;  // degrees clockwise from true north, 0..360
  int fixQuality = 1;     // 0 none, 1 SPS, 2 DGPS
  double pdop = 0;        // dilution of precision, unitless
  double hdop = 0;
  double vdop = 0;
  std::vector<SimSatellite> satellites;  // satellites in view, at most 32
};

// A walk/drive around a closed loop of about 2 km near (lat, lon): speed varies between a
// walking and a town driving pace, height follows a gentle hill, 8 to 12 satellites in view
// move slowly across the sky. The same arguments give the same fixes.
class SyntheticTrack {
 public:
  SyntheticTrack(int64_t startUtcMs, double lat, double lon, uint32_t seed);

  // The fix at `utcMs` (any time; before the start the track stands at its start point).
  Fix At(int64_t utcMs) const;

  // Great-circle distance between two fixes in metres.
  double DistanceBetween(const Fix& a, const Fix& b) const;

 private:
  double PathMetres(double seconds) const;  // distance along the loop after `seconds`
  double SpeedMs(double seconds) const;

  int64_t startUtcMs_;
  double lat0_;
  double lon0_;
  uint32_t seed_;
  double phase_[8];  // seed-derived phases of the periodic terms
};

}  // namespace quarnel::sim
