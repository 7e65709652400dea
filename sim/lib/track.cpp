#include "lib/track.h"

#include <algorithm>
#include <cmath>

namespace quarnel::sim {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusM = 6371000.0;
constexpr double kMetresPerDegree = kEarthRadiusM * kPi / 180.0;

// Loop geometry: a wobbly ellipse, radii in metres.
constexpr double kRadiusEast = 420.0;
constexpr double kRadiusNorth = 260.0;

// Mean speed and the two speed waves, m/s; the speed stays between 0.5 and 9.5 m/s.
constexpr double kMeanSpeed = 5.0;
constexpr double kWave1 = 3.0, kWave1Rate = 2 * kPi / 240.0;
constexpr double kWave2 = 1.5, kWave2Rate = 2 * kPi / 67.0;

constexpr int kSatellites = 12;

// Small deterministic generator for the seed-derived constants.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

double Unit(uint32_t seed, uint32_t index) {  // [0, 1)
  return Mix(seed * 0x9E3779B9U + index * 0x85EBCA6BU + 1) / 4294967296.0;
}

}  // namespace

SyntheticTrack::SyntheticTrack(int64_t startUtcMs, double lat, double lon, uint32_t seed)
    : startUtcMs_(startUtcMs), lat0_(lat), lon0_(lon), seed_(seed) {
  for (int i = 0; i < 8; ++i) phase_[i] = 2 * kPi * Unit(seed, static_cast<uint32_t>(i));
}

double SyntheticTrack::SpeedMs(double t) const {
  return kMeanSpeed + kWave1 * std::sin(kWave1Rate * t + phase_[0]) +
         kWave2 * std::sin(kWave2Rate * t + phase_[1]);
}

double SyntheticTrack::PathMetres(double t) const {
  // Integral of SpeedMs from 0 to t.
  return kMeanSpeed * t -
         kWave1 / kWave1Rate * (std::cos(kWave1Rate * t + phase_[0]) - std::cos(phase_[0])) -
         kWave2 / kWave2Rate * (std::cos(kWave2Rate * t + phase_[1]) - std::cos(phase_[1]));
}

namespace {

struct Point {
  double east;   // metres from the loop centre
  double north;  // metres from the loop centre
};

Point OnLoop(double angle, double wobblePhase) {
  const double r = 1.0 + 0.12 * std::sin(3 * angle + wobblePhase);
  return {kRadiusEast * r * std::cos(angle), kRadiusNorth * r * std::sin(angle)};
}

}  // namespace

Fix SyntheticTrack::At(int64_t utcMs) const {
  Fix fix;
  fix.utcMs = utcMs;
  const double t = std::max<double>(0.0, static_cast<double>(utcMs - startUtcMs_) / 1000.0);

  // The loop is walked at an angle proportional to the distance covered (its mean perimeter
  // is about 2.2 km); position and motion follow from the angle.
  constexpr double kPerimeter = 2200.0;
  auto angleAt = [&](double s) { return 2 * kPi * s / kPerimeter + phase_[2]; };
  const double s = PathMetres(t);
  const Point p = OnLoop(angleAt(s), phase_[3]);
  const double latRad = lat0_ * kPi / 180.0;
  fix.latitude = lat0_ + p.north / kMetresPerDegree;
  fix.longitude = lon0_ + p.east / (kMetresPerDegree * std::cos(latRad));

  // Velocity from the path derivative over a short step (before the start: standing still).
  if (utcMs - startUtcMs_ >= 0) {
    const double h = 0.05;
    const Point a = OnLoop(angleAt(PathMetres(t + h)), phase_[3]);
    const Point b = OnLoop(angleAt(PathMetres(std::max(0.0, t - h))), phase_[3]);
    const double dt = t + h - std::max(0.0, t - h);
    const double ve = (a.east - b.east) / dt, vn = (a.north - b.north) / dt;
    fix.speedKmh = std::hypot(ve, vn) * 3.6;
    double heading = std::atan2(ve, vn) * 180.0 / kPi;
    if (heading < 0) heading += 360.0;
    fix.headingDeg = heading;
  }

  fix.heightM = 45.0 + 18.0 * std::sin(angleAt(s) + phase_[4]) +
                4.0 * std::sin(2 * kPi * t / 600.0 + phase_[5]);

  // Satellite geometry: 12 candidates, 8 to 12 of them in view, slowly rising and setting.
  const int inView =
      8 +
      std::min(4, static_cast<int>(5.0 * (0.5 + 0.5 * std::sin(2 * kPi * t / 3600.0 + phase_[6]))));
  std::vector<SimSatellite> used, unused;
  for (int k = 0; k < inView; ++k) {
    const uint32_t base = 16 + static_cast<uint32_t>(k) * 4;
    SimSatellite sat;
    sat.prn = 1 + (static_cast<int>(Unit(seed_, 101) * 32) + k * 7) % 32;  // distinct
    const double orbit =
        2 * kPi * t / (2400.0 + 1200.0 * Unit(seed_, base)) + 2 * kPi * Unit(seed_, base + 1);
    sat.elevation = static_cast<int>(std::lround(8.0 + 78.0 * (0.5 + 0.5 * std::sin(orbit))));
    sat.azimuth = static_cast<int>(std::lround(360.0 * Unit(seed_, base + 2) + t / 40.0)) % 360;
    sat.snr = std::clamp(static_cast<int>(std::lround(
                             20.0 + 22.0 * sat.elevation / 90.0 +
                             3.0 * std::sin(2 * kPi * t / 90.0 + 2 * kPi * Unit(seed_, base + 3)))),
                         20, 45);
    sat.used = sat.snr >= 26;
    (sat.used ? used : unused).push_back(sat);
  }
  // Receivers list the satellites used in the fix first.
  fix.satellites = used;
  fix.satellites.insert(fix.satellites.end(), unused.begin(), unused.end());

  const int usedCount = static_cast<int>(used.size());
  fix.fixQuality = usedCount < 3 ? 0 : std::sin(2 * kPi * t / 1800.0 + phase_[7]) > 0.8 ? 2 : 1;
  fix.hdop = std::round((0.7 + 4.0 / std::max(usedCount, 1) +
                         0.2 * std::sin(2 * kPi * t / 300.0 + phase_[5])) *
                        100.0) /
             100.0;
  fix.vdop = std::round((1.0 + 6.0 / std::max(usedCount, 1) +
                         0.3 * std::cos(2 * kPi * t / 420.0 + phase_[6])) *
                        100.0) /
             100.0;
  fix.pdop = std::round(std::hypot(fix.hdop, fix.vdop) * 100.0) / 100.0;
  return fix;
}

double SyntheticTrack::DistanceBetween(const Fix& a, const Fix& b) const {
  const double la1 = a.latitude * kPi / 180.0, la2 = b.latitude * kPi / 180.0;
  const double dla = la2 - la1, dlo = (b.longitude - a.longitude) * kPi / 180.0;
  const double h = std::sin(dla / 2) * std::sin(dla / 2) +
                   std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
  return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(h)));
}

}  // namespace quarnel::sim
