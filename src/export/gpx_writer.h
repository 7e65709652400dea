// The GPX writer: turns the decoded log into GPX 1.1 text. Pure: no file, no dialog.
//
// The fix records, in ring order from the newest-record mark, become track points, one track
// (<trk> with one <trkseg>) per track the filter-and-split stage gave (GpxOptions::trackStarts),
// else per log session (SessionStarts). A session starts at a record the decoder marked
// (LogRecord::SessionStart: the logger switched logging on or off before it), where the time
// goes backwards, or where it jumps forward by more than the larger of 10 minutes and 10 log
// intervals (the log interval is the median step between consecutive records). Tracks are
// numbered from 1 (<number>); with a track name, the second and later ones are named
// "NAME (2)", ... A button-marked record (RCR "B", or the Holux waypoint mark) is also written as
// a waypoint. Satellite entries are not written. Positions a hair outside the ranges GPX allows
// (the decoder accepts up to 0.000001 degree beyond) are clamped, and longitude 180 is written
// as -180.
//
// Every track point carries what the record-content mask logged: <ele> (metres; geoid-corrected
// by the same rule as the NMEA writer), <time> (UTC, or the output zone's time with its offset;
// with milliseconds when they were logged), <fix>, <sat> (satellites used), <hdop>, <vdop>, <pdop>,
// and in <extensions> the speed (m/s) and course (degrees) as the Garmin TrackPointExtension v2
// elements <gpxtpx:speed> and <gpxtpx:course>, which map programs read. Numbers use "." whatever
// the user's locale; lines end with LF.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/log_record.h"
#include "export/nmea_writer.h"
#include "export/text_sink.h"
#include "export/track_filter.h"

namespace quarnel {

struct GpxOptions {
  // Decimals of heights (ComboBoxAlt). Outside 1..8 the writer uses 3.
  int altitudeDecimals = 3;
  // Geoid rule, as NmeaOptions: useGrid takes geoid heights from the look-up; otherwise
  // fixedGeoidText (metres; empty: heights written as logged).
  bool useGrid = false;
  std::string fixedGeoidText;
  // The connected model logs heights above mean sea level already: never subtract a geoid.
  bool heightsAboveMsl = false;
  // Name of the track; empty: no <name>.
  std::string trackName;
  // Waypoint names: the prefix followed by 1, 2, ... ([NMEAoption] WPL_Prefix).
  std::string waypointPrefix = "KARTOVEX_";
  // Where tracks begin, one flag per record of the store (ExportPart::trackStarts); empty: the
  // log sessions (SessionStarts).
  std::vector<bool> trackStarts;
  // The zone of the times; empty: UTC ("Z").
  ZoneOffset zone;
};

// Builds the whole GPX text of the store. `mask` is the record-content mask of the log.
// `geoidHeight` is used only with options.useGrid (an empty function counts as no data: heights
// of such points are written as logged). `outOfRange` receives the number of fix records for
// which the grid gave no geoid height.
std::string WriteGpx(const RecordStore& store, const GpxOptions& options, int32_t mask,
                     const GeoidLookup& geoidHeight, int& outOfRange);
// The same text into a sink (a file being written), a chunk at a time.
void WriteGpx(const RecordStore& store, const GpxOptions& options, int32_t mask,
              const GeoidLookup& geoidHeight, int& outOfRange, TextSink& out);

// "yyyy-mm-ddThh:mm:ssZ" of a UTC time in days since 1899-12-30; with `milliseconds`
// "yyyy-mm-ddThh:mm:ss.zzzZ".
std::string GpxTime(double utcDays, bool milliseconds);
// The same in the zone: the zone's clock reading followed by its offset ("+09:00"), or "Z" where
// the offset is 0 or no zone is given.
std::string GpxTime(double utcDays, bool milliseconds, const ZoneOffset& zone);

}  // namespace quarnel
