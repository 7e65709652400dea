/*
 * Runs a geotag job from the command line. The argument words are parsed into a Request, then
 * every track file is read into one sorted point list that a GeotagSession takes. The session gets
 * the zone, clock offset, gap limit and write options before any photo is added. Each listed row
 * is written when its state is ToWrite and this is not a dry run, then printed. The counts decide
 * the exit status.
 */
#include "app/geotag_command.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "app/track_files.h"
#include "device/auto_run.h"
#include "export/track_filter.h"
#include "geotag/geotag_session.h"
#include "geotag/photo_metadata.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

// Printed after any usage error that ParseRequest reports.
constexpr const char* kGeotagUsage =
    "Usage: quarnel --geotag PHOTO_DIR_OR_FILES... --track FILE... [--camera-tz +09:00|local]\n"
    "                        [--offset SECONDS] [--max-gap SECONDS] [--sidecar] [--overwrite]\n"
    "                        [--clock-photo FILE=HH:MM:SS] [--keep-time] [--dry-run]\n";

// The parsed command line; the optionals stay empty when their option is not given, so RunGeotag
// can tell "not given" from zero.
struct Request {
  std::vector<std::string> photoArgs, tracks;
  std::optional<CameraZone> zone;
  std::optional<double> offsetSeconds;
  // clockShown keeps the text after the last "=", zone suffix included; RunGeotag reads it again
  // with ParseClockReading.
  std::string clockPhoto, clockShown;  // --clock-photo FILE=TIME
  double maxGapSeconds = kDefaultMaxGapSeconds;
  WriteOptions write;
  bool dryRun = false;
};

// Non-option words are photos until a --track, then tracks until the next option. So "--track
// a.gpx b.gpx --dry-run c.jpg" gives two tracks and one photo. False after the first bad word,
// with a message on stderr.
bool ParseRequest(const std::vector<std::string>& args, Request& r) {
  bool inTracks = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next word as the option's value and moves the loop past it. Yields nullptr at the
    // end of the list.
    const auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        std::cerr << "quarnel: " << a << " needs a value\n";
        return nullptr;
      }
      return &args[++i];
    };
    if (!a.starts_with("--")) {
      (inTracks ? r.tracks : r.photoArgs).push_back(a);
      continue;
    }
    // Every option ends a --track list, including --track itself and valueless ones such as
    // --sidecar.
    inTracks = false;
    if (a == "--track") {
      inTracks = true;
    } else if (a == "--camera-tz") {
      const std::string* v = value();
      if (v == nullptr) return false;
      r.zone = ParseCameraZone(*v);
      if (!r.zone) {
        std::cerr << "quarnel: --camera-tz: cannot read \"" << *v << "\" (+09:00, -05:30, local)\n";
        return false;
      }
    } else if (a == "--offset") {
      const std::string* v = value();
      if (v == nullptr) return false;
      double seconds = 0;
      if (!ParseDouble(*v, seconds)) {
        std::cerr << "quarnel: --offset: cannot read \"" << *v << "\" (seconds, such as -90)\n";
        return false;
      }
      r.offsetSeconds = seconds;
    } else if (a == "--clock-photo") {
      const std::string* v = value();
      if (v == nullptr) return false;
      // The last "=" splits the value, so a photo path containing "=" keeps it. A leading "="
      // (empty path) is refused. The time is checked here so RunGeotag can dereference
      // ParseClockReading unchecked.
      const size_t eq = v->rfind('=');
      if (eq == std::string::npos || eq == 0 || !ParseClockReading(v->substr(eq + 1))) {
        std::cerr << "quarnel: --clock-photo: cannot read \"" << *v
                  << "\" (PHOTO=HH:MM:SS, the time the clock in the photo shows, optionally "
                     "followed by its zone: UTC, +09:00)\n";
        return false;
      }
      r.clockPhoto = v->substr(0, eq);
      r.clockShown = v->substr(eq + 1);
    } else if (a == "--max-gap") {
      const std::string* v = value();
      if (v == nullptr) return false;
      const auto s = ParseDurationSeconds(*v);
      if (!s) {
        std::cerr << "quarnel: --max-gap: cannot read \"" << *v << "\" (90, 5m, 1h)\n";
        return false;
      }
      r.maxGapSeconds = *s;
    } else if (a == "--sidecar") {
      r.write.sidecar = true;
    } else if (a == "--overwrite") {
      r.write.overwrite = true;
    } else if (a == "--keep-time") {
      r.write.keepModifiedTime = true;
    } else if (a == "--dry-run") {
      r.dryRun = true;
    } else {
      std::cerr << "quarnel: unknown geotag option " << a << "\n";
      return false;
    }
  }
  // Both options set the same clock error, so only one may be given.
  if (r.offsetSeconds && !r.clockPhoto.empty()) {
    std::cerr << "quarnel: --offset and --clock-photo both give the camera's clock error: give "
                 "one\n";
    return false;
  }
  if (r.photoArgs.empty() || r.tracks.empty()) {
    std::cerr << "quarnel: --geotag needs photos and at least one --track file\n";
    return false;
  }
  return true;
}

