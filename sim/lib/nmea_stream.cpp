#include "lib/nmea_stream.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarnel::sim {

namespace {

// Decimal text with a fixed number of decimals and "." whatever the process locale says.
std::string Fixed(double value, int decimals) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  return std::string(buf, res.ptr);
}

std::string Int(int64_t value, int width = 0) {
  std::string s = std::to_string(value < 0 ? -value : value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return value < 0 ? "-" + s : s;
}

// "ddmm.mmmm" / "dddmm.mmmm" and the hemisphere letter.
std::string Angle(double degrees, int degreeDigits, char positive, char negative) {
  const char hemisphere = degrees < 0 ? negative : positive;
  double a = std::fabs(degrees);
  int64_t tenThousandthsOfMinute = std::llround(a * 600000.0);
  const int64_t whole = tenThousandthsOfMinute / 600000;
  const int64_t rest = tenThousandthsOfMinute % 600000;  // minutes x 10000
  std::string text = Int(whole, degreeDigits) + Int(rest / 10000, 2) + "." + Int(rest % 10000, 4);
  return text + "," + hemisphere;
}

std::string TimeOfDay(const CivilTime& t) {
  return Int(t.hour, 2) + Int(t.minute, 2) + Int(t.second, 2) + "." + Int(t.millisecond, 3);
}

bool Due(int rate, int64_t fixIndex) {
  return rate > 0 && fixIndex % rate == 0;
}

struct SystemView {
  std::string gsvTalker;  // "GP", "GL", "BD", "GA"
  std::string modeChar;   // GNS mode indicator for this system
  std::vector<SimSatellite> satellites;
};

// Satellites of the other systems, derived from the GPS constellation of the track so that they
// move as smoothly: numbered in the system's range and turned around the sky.
std::vector<SimSatellite> OtherSystem(const std::vector<SimSatellite>& gps, int system) {
  static const int kFirstPrn[] = {1, 65, 201, 301};
  std::vector<SimSatellite> out;
  const size_t n = std::min<size_t>(gps.size(), 8);
  for (size_t i = 0; i < n; ++i) {
    SimSatellite s = gps[i];
    s.prn = kFirstPrn[system] + (gps[i].prn % 24);
    if (system == 2) s.prn = 1 + (gps[i].prn % 30);  // BeiDou numbers 1..63 with its own talker
    if (system == 3) s.prn = 1 + (gps[i].prn % 30);  // Galileo numbers 1..36 with its own talker
    s.azimuth = (gps[i].azimuth + 120 * system) % 360;
    s.snr = gps[i].snr > 0 ? std::max(15, gps[i].snr - 2 * system) : 0;
    out.push_back(s);
  }
  return out;
}

std::string Gsa(const std::string& talker, const std::vector<SimSatellite>& sats, bool fix,
                const Fix& f) {
  std::string s = "$" + talker + "GSA,A," + (fix ? "3" : "1");
  int listed = 0;
  for (const SimSatellite& sat : sats) {
    if (!sat.used || listed == 12) continue;
    s += "," + Int(sat.prn, 2);
    ++listed;
  }
  for (; listed < 12; ++listed) s += ",";
  s += "," + Fixed(f.pdop, 2) + "," + Fixed(f.hdop, 2) + "," + Fixed(f.vdop, 2);
  return s;
}

void Gsv(const std::string& talker, const std::vector<SimSatellite>& sats,
         std::vector<std::string>& out) {
  const size_t inView = std::min<size_t>(sats.size(), 32);
  const size_t total = std::max<size_t>(1, (inView + 3) / 4);
  for (size_t m = 0; m < total; ++m) {
    std::string s = "$" + talker + "GSV," + Int(static_cast<int64_t>(total)) + "," +
                    Int(static_cast<int64_t>(m + 1)) + "," + Int(static_cast<int64_t>(inView), 2);
    for (size_t i = m * 4; i < std::min(inView, m * 4 + 4); ++i) {
      const SimSatellite& sat = sats[i];
      s += "," + Int(sat.prn, 2) + "," + Int(sat.elevation, 2) + "," + Int(sat.azimuth, 3) + "," +
           (sat.snr > 0 ? Int(sat.snr, 2) : std::string());
    }
    out.push_back(s);
  }
}

}  // namespace

OutputRates DefaultOutputRates() {
  OutputRates r{};
  r[1] = 1;  // RMC
  r[3] = 1;  // GGA
  r[4] = 1;  // GSA
  r[5] = 1;  // GSV
  return r;
}

