// Photo metadata through libexiv2: the capture time a photo holds, and the GPS tags written into
// it (or into an XMP sidecar beside it). A photo is never changed in place: the new file is made
// in memory, written to a temporary file in the same folder and renamed over the photo only when
// complete, so an interrupted or failed write leaves the photo as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "geotag/geotag_match.h"

namespace quarnel {

// The files of `dir` (not its subfolders) that are photos by their extension (case ignored:
// jpg, jpeg, jpe, tif, tiff, png, webp and the raw extensions of IsRawPhotoName), sorted by
// name. XMP sidecars are not photos.
std::vector<std::string> PhotosIn(const std::string& dir);

// True for the extensions of camera raw files (dng, cr2, cr3, crw, nef, nrw, arw, srf, sr2, orf,
// rw2, raf, pef, srw, mrw, 3fr, erf, kdc, dcr, x3f, rwl, iiq). Their metadata is written to a
// sidecar: rewriting a raw file's TIFF structure risks the maker notes and the image data that
// the camera maker's own software reads.
bool IsRawPhotoName(const std::string& path);

// The sidecar of a photo: its full name with ".xmp" added ("IMG_1.CR2.xmp"), so that two photos
// that differ only by extension never share one.
std::string SidecarPathOf(const std::string& photo);

struct PhotoInfo {
  std::string error;                   // not empty when the photo could not be read
  std::optional<CaptureTime> capture;  // none without a readable DateTimeOriginal
  bool hasGps = false;                 // a GPS position is there already (photo or sidecar)
  bool sidecar = false;                // the tags go to the sidecar
};

// Reads a photo's capture time and whether it holds a position. `sidecar`: the tags are to go to
// the sidecar even for a photo that could be written (raw photos always get one).
PhotoInfo ReadPhotoInfo(const std::string& path, bool sidecar);

// What is written.
struct GeotagFields {
  double latitude = 0, longitude = 0;  // degrees
  double heightM = kNaN;               // metres above sea level; NaN: no altitude tags
  double utc = 0;                      // the capture instant, days since 1899-12-30
};

struct WriteOptions {
  bool sidecar = false;           // write the sidecar even when the photo could be written
  bool overwrite = false;         // replace GPS tags that are there already
  bool keepModifiedTime = false;  // the photo (or sidecar) keeps its modification time
};

enum class WriteResult { Written, SidecarWritten, KeptExisting, Failed };

// Writes the GPS tags: GPSVersionID 2.2.0.0, GPSLatitude/GPSLatitudeRef,
// GPSLongitude/GPSLongitudeRef (degrees, minutes, seconds as rationals to 1e-6 s),
// GPSAltitude/GPSAltitudeRef (to 1 mm; 1 below sea level), GPSDateStamp/GPSTimeStamp (the capture
// instant in UTC, to 1 ms), GPSMapDatum "WGS-84". A photo or sidecar that holds a position keeps
// its GPS tags unless `overwrite` (then all its GPS tags are replaced). A photo without write
// permission is not written. Failed: `error` says why, and nothing on disk changed.
WriteResult WriteGeotag(const std::string& path, const GeotagFields& fields,
                        const WriteOptions& options, std::string& error);

}  // namespace quarnel
