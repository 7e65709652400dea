// Headless geotagging: `quarnel --geotag PHOTO_DIR_OR_FILES --track FILE... [--camera-tz
// +09:00|local] [--offset ±SECONDS | --clock-photo PHOTO=HH:MM:SS] [--max-gap SECONDS] [--sidecar]
// [--overwrite] [--keep-time] [--dry-run]` puts the track's positions into the photos' metadata.
//
// Photos: the files named, and the photo files directly in each folder named. Tracks: raw log
// images (.bin, decoded as --convert does with the default settings file) and saved CSV, NMEA and
// GPX files; all their points make one track. Each photo's capture time is read in the camera's
// zone (--camera-tz; without it the photo's OffsetTimeOriginal, else the system's zone), corrected
// by the camera's clock error and matched against the track (--max-gap: 300 s unless given; 90,
// 5m and 1h are read). The clock error is --offset (seconds added to the camera's time: +30 for a
// camera 30 s slow) or comes from --clock-photo: a photo of a clock (the logger's or a phone's)
// and the time that clock shows in it, read in the camera's zone unless a zone follows it
// ("23:59:30 UTC"). Every photo is listed with its time and position or the reason it has none;
// --dry-run stops there.
//
// Exit status: 0 when every photo got its position written; 2 when some photos got none (no
// capture time, off the track, or a position kept that was there already); 1 when a track or a
// photo cannot be read or written, or for a usage error.
#pragma once

#include <string>
#include <vector>

#include "geotag/geotag_match.h"

namespace quarnel {

class Clock;

// Runs the geotagging. `args`: the words after "--geotag". `clock` gives the system's zone.
int RunGeotag(const std::vector<std::string>& args, const Clock& clock);

// Appends the points of one track file to `points`; false with a sentence in `error` when the
// file cannot be read or holds no point.
bool ReadTrackPoints(const std::string& path, std::vector<GeotagPoint>& points, std::string& error);

}  // namespace quarnel
