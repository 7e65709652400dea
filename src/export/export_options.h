// ExportOptions: the output options of the download panel (the " CSV option " and " NMEA option "
// groups and the save check boxes), read from the controls when a save starts. The writers take
// them as plain values and never look at the window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "export/track_filter.h"

namespace quarnel {

class Form;
struct Settings;

struct ExportOptions {
  // --- CSV ---
  bool Index = true;          // CheckBoxIndex: the INDEX column
  bool DateInTime = true;     // CheckBoxDate_Time: date and time in one cell, one blank between
  bool NSEW = false;          // CheckBoxNSEW: unsigned latitude/longitude plus N/S, E/W cells
  bool Units = false;         // CheckBoxUnits: " M" and " km/h" after heights, distances, speeds
  bool ValidByValue = false;  // CheckBoxValidByValue: VALID as a digit instead of a name
  bool Separator = false;     // CheckBoxSeparator: the SEPARATOR column
  bool SepUsedView = false;   // CheckBoxSepUsed: satellites used and in view in two cells
  bool TrackNum = true;       // CheckBoxTrackNum: TRACK NUMBER column (binary-mode loggers)
  int LatLonDecimal = 7;      // ComboBoxCSV: decimals of latitude and longitude, 4..8
  int AltitudeDecimal = 3;    // [CSVoption] AltitudeDecimal: decimals of height, 1..8
  int SpeedDecimal = 3;       // [CSVoption] SpeedDecimal: decimals of speed, 1..8
  bool WithGPSname = true;    // [CSVoption] WithGPSname: model name at the end of the header

  // --- What a save writes ---
  bool WriteCsv = true;       // CheckBoxCSVO: the ".csv" file
  bool WriteNmea = false;     // CheckBoxNMEAO: the ".nmea" file
  bool WriteGpx = false;      // CheckBoxGPXO: the ".gpx" file
  bool WriteKml = false;      // the ".kml" file
  bool WriteKmz = false;      // the ".kmz" file (the KML zipped)
  bool WriteRaw = true;       // CheckBoxRawLog: the downloaded flash as ".bin"
  bool RunConverter = false;  // CheckBoxKARTOVEX: start the converter after the save
  bool ConverterQuit = true;  // CheckBoxQuit: pass "/Q" to the converter

  // --- NMEA ---
  int NmeaLatLonDecimal = 6;    // ComboBoxNMEA: decimals of the minutes, 4..8
  int NmeaAltitudeDecimal = 3;  // ComboBoxAlt: decimals of height and geoid height, 1..8
  int NmeaSpeedDecimal = 3;     // [NMEAoption] SpeedDecimal: decimals of knots, 1..8
  int GeoidModel = 0;           // ComboBoxGeoid item: 0 "Fixed value", others a geoid grid
  std::string FixedGeoid;       // EditGeoid, trimmed: fixed geoid height in metres; empty: none
  bool Spline = false;          // CheckBoxSpline: spline interpolation of the grid
  std::string WplPrefix = "KARTOVEX_";  // [NMEAoption] WPL_Prefix: waypoint name prefix

  // --- Filter and split ---
  // Which records are kept, where tracks and files are cut, and the zone of the times in the
  // CSV, GPX and KML files (NMEA times are UTC by definition). Defaults: everything, one file,
  // UTC.
  TrackSplitOptions Split;
};

// A decimals setting as text: the number when it reads as an integer within lo..hi, else
// `fallback`.
int DecimalsSetting(std::string_view text, int lo, int hi, int fallback);

// Reads the options from the download panel's controls and, for the options without a control,
// from the settings. A latitude/longitude decimals box whose text is not a number within 4..8
// is set to "6" (and 6 is used); the other decimals fall back to 4 without touching the
// settings.
ExportOptions ReadExportOptions(Form& main, const Settings& settings);

// Reads the " Filter and split " group (EditMaxHdop, EditMinSats, EditFixKinds, EditSplitGap,
// ComboBoxSplitFiles, EditZone; the settings for a control the window lacks) into `split`. The
// bounds hold for waypoints too. "local" takes the offset at each instant from `localZone`;
// empty fields ask nothing, so an untouched group leaves `split` as it was. False, with `error`
// naming the field and its text, when a field cannot be read.
bool ReadSplitOptions(Form& main, const Settings& settings, const ZoneOffset& localZone,
                      TrackSplitOptions& split, std::string& error);

}  // namespace quarnel
