/*
 * Turns the decoded records into GPX 1.1 text: waypoints first, then one track per track start,
 * each holding a single segment. WriteGpx gathers the fix records in output order with their track
 * starts, then writes metadata with the first timed point and the bounds. Each point goes through
 * a shared body lambda that adds height, time, name, fix, satellite and DOP elements as the mask
 * allows, and speed and course extensions for track points. The string overload writes into a
 * fresh TextSink and takes its text.
 */
#include "export/gpx_writer.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "device/sentence_codec.h"
#include "export/xml_text.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// The GPX fix kind of a VALID value; empty when GPX has no word for it (estimated, manual,
// simulated, RTK).
std::string_view FixKind(uint16_t valid, int satsUsed) {
  // The bits are tested from the lowest up, so the first set bit among 0..3 decides: 0x0003 gives
  // "none".
  if (valid == kAbsent16) return {};
  if (valid & 0x0001) return "none";
  // SPS with fewer than 4 used satellites is 2d; an unknown count (-1) gives 3d.
  if (valid & 0x0002) return satsUsed >= 0 && satsUsed < 4 ? "2d" : "3d";
  if (valid & 0x0004) return "dgps";
  if (valid & 0x0008) return "pps";
  return {};
}

// GPX allows latitudes in [-90, 90] and longitudes in [-180, 180); the decoder accepts up to a
// millionth of a degree beyond, and 180 itself.
double GpxLatitude(double lat) {
  return std::clamp(lat, -90.0, 90.0);
}
double GpxLongitude(double lon) {
  // Values below -180 are clamped, not wrapped.
  if (lon < -180.0) return -180.0;
  // 180.0000000004 would print as 180.000000000: wrap from just below the printed half-step.
  return lon >= 180.0 - 5e-10 ? lon - 360.0 : lon;
}

std::string Dop(uint16_t value) {
  // DOPs are held in hundredths: 125 prints "1.25".
  return FixedText(value / 100.0, 2);
}

}  // namespace

std::string GpxTime(double utcDays, bool milliseconds) {
  const DateTimeParts p = DecodeDateTime(utcDays);
  std::string t = FormatInt("%04d", p.year) + "-" + FormatInt("%02d", p.month) + "-" +
                  FormatInt("%02d", p.day) + "T" + FormatInt("%02d", p.hour) + ":" +
                  FormatInt("%02d", p.minute) + ":" + FormatInt("%02d", p.second);
  if (milliseconds) t += "." + FormatInt("%03d", p.millisecond);
  return t + "Z";
}

std::string GpxTime(double utcDays, bool milliseconds, const ZoneOffset& zone) {
  // The offset is rounded to whole minutes: 0.375 days × 1440 gives 540, printed "+09:00". A zero
  // offset writes the plain UTC form ending in Z.
  const long minutes = zone ? std::lround(zone(utcDays) * 1440.0) : 0;
  if (minutes == 0) return GpxTime(utcDays, milliseconds);
  std::string t = GpxTime(utcDays + static_cast<double>(minutes) / 1440.0, milliseconds);
  // Drops the Z of the shifted clock reading before the signed offset goes on: -330 minutes gives
  // "-05:30".
  t.pop_back();
  const long a = minutes < 0 ? -minutes : minutes;
  return t + (minutes < 0 ? "-" : "+") + FormatInt("%02d", a / 60) + ":" +
         FormatInt("%02d", a % 60);
}

std::string WriteGpx(const RecordStore& store, const GpxOptions& options, int32_t mask,
                     const GeoidLookup& geoidHeight, int& outOfRange) {
  TextSink sink;
  WriteGpx(store, options, mask, geoidHeight, outOfRange, sink);
  return sink.Take();
}

