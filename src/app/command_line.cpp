/*
 * Turns the command line's export options and automatic-run switches into program settings, in two
 * stages. ParseExportOption consumes one argument (and its value, advancing the caller's index)
 * into ExportChoices and keeps zone and time bounds as raw text. ApplyExportChoices then resolves
 * them into ExportOptions once every argument has been seen, so --tz can come after --from or
 * --to. ParseSwitch records switches into AutoSwitches, which ApplySwitches later copies into
 * MainState.
 */
#include "app/command_line.h"

#include <cctype>

#include "device/main_state.h"
#include "export/export_options.h"
#include "platform/clock.h"
#include "platform/locale.h"

namespace quarnel {

const char* const kExportOptionsHelp =
    "Export options (--convert and the saves of a run):\n"
    "  --kml, --kmz      also write KML 2.2 / KMZ (zipped KML) files\n"
    "  --split-gap T     start a new track after a pause longer than T (90s, 30m, 2h)\n"
    "  --split-distance D  start a new track after a jump farther than D (500m, 2km)\n"
    "  --per-day         one file per day (of the output zone)\n"
    "  --per-track       one file per track\n"
    "  --tz ZONE         times and file names in ZONE: +09:00, -05:30, local or UTC\n"
    "                    (default: times in UTC, file names by the settings' UTC_Time)\n"
    "  --max-hdop N, --max-vdop N, --max-pdop N   keep records with DOP at most N\n"
    "  --min-sats N      keep records with at least N satellites used\n"
    "  --min-speed V, --max-speed V   keep records within the speed range (km/h)\n"
    "  --fix LIST        keep records of these fix kinds: none, 2d, 3d, sps, dgps, pps,\n"
    "                    rtk, frtk, estimated, manual, simulated (comma-separated)\n"
    "  --from TIME, --to TIME   keep records from TIME up to (not including) TIME,\n"
    "                    yyyy-mm-dd[Thh:mm[:ss]] in the output zone\n"
    "  --wpt-OPTION      the same bounds for waypoints (button-marked records) on their own\n"
    "                    (--wpt-max-hdop, --wpt-fix, ...); else the track points' bounds\n"
    "                    hold for waypoints too\n";

// Parsed bounds count through split.Any(); tz, from and to are checked as texts because they reach
// split only in ApplyExportChoices.
bool ExportChoices::Any() const {
  return kml || kmz || split.Any() || !tz.empty() || !from.empty() || !to.empty();
}

int ParseExportOption(const std::vector<std::string>& args, size_t& i, ExportChoices& c,
                      std::string& error) {
  std::string_view a = args[i];
  // The comma expression sets the flag and returns 1, meaning one argument was taken.
  if (a == "--kml") return c.kml = true, 1;
  if (a == "--kmz") return c.kmz = true, 1;
  if (a == "--per-day") return c.split.output = SplitOutput::PerDay, 1;
  if (a == "--per-track") return c.split.output = SplitOutput::PerTrack, 1;
  static constexpr std::string_view kValued[] = {
      "--split-gap", "--split-distance", "--tz",       "--from",      "--to",        "--max-hdop",
      "--max-vdop",  "--max-pdop",       "--min-sats", "--min-speed", "--max-speed", "--fix"};
  bool waypoint = false;
  std::string_view name = a;
  if (a.starts_with("--wpt-")) {
    waypoint = true;
    name = a.substr(5);  // "-max-hdop": compared with the leading "-" added back
  }
  // Trace for "--wpt-max-hdop": name is "-max-hdop", the key is "--max-hdop", and that key matches
  // kValued while waypoint stays true.
  const std::string key = waypoint ? "-" + std::string(name) : std::string(name);
  bool known = false;
  for (std::string_view v : kValued) known = known || v == key;
  if (!known) return 0;
  // Gap, distance and zone have no waypoint form, so "--wpt-tz" is not taken (0) and is left for
  // the caller to treat as unknown.
  if (waypoint && (key == "--split-gap" || key == "--split-distance" || key == "--tz")) return 0;
  if (i + 1 >= args.size()) {
    error = std::string(a) + " needs a value";
    return -1;
  }
  // Advancing i here makes the caller's loop skip the value.
  const std::string value = args[++i];
  const auto bad = [&] {
    error = std::string(a) + ": cannot read \"" + value + "\"";
    return -1;
  };
  RecordFilter& f = waypoint ? c.split.waypoints : c.split.trackPoints;
  // Any --wpt- option, even a time bound, stops track-point bounds from being copied to waypoints
  // in ApplyExportChoices.
  if (waypoint) c.waypointsOwn = true;
  double number = 0;
  const auto nonNegative = [&] { return ParseDouble(value, number) && number >= 0; };
  if (key == "--split-gap") {
    const auto s = ParseDurationSeconds(value);
    if (!s) return bad();
    c.split.gapSeconds = *s;
  } else if (key == "--split-distance") {
    const auto m = ParseDistanceMetres(value);
    if (!m) return bad();
    c.split.gapMetres = *m;
  } else if (key == "--tz") {
    c.tz = value;
  } else if (key == "--from") {
    (waypoint ? c.wptFrom : c.from) = value;
  } else if (key == "--to") {
    (waypoint ? c.wptTo : c.to) = value;
  } else if (key == "--fix") {
    const auto kinds = ParseFixKinds(value);
    if (!kinds) return bad();
    f.fixKinds = *kinds;
  } else if (key == "--min-sats") {
    int64_t n = 0;
    // Satellite counts outside 0..99 are refused, so the narrowing cast below cannot overflow.
    if (!ParseInt(value, n) || n < 0 || n > 99) return bad();
    f.minSatsUsed = static_cast<int>(n);
  } else {
    // Only the five DOP and speed keys reach this branch; each accepts zero or more, and negative
    // values are refused.
    if (!nonNegative()) return bad();
    if (key == "--max-hdop") f.maxHdop = number;
    if (key == "--max-vdop") f.maxVdop = number;
    if (key == "--max-pdop") f.maxPdop = number;
    if (key == "--min-speed") f.minSpeedKmh = number;
    if (key == "--max-speed") f.maxSpeedKmh = number;
  }
  return 1;
}

bool ApplyExportChoices(const ExportChoices& c, ExportOptions& o, const Clock& clock,
                        std::string& error) {
  // With no choices at all, the options are left untouched, zone included.
  if (!c.Any()) return true;
  o.WriteKml = o.WriteKml || c.kml;
  o.WriteKmz = o.WriteKmz || c.kmz;
  TrackSplitOptions split = c.split;
  // Waypoints share the track-point filter unless a --wpt- option was given; the time bounds are
  // parsed below and copied separately.
  if (!c.waypointsOwn) split.waypoints = split.trackPoints;
  if (!c.tz.empty()) {
    if (c.tz == "local") {
      // The lambda holds a reference to clock, so clock must outlive the options that keep
      // split.zone.
      split.zone = [&clock](double utc) { return clock.LocalOffsetAtDays(utc); };
    } else if (const auto offset = ParseFixedOffset(c.tz)) {
      const double days = *offset;
      split.zone = [days](double) { return days; };
    } else {
      error = "--tz: cannot read \"" + c.tz + "\" (+09:00, -05:30, local or UTC)";
      return false;
    }
  }
  // An empty text leaves the bound unchanged. The text is read through split.zone, so the zone has
  // to be set before this step.
  const auto time = [&](const std::string& text, const char* name, double& into) {
    if (text.empty()) return true;
    const auto t = ParseDateTime(text, split.zone);
    if (!t) {
      error = std::string(name) + ": cannot read \"" + text + "\" (yyyy-mm-dd[Thh:mm[:ss]])";
      return false;
    }
    into = *t;
    return true;
  };
  if (!time(c.from, "--from", split.trackPoints.fromUtc) ||
      !time(c.to, "--to", split.trackPoints.toUtc))
    return false;
  // The copy at the top ran before the time bounds were parsed, so they are copied again here.
  if (!c.waypointsOwn) {
    split.waypoints.fromUtc = split.trackPoints.fromUtc;
    split.waypoints.toUtc = split.trackPoints.toUtc;
  } else if (!time(c.wptFrom, "--wpt-from", split.waypoints.fromUtc) ||
             !time(c.wptTo, "--wpt-to", split.waypoints.toUtc)) {
    return false;
  }
  o.Split = std::move(split);
  return true;
}

// Each branch returns the value of the assignment, which is true.
bool ParseSwitch(std::string_view arg, AutoSwitches& s) {
  if (arg == "--download") return s.scanAndDownload = true;
  if (arg == "--erase") return s.autoErase = true;
  if (arg == "--agps") return s.autoAgps = true;
  if (arg == "--quit") return s.quitWhenDone = true;
  if (arg == "--full") return s.fullRead = true;
  if (arg == "--fast") return s.fast = true;
  // Short forms are exactly two characters; "/ab" and "/" fail here.
  if (arg.size() != 2 || arg[0] != '/') return false;
  // The cast to unsigned char keeps toupper defined for bytes above 0x7F.
  switch (std::toupper(static_cast<unsigned char>(arg[1]))) {
    case 'A':
      return s.scanAndDownload = true;
    case 'D':
      return s.autoErase = true;
    case 'G':
      return s.autoAgps = true;
    case 'Q':
      return s.quitWhenDone = true;
    default:
      return false;
  }
}

void ApplySwitches(const AutoSwitches& s, MainState& st) {
  st.ScanAndDownload = s.scanAndDownload;
  st.AutoErase = s.autoErase;
  st.AutoAgps = s.autoAgps;
  // /Q on its own does not quit; it needs /A, /D or /G as well.
  st.QuitWhenDone = s.quitWhenDone && s.Any();
  // Only /A asks for a scan at start.
  st.ScanRequest = st.ScanAndDownload;
  // These flags are only set here, never cleared, so values already in MainState are kept.
  if (s.fullRead) st.FullReadRequested = true;
  if (s.fast) st.FastRequested = true;
}

}  // namespace quarnel
