// The automatic-run switches of the command line: /A (scan and download), /D (erase), /G (AGPS
// update), /Q (quit when done), each a two-character argument with any letter case, and their
// long forms --download, --erase, --agps, --quit. Besides them --full: every download of this run
// reads the whole log again, and --fast: every download of this run switches the logger to a
// faster rate for the transfer (run's requests only; the settings file is not touched).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/track_filter.h"

namespace quarnel {

struct MainState;
struct ExportOptions;
class Clock;

// The export options of the command line, for --convert and for the saves of a run: extra kinds
// (--kml, --kmz), the filter-and-split stage (--split-gap 30m, --split-distance 2km, --per-day,
// --per-track, --max-hdop 3, --max-vdop, --max-pdop, --min-sats 4, --min-speed, --max-speed
// (km/h), --fix 3d,dgps, --from/--to "yyyy-mm-dd[Thh:mm[:ss]]", the same bounds for waypoints
// as --wpt-max-hdop ... --wpt-fix) and the output zone (--tz +09:00|local|UTC). Bounds given for
// track points hold for waypoints too unless a --wpt- option is given; --from/--to are read in
// the output zone.
struct ExportChoices {
  bool kml = false, kmz = false;
  TrackSplitOptions split;    // zone and time range are filled in by ApplyExportChoices
  bool waypointsOwn = false;  // a --wpt- option was given
  std::string tz, from, to;   // texts as given
  std::string wptFrom, wptTo;
  bool Any() const;
};

// Takes the option at args[i] (and its value, advancing i). Returns 1 when taken, 0 when it is no
// export option, -1 on a bad value (with `error` set).
int ParseExportOption(const std::vector<std::string>& args, size_t& i, ExportChoices& choices,
                      std::string& error);

// Puts the choices into `options`: the kinds they add, the stage's options and the zone ("local"
// through the clock's zone rules). False with `error` set when --tz, --from or --to cannot be
// read.
bool ApplyExportChoices(const ExportChoices& choices, ExportOptions& options, const Clock& clock,
                        std::string& error);

// The lines of --help for these options.
extern const char* const kExportOptionsHelp;

struct AutoSwitches {
  bool scanAndDownload = false;  // /A
  bool autoErase = false;        // /D
  bool autoAgps = false;         // /G
  bool quitWhenDone = false;     // /Q
  bool fullRead = false;         // --full (not a step of its own)
  bool fast = false;             // --fast (not a step of its own)
  ExportChoices exports;         // export options for the saves of this run

  bool Any() const { return scanAndDownload || autoErase || autoAgps; }
};

// Takes one argument; true when it was a switch (and recorded), false for anything else.
// "/x", "/ab" and other texts are not switches.
bool ParseSwitch(std::string_view arg, AutoSwitches& switches);

// Sets the MainState flags at the window's first activation, after the settings are loaded:
// QuitWhenDone only together with one of the automatic steps, the scan request from /A, and
// FullReadRequested from --full and FastRequested from --fast (never cleared here).
void ApplySwitches(const AutoSwitches& switches, MainState& state);

}  // namespace quarnel