void WriteGpx(const RecordStore& store, const GpxOptions& options, int32_t mask,
              const GeoidLookup& geoidHeight, int& outOfRange, TextSink& sink) {
  outOfRange = 0;
  // Decimals outside 1..8 fall back to 3.
  const int altDec =
      options.altitudeDecimals >= 1 && options.altitudeDecimals <= 8 ? options.altitudeDecimals : 3;
  const std::string fixedGeoid(TrimControl(options.fixedGeoidText));
  // Empty text means no fixed geoid at all, which differs from a typed "0".
  const double fixedGeoidValue = fixedGeoid.empty() ? 0 : FloatValue(fixedGeoid);
  const bool ms = (mask & kMaskMillisecond) != 0;

  // The fix records in output order and where their tracks begin.
  const TrackLayout track = CollectTrackPoints(store, options.trackStarts);
  const std::vector<LogRecord>& fixes = track.points;

  std::vector<double> times;
  for (const LogRecord& r : fixes)
    if (RecordHasTime(mask, r)) times.push_back(r.Time);

  // Point body shared by waypoints and track points: everything after the opening tag.
  auto body = [&](const LogRecord& r, const std::string& name, bool extensions) {
    std::string b;
    if ((mask & kMaskHeight) && !std::isnan(r.Height)) {
      // The height is narrowed to float precision before printing.
      double h = static_cast<float>(r.Height);
      bool haveGeoid = false;
      double geoid = 0;
      // With the grid selected, the fixed value is never used; a failed or missing lookup counts
      // in outOfRange and leaves the height uncorrected.
      if (options.useGrid) {
        const double g = geoidHeight ? geoidHeight(r.Latitude, r.Longitude) : kNaN;
        if (std::isnan(g)) {
          ++outOfRange;
        } else {
          haveGeoid = true;
          geoid = g;
        }
      } else if (!fixedGeoid.empty()) {
        haveGeoid = true;
        geoid = fixedGeoidValue;
      }
      // Height 120.0 with geoid 36.5 prints 83.5 when heightsAboveMsl is false, and 120.0 when it
      // is true.
      if (haveGeoid && !options.heightsAboveMsl) h -= geoid;
      b += "<ele>" + FixedText(h, altDec) + "</ele>";
    }
    if (RecordHasTime(mask, r)) b += "<time>" + GpxTime(r.Time, ms, options.zone) + "</time>";
    if (!name.empty()) b += "<name>" + XmlEscaped(name) + "</name>";
    const int used =
        (mask & kMaskNsat) && r.SatsUsed != static_cast<int16_t>(kAbsent16) ? r.SatsUsed : -1;
    if (mask & kMaskValid) {
      const std::string_view fix = FixKind(r.Valid, used);
      if (!fix.empty()) b += "<fix>" + std::string(fix) + "</fix>";
    }
    if (used >= 0) b += "<sat>" + std::to_string(used) + "</sat>";
    if ((mask & kMaskHdop) && r.Hdop != kAbsent16) b += "<hdop>" + Dop(r.Hdop) + "</hdop>";
    if ((mask & kMaskVdop) && r.Vdop != kAbsent16) b += "<vdop>" + Dop(r.Vdop) + "</vdop>";
    if ((mask & kMaskPdop) && r.Pdop != kAbsent16) b += "<pdop>" + Dop(r.Pdop) + "</pdop>";
    if (extensions) {
      std::string ext;
      // Speed is in km/h; dividing by 3.6 gives metres per second: 36 km/h prints 10.000000.
      if ((mask & kMaskSpeed) && !std::isnan(r.Speed))
        ext +=
            "<gpxtpx:speed>" + FixedText(static_cast<float>(r.Speed) / 3.6, 6) + "</gpxtpx:speed>";
      if ((mask & kMaskHeading) && !std::isnan(r.Heading)) {
        double course = r.Heading;
        // Folds headings outside [0, 360): -90 gives fmod(-90, 360) = -90, then 270, then 270.
        if (course < 0 || course >= 360) course = std::fmod(std::fmod(course, 360) + 360, 360);
        ext += "<gpxtpx:course>" + FixedText(course, 2) + "</gpxtpx:course>";
      }
      // The extensions element is written only when it would hold a speed or a course.
      if (!ext.empty())
        b += "<extensions><gpxtpx:TrackPointExtension>" + ext +
             "</gpxtpx:TrackPointExtension></extensions>";
    }
    return b;
  };
  auto open = [](const char* tag, const LogRecord& r) {
    // Uses the same clamped and wrapped values as the bounds, with nine decimals.
    return std::string("<") + tag + " lat=\"" + FixedText(GpxLatitude(r.Latitude), 9) +
           "\" lon=\"" + FixedText(GpxLongitude(r.Longitude), 9) + "\">";
  };

  std::string& out = sink.Text();
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<gpx version=\"1.1\" creator=\"Quarnel\" xmlns=\"http://www.topografix.com/GPX/1/1\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns:gpxtpx=\"http://www.garmin.com/xmlschemas/TrackPointExtension/v2\" "
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/1 "
      "http://www.topografix.com/GPX/1/1/gpx.xsd\">\n";

  // Metadata: the time of the first point and the bounds of all points.
  if (!fixes.empty()) {
    // Each bound starts at the opposite extreme, so the first point sets all four.
    double minLat = 90, maxLat = -90, minLon = 180, maxLon = -180;
    for (const LogRecord& r : fixes) {
      minLat = std::min(minLat, GpxLatitude(r.Latitude));
      maxLat = std::max(maxLat, GpxLatitude(r.Latitude));
      minLon = std::min(minLon, GpxLongitude(r.Longitude));
      maxLon = std::max(maxLon, GpxLongitude(r.Longitude));
    }
    out += "<metadata>";
    // The time is that of the first fix with a time, which need not be the first fix.
    if (!times.empty()) out += "<time>" + GpxTime(times.front(), ms, options.zone) + "</time>";
    out += "<bounds minlat=\"" + FixedText(minLat, 9) + "\" minlon=\"" + FixedText(minLon, 9) +
           "\" maxlat=\"" + FixedText(maxLat, 9) + "\" maxlon=\"" + FixedText(maxLon, 9) +
           "\"/></metadata>\n";
  }

  // Waypoints come before the track in GPX.
  int waypoints = 0;
  for (const LogRecord& r : fixes) {
    // Without RCR in the mask a Holux waypoint text still marks its record (Rcr 0x8008).
    if (!IsWaypointRecord(r)) continue;
    sink.Pour();
    ++waypoints;
    // Waypoint names count from 1 in output order, e.g. prefix "WP" gives WP1, WP2; waypoints
    // carry no extensions.
    out += open("wpt", r) + body(r, options.waypointPrefix + std::to_string(waypoints), false) +
           "</wpt>\n";
  }
  // The geoid count is of track points only.
  outOfRange = 0;

  // One track from each track start on.
  int tracks = 0;
  for (size_t i = 0; i < fixes.size(); ++i) {
    sink.Pour();
    const LogRecord& r = fixes[i];
    // track.starts runs parallel to fixes, one flag per point.
    const bool starts = track.starts[i];
    if (starts) {
      // Closes the previous track before the next one opens.
      if (tracks > 0) out += "</trkseg>\n</trk>\n";
      ++tracks;
      out += "<trk>";
      // Later tracks get their number appended: "Ride", then "Ride (2)".
      if (!options.trackName.empty())
        out += "<name>" + XmlEscaped(options.trackName) +
               (tracks > 1 ? " (" + std::to_string(tracks) + ")" : std::string()) + "</name>";
      out += "<number>" + std::to_string(tracks) + "</number>\n<trkseg>\n";
    }
    out += open("trkpt", r) + body(r, "", true) + "</trkpt>\n";
  }
  // Without fixes no trk element is written, only the empty gpx root.
  if (tracks > 0) out += "</trkseg>\n</trk>\n";
  out += "</gpx>\n";
}

}  // namespace quarnel
