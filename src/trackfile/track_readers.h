// Readers of saved track files: the CSV, NMEA and GPX files the writers of the export subsystem
// produce, read back into LogRecords so that the track view (and anything else that works on
// decoded records) can open them as it opens a raw log. Pure: no window, no Qt.
//
// What a file does not hold stays absent in the records (NaN, kAbsent16). Lines or points that
// cannot be read are skipped; a file with no usable point is an error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/log_record.h"

namespace quarnel {

enum class TrackFileKind { Unknown, RawLog, Csv, Nmea, Gpx };

// The kind by the file name's extension (case ignored): .bin, .csv, .nmea (or .nma, .txt with
// NMEA), .gpx.
TrackFileKind TrackFileKindOf(std::string_view path);

// Each reader appends to `out` (which it empties first) and returns true when at least one record
// with a position was read; otherwise false with a sentence in `error`.
//
// CSV: the header line names the columns (any set and order the CSV writer writes: with or
// without INDEX, N/S and E/W cells, units, the date inside TIME, used and in-view satellites in
// one cell or two); other columns are ignored. RCR letters, VALID names or digits are read back.
bool ReadCsvTrack(std::string_view text, RecordStore& out, std::string& error);
// NMEA: GGA sentences give time, position, fix quality, satellites used, HDOP and height (above
// mean sea level, as written); the RMC that follows gives the date, speed and course; GSA the
// DOPs; a WPL marks the next fix as a waypoint. Sentences with a wrong checksum are skipped.
bool ReadNmeaTrack(std::string_view text, RecordStore& out, std::string& error);
// GPX 1.0 or 1.1: track points of every <trk> (each <trk> and <trkseg> starts a log session) with
// <ele>, <time>, <fix>, <sat>, <hdop>, <vdop>, <pdop> and the speed and course extensions; a track
// point at the time of a <wpt> is marked as a waypoint. Parsed with libxml2 (no network access,
// no external entities).
bool ReadGpxTrack(std::string_view text, RecordStore& out, std::string& error);

// UTC "yyyy-mm-ddThh:mm:ss[.fff](Z|+hh:mm|-hh:mm)" to days since 1899-12-30; NaN when not such a
// time.
double ParseIsoTime(std::string_view text);

}  // namespace quarnel
