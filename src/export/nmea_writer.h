// The NMEA writer: turns the decoded log into NMEA 0183 text ($GPWPL, $GPGGA, $GPRMC, $GPGSA,
// $GPGSV), one group of sentences per fix record, in ring order from the newest-record mark.
// Pure: no file, no dialog. The caller loads the geoid grid, passes its look-up, and shows the
// out-of-range message when the count it gets back is above 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "export/log_fields.h"
#include "export/log_record.h"
#include "export/text_sink.h"

namespace quarnel {

struct NmeaOptions {
  // Decimals of the latitude/longitude minutes (ComboBoxNMEA, 4..8 offered). Outside 1..8 the
  // writer uses 6; see NmeaLatLonDecimals for the corrected combo box value.
  int latLonDecimals = 6;
  // Decimals of the height and geoid height (ComboBoxAlt). Outside 1..8 the writer uses 4.
  int altitudeDecimals = 3;
  // Decimals of the speed in knots ([NMEAoption] SpeedDecimal). Outside 1..8 the writer uses 4.
  int speedDecimals = 3;
  // true: geoid heights come from the grid look-up (ComboBoxGeoid item other than 0);
  // false: "Fixed value" with fixedGeoidText.
  bool useGrid = false;
  // Text of EditGeoid in metres; empty means no geoid fields and heights written unchanged.
  std::string fixedGeoidText;
  // Name prefix of the $GPWPL waypoints ([NMEAoption] WPL_Prefix); waypoints are numbered from 1.
  std::string wplPrefix = "KARTOVEX_";
  // The connected model logs heights above mean sea level already: never subtract a geoid.
  bool heightsAboveMsl = false;
};

// Geoid height in metres at latitude/longitude in degrees; NaN where the grid has no data.
using GeoidLookup = std::function<double(double lat, double lon)>;

// The decimals actually used for a decimals setting: the value when it lies in 1..8, else the
// fallback (6 for latitude/longitude, 4 for the others).
int NmeaDecimals(int value, int fallback);

// Builds the whole NMEA text of the store. `mask` is the record-content mask of the log.
// `geoidHeight` is used only with options.useGrid (an empty function counts as no data).
// `outOfRange` receives the number of fix records for which the grid gave no geoid height.
std::string WriteNmea(const RecordStore& store, const NmeaOptions& options, int32_t mask,
                      const GeoidLookup& geoidHeight, int& outOfRange);
// The same text into a sink (a file being written), a chunk at a time.
void WriteNmea(const RecordStore& store, const NmeaOptions& options, int32_t mask,
               const GeoidLookup& geoidHeight, int& outOfRange, TextSink& out);

// The information message shown after writing when outOfRange > 0.
std::string NmeaOutOfRangeMessage(int outOfRange, bool english);

// Exposed for tests and for other writers: "ddmm.mmmm,N" / "dddmm.mmmm,E" with `decimals`
// decimals of the minutes; "," when the value is NaN.
std::string NmeaLatitude(double degrees, int decimals);
std::string NmeaLongitude(double degrees, int decimals);

}  // namespace quarnel
