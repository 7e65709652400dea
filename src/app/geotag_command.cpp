#include "app/geotag_command.h"

#include <cmath>
#include <filesystem>
#include <iostream>

#include "app/track_files.h"
#include "device/auto_run.h"
#include "export/track_filter.h"
#include "geotag/photo_metadata.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

constexpr const char* kGeotagUsage =
    "Usage: quarnel --geotag PHOTO_DIR_OR_FILES... --track FILE... [--camera-tz +09:00|local]\n"
    "                        [--offset SECONDS] [--max-gap SECONDS] [--sidecar] [--overwrite]\n"
    "                        [--keep-time] [--dry-run]\n";
constexpr double kDefaultMaxGapSeconds = 300;

struct Request {
  std::vector<std::string> photoArgs, tracks;
  std::optional<CameraZone> zone;
  double offsetSeconds = 0;
  double maxGapSeconds = kDefaultMaxGapSeconds;
  WriteOptions write;
  bool dryRun = false;
};

bool ParseRequest(const std::vector<std::string>& args, Request& r) {
  bool inTracks = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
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
      if (!ParseDouble(*v, r.offsetSeconds)) {
        std::cerr << "quarnel: --offset: cannot read \"" << *v << "\" (seconds, such as -90)\n";
        return false;
      }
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
  if (r.photoArgs.empty() || r.tracks.empty()) {
    std::cerr << "quarnel: --geotag needs photos and at least one --track file\n";
    return false;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PositionText(const PhotoMatch& m) {
  std::string s = FixedText(std::fabs(m.latitude), 6) + (m.latitude < 0 ? " S " : " N ") +
                  FixedText(std::fabs(m.longitude), 6) + (m.longitude < 0 ? " W" : " E");
  if (std::isfinite(m.heightM)) s += " " + FixedText(m.heightM, 1) + " m";
  return s;
}

}  // namespace

bool ReadTrackPoints(const std::string& path, std::vector<GeotagPoint>& points,
                     std::string& error) {
  RecordStore store;
  if (!ReadTrackFile(path, {}, store, error)) return false;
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
  std::vector<GeotagPoint> track;
  for (const std::string& file : req.tracks) {
    std::string error;
    if (!ReadTrackPoints(file, track, error)) {
      std::cerr << "quarnel: " << error << "\n";
      return kExitFailed;
    }
  }
  SortTrack(track);
  std::cout << "Track: " << track.size() << " points, "
            << FormatDateTime("yyyy-mm-dd hh:nn:ss", track.front().utc) << " to "
            << FormatDateTime("yyyy-mm-dd hh:nn:ss", track.back().utc) << " UTC\n";

  std::vector<std::string> photos;
  bool failed = false;
  for (const std::string& a : req.photoArgs) {
    if (FileExists(a)) {
      photos.push_back(a);
    } else if (std::error_code ec; std::filesystem::is_directory(a, ec)) {
      for (const std::string& p : PhotosIn(a)) photos.push_back(p);
    } else {
      std::cerr << "quarnel: no photo or folder " << a << "\n";
      failed = true;
    }
  }

  const CameraZone zone = req.zone.value_or(CameraZone{});
  const LocalToUtc localToUtc = [&clock](double local) { return clock.UtcFromLocalDays(local); };
  int written = 0, sidecars = 0, kept = 0, without = 0, listed = 0, failures = failed ? 1 : 0;
  for (const std::string& photo : photos) {
    std::cout << BaseName(photo) << ": ";
    const PhotoInfo info = ReadPhotoInfo(photo, req.write.sidecar);
    if (!info.error.empty()) {
      std::cout << "cannot be read (" << info.error << ")\n";
      ++failures;
      continue;
    }
    if (!info.capture) {
      std::cout << "no position: no capture time (DateTimeOriginal)\n";
      ++without;
      continue;
    }
    const double utc = CaptureUtc(*info.capture, zone, req.offsetSeconds, localToUtc);
    std::cout << FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", utc) << " UTC, ";
    const PhotoMatch match = MatchPosition(track, utc, req.maxGapSeconds);
    if (match.kind != MatchKind::Matched) {
      std::cout << "no position: " << MatchReason(match, req.maxGapSeconds) << "\n";
      ++without;
      continue;
    }
    std::cout << PositionText(match);
    ++listed;
    if (req.dryRun) {
      std::cout << (info.hasGps && !req.write.overwrite ? " (has a position already; kept)" : "")
                << "\n";
      if (info.hasGps && !req.write.overwrite) ++kept;
      continue;
    }
    std::string error;
    const GeotagFields fields{match.latitude, match.longitude, match.heightM, utc};
    switch (WriteGeotag(photo, fields, req.write, error)) {
      case WriteResult::Written:
        std::cout << ", written\n";
        ++written;
        break;
      case WriteResult::SidecarWritten:
        std::cout << ", written to " << BaseName(SidecarPathOf(photo)) << "\n";
        ++sidecars;
        break;
      case WriteResult::KeptExisting:
        std::cout << ", not written: it has a position already (--overwrite replaces it)\n";
        ++kept;
        break;
      case WriteResult::Failed:
        std::cout << ", not written: " << error << "\n";
        ++failures;
        break;
    }
  }
  std::cout << photos.size() << " photo" << (photos.size() == 1 ? "" : "s") << ": ";
  if (req.dryRun)
    std::cout << listed << " with a position";
  else
    std::cout << written << " written, " << sidecars << " sidecars written";
  std::cout << ", " << kept << " kept as they were, " << without << " without a position, "
            << failures << " failed\n";
  if (failures > 0) return kExitFailed;
  return without > 0 || kept > 0 ? kExitIncomplete : kExitDone;
}

}  // namespace quarnel
