// The KML and KMZ writers: the decoded log as KML 2.2 for globes and map programs, and the same
// document zipped as KMZ (an archive holding "doc.kml"). Pure: no file, no dialog.
//
// Each track (the tracks of the filter-and-split stage, else one per log session, as in the GPX
// file) is a Placemark with its own style (line colours taken in turn) holding one gx:Track: a
// <when> per point and then a <gx:coord> per point ("lon lat height"). No LineString is written
// beside it, so readers do not count the points twice; only a track whose points carry no time
// (a log without UTC) is a LineString instead. Waypoints (button-marked records) are Placemarks
// with a Point and their time as a TimeStamp. Heights follow the GPX writer's geoid rule and are
// absolute; without heights in the log the points lie on the ground. Times are UTC ("Z") or the
// output zone's with its offset. Numbers use "." whatever the user's locale; lines end with LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/gpx_writer.h"

namespace quarnel {

// The document's name is GpxOptions::trackName (tracks "NAME (2)", ...; "Track N" without a
// name); waypoint names, geoid rule, decimals, track starts and zone as for GPX.
using KmlOptions = GpxOptions;

// Builds the KML text of the store. `mask`, `geoidHeight` and `outOfRange` as WriteGpx.
std::string WriteKml(const RecordStore& store, const KmlOptions& options, int32_t mask,
                     const GeoidLookup& geoidHeight, int& outOfRange);

// Zips a KML text as a KMZ archive ("doc.kml", deflated, dated `modifiedUnix` seconds so that
// the same log gives the same bytes). Empty with `error` set when the archive cannot be made.
std::string ZipKmz(std::string_view kml, int64_t modifiedUnix, std::string& error);

}  // namespace quarnel
