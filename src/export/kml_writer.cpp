/*
 * Builds a KML 2.2 document from the store's track points as one string, and separately zips any
 * such text into an in-memory KMZ archive with libzip. WriteKml splits the collected points into
 * spans, one per track, then writes a style per span, a folder of waypoint placemarks and a folder
 * of track placemarks. A track is a gx:Track when every point of its span has a time, else a
 * LineString. ZipKmz returns the archive bytes, or an empty string with `error` set.
 */
#include "export/kml_writer.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "device/sentence_codec.h"
#include "export/xml_text.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

// Line colours of the tracks, taken in turn (KML's aabbggrr).
constexpr const char* kTrackColours[] = {"ff0000ff", "ffff0000", "ff00a000", "ff00a0ff",
                                         "ffff00ff", "ff00ffff", "ff804000", "ff0080ff"};

}  // namespace

std::string WriteKml(const RecordStore& store, const KmlOptions& options, int32_t mask,
                     const GeoidLookup& geoidHeight, int& outOfRange) {
  // Only track points are counted (the lambda's `count` is true there); waypoints pass false, so a
  // waypoint record is never counted twice.
  outOfRange = 0;
  const int altDec =
      options.altitudeDecimals >= 1 && options.altitudeDecimals <= 8 ? options.altitudeDecimals : 3;
  const std::string fixedGeoid(TrimControl(options.fixedGeoidText));
  const double fixedGeoidValue = fixedGeoid.empty() ? 0 : FloatValue(fixedGeoid);
  const bool ms = (mask & kMaskMillisecond) != 0;
  const bool heights = (mask & kMaskHeight) != 0;
  const TrackLayout track = CollectTrackPoints(store, options.trackStarts);

  // The height of a point as the GPX writer gives it; counts points outside the grid.
  const auto height = [&](const LogRecord& r, bool count) {
    // Without logged heights, or with a NaN height, the text "0" is written and no geoid rule
    // applies.
    if (!heights || std::isnan(r.Height)) return std::string("0");
    // The height is narrowed to float before the geoid is subtracted, so the written digits follow
    // the float value.
    double h = static_cast<float>(r.Height);
    if (options.useGrid) {
      // An empty lookup function gives NaN like a point outside the grid: the point is counted and
      // its height kept as logged.
      const double g = geoidHeight ? geoidHeight(r.Latitude, r.Longitude) : kNaN;
      if (std::isnan(g)) {
        if (count) ++outOfRange;
      } else if (!options.heightsAboveMsl) {
        h -= g;
      }
    } else if (!fixedGeoid.empty() && !options.heightsAboveMsl) {
      h -= fixedGeoidValue;
    }
    return FixedText(h, altDec);
  };
  const auto lonLat = [](const LogRecord& r, const char* between) {
    // Nine decimals, and a trailing separator so the caller appends the height directly:
    // "lon,lat,h" or "lon lat h".
    return FixedText(r.Longitude, 9) + between + FixedText(r.Latitude, 9) + between;
  };
  const char* altitudeMode = heights ? "absolute" : "clampToGround";
  const std::string docName =
      options.trackName.empty() ? std::string("Quarnel") : XmlEscaped(options.trackName);

  // Track spans: [begin, end) of each track's points.
  std::vector<std::pair<size_t, size_t>> spans;
  // A span opens at each start flag, and at the first point even when it is unflagged; e.g. starts
  // {0,0,1,0} give spans [0,2) and [2,4).
  for (size_t i = 0; i < track.points.size(); ++i) {
    if (track.starts[i] || spans.empty()) spans.emplace_back(i, i);
    spans.back().second = i + 1;
  }

  std::string out;
  out.reserve(track.points.size() * 90 + 2048);
  out +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
      "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
      "<Document>\n<name>" +
      docName + "</name>\n";
  out +=
      "<Style id=\"waypoint\"><IconStyle><Icon><href>"
      "http://maps.google.com/mapfiles/kml/pushpin/ylw-pushpin.png</href></Icon></IconStyle>"
      "</Style>\n";
  for (size_t t = 0; t < spans.size(); ++t) {
    // The colours cycle, so the ninth track reuses the first colour.
    const char* colour = kTrackColours[t % std::size(kTrackColours)];
    out += "<Style id=\"track" + std::to_string(t + 1) + "\"><LineStyle><color>" + colour +
           "</color><width>3</width></LineStyle><IconStyle><color>" + colour +
           "</color><scale>0.5</scale></IconStyle></Style>\n";
  }

  // Waypoints.
  std::string waypoints;
  int count = 0;
  for (const LogRecord& r : track.points) {
    if (!IsWaypointRecord(r)) continue;
    // Waypoints are numbered from 1 in point order, counting only waypoint records.
    ++count;
    waypoints += "<Placemark><name>" + XmlEscaped(options.waypointPrefix + std::to_string(count)) +
                 "</name>";
    if (RecordHasTime(mask, r))
      waypoints += "<TimeStamp><when>" + GpxTime(r.Time, ms, options.zone) + "</when></TimeStamp>";
    waypoints += "<styleUrl>#waypoint</styleUrl><Point><altitudeMode>" + std::string(altitudeMode) +
                 "</altitudeMode><coordinates>" + lonLat(r, ",") + height(r, false) +
                 "</coordinates></Point></Placemark>\n";
  }
  // With no waypoint records the Waypoints folder is left out entirely.
  if (!waypoints.empty()) out += "<Folder><name>Waypoints</name>\n" + waypoints + "</Folder>\n";

  // Tracks.
  if (!spans.empty()) out += "<Folder><name>Tracks</name>\n";
  for (size_t t = 0; t < spans.size(); ++t) {
    const auto [begin, end] = spans[t];
    std::string name =
        options.trackName.empty() ? "Track " + std::to_string(t + 1) : options.trackName;
    // With the name "Ride" the tracks are "Ride", "Ride (2)", "Ride (3)"; without a name they are
    // "Track 1", "Track 2".
    if (!options.trackName.empty() && t > 0) name += " (" + std::to_string(t + 1) + ")";
    out += "<Placemark><name>" + XmlEscaped(name) + "</name><styleUrl>#track" +
           std::to_string(t + 1) + "</styleUrl>\n";
    bool timed = true;
    // A single point without a time makes the whole span a LineString; the loop stops at the first
    // such point.
    for (size_t i = begin; i < end && timed; ++i) timed = RecordHasTime(mask, track.points[i]);
    if (timed) {
      out += "<gx:Track><altitudeMode>" + std::string(altitudeMode) + "</altitudeMode>\n";
      // gx:Track lists all <when> elements before all <gx:coord> elements, in the same order,
      // hence two passes over the span.
      for (size_t i = begin; i < end; ++i)
        out += "<when>" + GpxTime(track.points[i].Time, ms, options.zone) + "</when>\n";
      for (size_t i = begin; i < end; ++i)
        out += "<gx:coord>" + lonLat(track.points[i], " ") + height(track.points[i], true) +
               "</gx:coord>\n";
      out += "</gx:Track>";
    } else {
      out += "<LineString><altitudeMode>" + std::string(altitudeMode) +
             "</altitudeMode><coordinates>\n";
      for (size_t i = begin; i < end; ++i)
        out += lonLat(track.points[i], ",") + height(track.points[i], true) + "\n";
      out += "</coordinates></LineString>";
    }
    out += "</Placemark>\n";
  }
  if (!spans.empty()) out += "</Folder>\n";
  out += "</Document>\n</kml>\n";
  return out;
}