CivilTime ToCivil(int64_t utcMs) {
  int64_t days = utcMs / 86400000;
  int64_t msOfDay = utcMs % 86400000;
  if (msOfDay < 0) {
    msOfDay += 86400000;
    --days;
  }
  // Civil date from a day count (proleptic Gregorian calendar).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  CivilTime t{};
  t.year = static_cast<int>(y);
  t.month = static_cast<int>(m);
  t.day = static_cast<int>(d);
  t.hour = static_cast<int>(msOfDay / 3600000);
  t.minute = static_cast<int>(msOfDay / 60000 % 60);
  t.second = static_cast<int>(msOfDay / 1000 % 60);
  t.millisecond = static_cast<int>(msOfDay % 1000);
  return t;
}

int64_t FromCivil(int year, int month, int day, int hour, int minute, int second) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t days = era * 146097 + doe - 719468;
  return ((days * 24 + hour) * 60 + minute) * 60000 + int64_t{second} * 1000;
}

std::vector<std::string> FixSentences(const Fix& fix, const OutputRates& rates, int64_t fixIndex,
                                      const StreamStyle& style) {
  std::vector<std::string> out;
  const CivilTime t = ToCivil(fix.utcMs);
  const bool valid = fix.fixQuality > 0;
  const std::string main = style.multiTalker ? "GN" : "GP";
  const std::string time = TimeOfDay(t);
  const std::string lat = valid ? Angle(fix.latitude, 2, 'N', 'S') : ",";
  const std::string lon = valid ? Angle(fix.longitude, 3, 'E', 'W') : ",";
  const std::string date = Int(t.day, 2) + Int(t.month, 2) + Int(t.year % 100, 2);
  const double knots = fix.speedKmh / 1.852;
  const std::string mode = valid ? (fix.fixQuality == 2 ? "D" : "A") : "N";

  std::vector<SystemView> systems;
  systems.push_back({"GP", mode, fix.satellites});
  if (style.multiTalker) {
    if (style.glonass) systems.push_back({"GL", mode, OtherSystem(fix.satellites, 1)});
    if (style.beidou) systems.push_back({"BD", mode, OtherSystem(fix.satellites, 2)});
    if (style.galileo) systems.push_back({"GA", mode, OtherSystem(fix.satellites, 3)});
  }
  int used = 0;
  for (const SystemView& sys : systems)
    for (const SimSatellite& s : sys.satellites) used += s.used ? 1 : 0;
  const std::string msl = Fixed(fix.heightM - kGeoidSeparationM, 1);
  const std::string sep = Fixed(kGeoidSeparationM, 1);

  if (Due(rates[3], fixIndex)) {
    out.push_back("$" + main + "GGA," + time + "," + lat + "," + lon + "," +
                  Int(valid ? fix.fixQuality : 0) + "," + Int(used, 2) + "," + Fixed(fix.hdop, 2) +
                  "," + (valid ? msl : "") + ",M," + (valid ? sep : "") + ",M,,");
    if (style.gns) {
      std::string modes;
      for (const SystemView& sys : systems) modes += sys.modeChar;
      out.push_back("$GNGNS," + time + "," + lat + "," + lon + "," + modes + "," + Int(used, 2) +
                    "," + Fixed(fix.hdop, 2) + "," + (valid ? msl : "") + "," + (valid ? sep : "") +
                    ",,");
    }
  }
  if (Due(rates[0], fixIndex))
    out.push_back("$" + main + "GLL," + lat + "," + lon + "," + time + "," + (valid ? "A" : "V") +
                  "," + mode);
  if (Due(rates[4], fixIndex)) {
    for (const SystemView& sys : systems)
      out.push_back(Gsa(style.multiTalker ? "GN" : "GP", sys.satellites, valid, fix));
  }
  if (Due(rates[5], fixIndex)) {
    for (const SystemView& sys : systems) Gsv(sys.gsvTalker, sys.satellites, out);
  }
  if (Due(rates[1], fixIndex))
    out.push_back("$" + main + "RMC," + time + "," + (valid ? "A" : "V") + "," + lat + "," + lon +
                  "," + Fixed(knots, 2) + "," + Fixed(fix.headingDeg, 2) + "," + date + ",,," +
                  mode);
  if (Due(rates[2], fixIndex))
    out.push_back("$" + main + "VTG," + Fixed(fix.headingDeg, 2) + ",T,,M," + Fixed(knots, 2) +
                  ",N," + Fixed(fix.speedKmh, 2) + ",K," + mode);
  if (Due(rates[17], fixIndex))
    out.push_back("$" + main + "ZDA," + time + "," + Int(t.day, 2) + "," + Int(t.month, 2) + "," +
                  Int(t.year, 4) + ",,");
  return out;
}

}  // namespace quarnel::sim