// Only "/" separates: "dir/a.jpg" gives "a.jpg", and a name without "/" comes back whole.
std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool ReadTrackPoints(const std::string& path, std::vector<GeotagPoint>& points,
                     std::string& error) {
  RecordStore store;
  if (!ReadTrackFile(path, {}, store, error)) return false;
  // The size before the append tells whether this file added a point, even when earlier files
  // already filled `points`.
  const size_t before = points.size();
  AppendTrackPoints(store, points);
  if (points.size() == before) {
    error = "the track " + path + " holds no position";
    return false;
  }
  return true;
}

int RunGeotag(const std::vector<std::string>& args, const Clock& clock) {
  Request req;
  if (!ParseRequest(args, req)) {
    std::cerr << kGeotagUsage;
    return kExitFailed;
  }
  // All tracks are read before any photo is touched; one unreadable or empty track stops the job
  // with nothing written.
  std::vector<GeotagPoint> track;
  for (const std::string& file : req.tracks) {
    std::string error;
    if (!ReadTrackPoints(file, track, error)) {
      std::cerr << "quarnel: " << error << "\n";
      return kExitFailed;
    }
  }
  // front() and back() have points to read: ParseRequest requires at least one track and each one
  // added a point.
  SortTrack(track);
  std::cout << "Track: " << track.size() << " points, "
            << FormatDateTime("yyyy-mm-dd hh:nn:ss", track.front().utc) << " to "
            << FormatDateTime("yyyy-mm-dd hh:nn:ss", track.back().utc) << " UTC\n";

  // Capture times read in the system's zone are turned into UTC through `clock`.
  const LocalToUtc localToUtc = [&clock](double local) { return clock.UtcFromLocalDays(local); };
  GeotagSession session(localToUtc);
  session.SetTrack(std::move(track));
  GeotagChoices choices;
  // An empty CameraZone and a 0 s offset stand for options not given.
  choices.zone = req.zone.value_or(CameraZone{});
  choices.offsetSeconds = req.offsetSeconds.value_or(0);
  choices.maxGapSeconds = req.maxGapSeconds;
  choices.write = req.write;
  session.SetChoices(choices);
  // The offset measured from the clock photo replaces the 0 set above. Choices are set again
  // before AddPhotos, so photos are added with the final offset.
  if (!req.clockPhoto.empty()) {
    std::string error;
    const auto offset =
        session.ClockOffsetFrom(req.clockPhoto, *ParseClockReading(req.clockShown), error);
    if (!offset) {
      std::cerr << "quarnel: --clock-photo: " << error << "\n";
      return kExitFailed;
    }
    choices.offsetSeconds = *offset;
    session.SetChoices(choices);
    std::cout << "Clock photo " << BaseName(req.clockPhoto) << ": the clock shows "
              << req.clockShown << ", offset " << FormatFloat("%+.3f", *offset) << " s\n";
  }

  // Names that are neither photo nor folder are reported and later counted as failures, without
  // stopping the others.
  const std::vector<std::string> missing = session.AddPhotos(req.photoArgs);
  for (const std::string& m : missing) std::cerr << "quarnel: no photo or folder " << m << "\n";
  for (size_t i = 0; i < session.Rows().size(); ++i) {
    const GeotagRow& row = session.Rows()[i];
    const RowState state = session.StateOf(row);
    // The state is taken before the write; the line printed after it shows StateText as it then
    // is.
    if (state == RowState::ToWrite && !req.dryRun) session.WriteRow(i);
    const std::string time = GeotagSession::TimeText(row);
    std::cout << BaseName(row.path) << ": " << (time.empty() ? "" : time + ", ")
              << session.StateText(row) << "\n";
  }
  GeotagCounts counts = session.Counts();
  counts.failed += missing.size();
  std::cout << GeotagSummaryText(counts, req.dryRun) << "\n";
  const size_t failures = counts.failed, without = counts.without, kept = counts.kept;
  // Failures win over incomplete rows. For example, 3 written, 1 without a position and 0 failed
  // gives kExitIncomplete.
  if (failures > 0) return kExitFailed;
  return without > 0 || kept > 0 ? kExitIncomplete : kExitDone;
}

}  // namespace quarnel