std::string ZipKmz(std::string_view kml, int64_t modifiedUnix, std::string& error) {
  zip_error_t ze;
  zip_error_init(&ze);
  // The archive is built in memory: a buffer source that zip_close fills.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &ze);
  const auto fail = [&](const char* what) {
    error = std::string(what) + ": " + zip_error_strerror(&ze);
    zip_error_fini(&ze);
    return std::string();
  };
  if (buffer == nullptr) return fail("zip buffer");
  // The extra reference keeps the buffer alive after zip_close releases the archive's reference;
  // `hold` drops it on every return path.
  zip_source_keep(buffer);
  const std::unique_ptr<zip_source_t, decltype(&zip_source_free)> hold(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &ze);
  if (archive == nullptr) return fail("zip archive");
  // The source borrows the KML bytes without freeing them, so `kml` must stay valid until
  // zip_close.
  zip_source_t* doc = zip_source_buffer(archive, kml.data(), kml.size(), 0);
  const zip_int64_t index =
      doc != nullptr ? zip_file_add(archive, "doc.kml", doc, ZIP_FL_ENC_UTF_8) : -1;
  if (index < 0) {
    // A source that zip_file_add did not take is still owned here and must be freed.
    if (doc != nullptr) zip_source_free(doc);
    zip_error_set(&ze, zip_error_code_zip(zip_get_error(archive)), 0);
    zip_discard(archive);
    return fail("zip entry");
  }
  zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  // Times before 315532800 (1980-01-01 UTC) are clamped to it, the earliest date a ZIP entry's DOS
  // timestamp can hold.
  zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index),
                     static_cast<time_t>(std::max<int64_t>(modifiedUnix, 315532800)), 0);
  if (zip_close(archive) != 0) {
    zip_error_set(&ze, zip_error_code_zip(zip_get_error(archive)), 0);
    zip_discard(archive);
    return fail("zip write");
  }
  // The buffer now holds the archive; it is reopened and copied out in 8 KiB chunks until a read
  // returns 0.
  if (zip_source_open(buffer) != 0) return fail("zip read");
  std::string bytes;
  char chunk[8192];
  for (;;) {
    const zip_int64_t n = zip_source_read(buffer, chunk, sizeof chunk);
    if (n < 0) {
      zip_source_close(buffer);
      return fail("zip read");
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  zip_source_close(buffer);
  zip_error_fini(&ze);
  return bytes;
}

}  // namespace quarnel
