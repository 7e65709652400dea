/*
 * Reads a photo's capture time and GPS presence with libexiv2, and writes GPS tags into the photo
 * or into its XMP sidecar. Each path starts the same way: the whole file is read into memory
 * (ReadPhotoFile), parsed from those bytes (OpenBytes), and then WritableInPlace picks either the
 * photo or the sidecar. Edits go to the in-memory image, ImageBytes reads the finished bytes back,
 * and ReplaceFile puts them on disk as the last step. QuietLibrary is called at the top of each
 * public entry that uses the library.
 */
#include "geotag/photo_metadata.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

// libexiv2 0.27 hands out images through std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#include <exiv2/webpimage.hpp>

#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

using ImagePtr = Exiv2::Image::AutoPtr;

// Used only for a sidecar that does not exist yet; an existing sidecar keeps its own mode.
constexpr unsigned kNewSidecarMode = 0644;
// Photos and sidecars are read whole into memory; nothing larger is taken for one.
constexpr uint64_t kMaxPhotoBytes = uint64_t{2} << 30;

// Reads a regular file of at most kMaxPhotoBytes; false with the reason in `error`.
bool ReadPhotoFile(const std::string& path, std::string& bytes, std::string& error) {
  std::string why;
  // The path goes into the message because callers show it as the photo's only reason.
  if (ReadInputFile(path, kMaxPhotoBytes, bytes, why)) return true;
  error = "cannot read " + path + ": " + why;
  return false;
}

// A dot before the last slash belongs to a folder name, so "a.b/photo" gives "" while "IMG.JPG"
// gives "jpg"; "name." also gives "".
std::string LowerExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool OneOf(const std::string& ext, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

// libexiv2 prints its warnings to standard error unless told not to; the reasons that matter
// come back as exceptions.
void QuietLibrary() {
  // A function-local static is initialised once, so the log level is set on the first call only.
  static const bool once = [] {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    return true;
  }();
  (void)once;
}

ImagePtr OpenBytes(const std::string& bytes) {
  // The image works on these bytes in memory, so writeMetadata changes nothing on disk until
  // ReplaceFile.
  return Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                   static_cast<long>(bytes.size()));
}

std::string ImageBytes(Exiv2::Image& image) {
  Exiv2::BasicIo& io = image.io();
  // The exception is caught by WriteGeotag's catch, which includes the sidecar path, so the write
  // ends as Failed.
  if (io.open() != 0) throw std::runtime_error("the new metadata cannot be read back");
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
  io.close();
  return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
}

std::string ExifText(const Exiv2::ExifData& exif, uint16_t tag, const char* group) {
  // An absent tag gives an empty string, which ParseCaptureTime receives as is.
  const auto it = exif.findKey(Exiv2::ExifKey(tag, group));
  return it == exif.end() ? std::string() : it->toString();
}

bool ExifHasPosition(const Exiv2::ExifData& exif) {
  // Either coordinate alone counts as a position, and so does XmpHasPosition below.
  return exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLatitude")) != exif.end() ||
         exif.findKey(Exiv2::ExifKey("Exif.GPSInfo.GPSLongitude")) != exif.end();
}

bool XmpHasPosition(const Exiv2::XmpData& xmp) {
  return xmp.findKey(Exiv2::XmpKey("Xmp.exif.GPSLatitude")) != xmp.end() ||
         xmp.findKey(Exiv2::XmpKey("Xmp.exif.GPSLongitude")) != xmp.end();
}

void EraseExifGps(Exiv2::ExifData& exif) {
  // The whole GPSInfo group goes, so no old tag such as an altitude stays beside the new ones;
  // erase hands back the next element.
  for (auto it = exif.begin(); it != exif.end();)
    it = it->groupName() == "GPSInfo" ? exif.erase(it) : std::next(it);
}

void EraseXmpGps(Exiv2::XmpData& xmp) {
  for (auto it = xmp.begin(); it != xmp.end();)
    it = it->key().rfind("Xmp.exif.GPS", 0) == 0 ? xmp.erase(it) : std::next(it);
}

// Degrees as "d/1 m/1 s/1000000" (seconds to 1e-6).
std::string DmsRational(double degrees) {
  constexpr int64_t kMicroPerSecond = 1000000;
  // Rounding to whole microseconds before splitting keeps minutes and seconds below 60. For
  // 57.707192, micro is 207745891200, which gives d 57, m 42 and s 25891200, so the text is "57/1
  // 42/1 25891200/1000000".
  const int64_t micro = std::llround(std::fabs(degrees) * 3600.0 * kMicroPerSecond);
  const int64_t d = micro / (3600 * kMicroPerSecond);
  const int64_t m = (micro / (60 * kMicroPerSecond)) % 60;
  const int64_t s = micro % (60 * kMicroPerSecond);
  return std::to_string(d) + "/1 " + std::to_string(m) + "/1 " + std::to_string(s) + "/" +
         std::to_string(kMicroPerSecond);
}

// The GPS tags as EXIF data.
void SetGpsTags(Exiv2::ExifData& exif, const GeotagFields& f) {
  exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
  // The sign lives only in the Ref tag; DmsRational works on the absolute value.
  exif["Exif.GPSInfo.GPSLatitudeRef"] = f.latitude < 0 ? "S" : "N";
  exif["Exif.GPSInfo.GPSLatitude"] = DmsRational(f.latitude);
  exif["Exif.GPSInfo.GPSLongitudeRef"] = f.longitude < 0 ? "W" : "E";
  exif["Exif.GPSInfo.GPSLongitude"] = DmsRational(f.longitude);
  if (std::isfinite(f.heightM)) {
    // Ref "1" marks a height below sea level; -2.5 m becomes "1" and "2500/1000".
    exif["Exif.GPSInfo.GPSAltitudeRef"] = f.heightM < 0 ? "1" : "0";
    exif["Exif.GPSInfo.GPSAltitude"] =
        std::to_string(std::llround(std::fabs(f.heightM) * 1000)) + "/1000";
  }
  // utc counts days, so it is turned into whole milliseconds and split into a day and the
  // milliseconds within it. A utc ending in .5 gives msOfDay 43200000, which is written as "12/1
  // 0/1 0/1000".
  const int64_t ms = std::llround(f.utc * 86400000.0);
  const int64_t day = ms / 86400000;
  const int64_t msOfDay = ms - day * 86400000;
  exif["Exif.GPSInfo.GPSDateStamp"] = FormatDateTime("yyyy:mm:dd", static_cast<double>(day));
  exif["Exif.GPSInfo.GPSTimeStamp"] = std::to_string(msOfDay / 3600000) + "/1 " +
                                      std::to_string(msOfDay / 60000 % 60) + "/1 " +
                                      std::to_string(msOfDay % 60000) + "/1000";
  exif["Exif.GPSInfo.GPSMapDatum"] = "WGS-84";
}

bool ReplaceFile(const std::string& path, const std::string& bytes, unsigned mode,
                 const int64_t* modifiedNs, std::string& error) {
  std::string reason;
  // A null modifiedNs lets the written file take the current time.
  if (WriteFileAtomic(path, bytes, mode, &reason, modifiedNs)) return true;
  error = "cannot write " + path + ": " + reason;
  return false;
}

WriteResult WriteSidecar(const std::string& photo, const Exiv2::ExifData& photoExif,
                         const GeotagFields& f, const WriteOptions& o, std::string& error) {
  const std::string path = SidecarPathOf(photo);
  std::string old;
  FileStatus status;
  // A missing sidecar is not an error; a new one is created further down.
  const bool exists = ReadFileStatus(path, status);
  if (exists && !ReadPhotoFile(path, old, error)) return WriteResult::Failed;
  if (exists && !status.writable) {
    error = path + " is read-only";
    return WriteResult::Failed;
  }
  // An existing but empty sidecar is treated like a missing one and made afresh.
  ImagePtr sidecar =
      exists && !old.empty() ? OpenBytes(old) : Exiv2::ImageFactory::create(Exiv2::ImageType::xmp);
  if (sidecar->imageType() != Exiv2::ImageType::xmp) {
    error = path + " is not an XMP sidecar";
    return WriteResult::Failed;
  }
  sidecar->readMetadata();
  Exiv2::XmpData& xmp = sidecar->xmpData();
  // Without overwrite, a position already in the sidecar or in the photo's own EXIF leaves
  // everything untouched.
  if (!o.overwrite && (XmpHasPosition(xmp) || ExifHasPosition(photoExif)))
    return WriteResult::KeptExisting;
  EraseXmpGps(xmp);
  Exiv2::ExifData gps;
  SetGpsTags(gps, f);
  // The tags are built as EXIF first, so the sidecar holds the same values and rounding as a photo
  // written in place.
  Exiv2::copyExifToXmp(gps, xmp);
  // The conversion leaves the zone off the time stamp; it is UTC.
  xmp["Xmp.exif.GPSTimeStamp"] = FormatDateTime("yyyy-mm-ddThh:nn:ss.zzz", f.utc) + "Z";
  sidecar->writeMetadata();
  // A new sidecar gets kNewSidecarMode and the current time even with keepModifiedTime.
  const int64_t* keep = exists && o.keepModifiedTime ? &status.modifiedNs : nullptr;
  if (!ReplaceFile(path, ImageBytes(*sidecar), exists ? status.mode : kNewSidecarMode, keep, error))
    return WriteResult::Failed;
  return WriteResult::SidecarWritten;
}

// Whether the tags go into the photo itself.
bool WritableInPlace(const std::string& path, const Exiv2::Image& image) {
  // Raw names go to a sidecar whatever type the library detects.
  if (IsRawPhotoName(path)) return false;
  const int type = image.imageType();
  const bool known = type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::tiff ||
                     type == Exiv2::ImageType::png || type == Exiv2::ImageType::webp;
  // The type must also be one the library can write EXIF into.
  return known && (Exiv2::ImageFactory::checkMode(type, Exiv2::mdExif) & Exiv2::amWrite) != 0;
}

}  // namespace

bool IsRawPhotoName(const std::string& path) {
  // The extension is lowered first, so "IMG.CR2" matches.
  return OneOf(LowerExtension(path),
               {"dng", "cr2", "cr3", "crw", "nef", "nrw", "arw", "srf", "sr2", "orf", "rw2",
                "raf", "pef", "srw", "mrw", "3fr", "erf", "kdc", "dcr", "x3f", "rwl", "iiq"});
}

std::vector<std::string> PhotosIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& file : FilesIn(dir, "")) {
    const std::string ext = LowerExtension(file);
    if (OneOf(ext, {"jpg", "jpeg", "jpe", "tif", "tiff", "png", "webp"}) || IsRawPhotoName(file))
      out.push_back(file);
  }
  return out;
}

std::string SidecarPathOf(const std::string& photo) {
  // "IMG_1.CR2" gives "IMG_1.CR2.xmp".
  return photo + ".xmp";
}

PhotoInfo ReadPhotoInfo(const std::string& path, bool sidecar) {
  QuietLibrary();
  PhotoInfo info;
  std::string bytes;
  // When the file cannot be read, only error is set; capture stays empty and both flags stay
  // false.
  if (!ReadPhotoFile(path, bytes, info.error)) return info;
  try {
    ImagePtr image = OpenBytes(bytes);
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    info.capture = ParseCaptureTime(ExifText(exif, 0x9003, "Photo"),   // DateTimeOriginal
                                    ExifText(exif, 0x9291, "Photo"),   // SubSecTimeOriginal
                                    ExifText(exif, 0x9011, "Photo"));  // OffsetTimeOriginal
    // The tags go to the sidecar when the caller asks for one or the photo cannot take them.
    info.sidecar = sidecar || !WritableInPlace(path, *image);
    info.hasGps = ExifHasPosition(exif);
    // The sidecar is looked at only when the photo has no position; a failure to read it is
    // ignored.
    if (info.sidecar && !info.hasGps) {
      std::string old;
      std::string ignored;
      if (FileExists(SidecarPathOf(path)) && ReadPhotoFile(SidecarPathOf(path), old, ignored) &&
          !old.empty()) {
        ImagePtr xmp = OpenBytes(old);
        xmp->readMetadata();
        info.hasGps = XmpHasPosition(xmp->xmpData());
      }
    }
  } catch (const std::exception& e) {
    info.error = path + ": " + e.what();
  }
  return info;
}

WriteResult WriteGeotag(const std::string& path, const GeotagFields& fields,
                        const WriteOptions& options, std::string& error) {
  QuietLibrary();
  FileStatus status;
  std::string bytes;
  if (!ReadPhotoFile(path, bytes, error)) return WriteResult::Failed;
  // The status supplies the mode, the write permission and the modification time used further
  // down.
  if (!ReadFileStatus(path, status)) {
    error = "cannot read " + path;
    return WriteResult::Failed;
  }
  try {
    ImagePtr image = OpenBytes(bytes);
    image->readMetadata();
    // The sidecar choice comes before the permission check, so a read-only photo can still get a
    // sidecar.
    if (options.sidecar || !WritableInPlace(path, *image))
      return WriteSidecar(path, image->exifData(), fields, options, error);
    if (!status.writable) {
      error = path + " is read-only";
      return WriteResult::Failed;
    }
    Exiv2::ExifData& exif = image->exifData();
    // KeptExisting returns before any change, so the file is not rewritten.
    if (ExifHasPosition(exif) && !options.overwrite) return WriteResult::KeptExisting;
    EraseExifGps(exif);
    SetGpsTags(exif, fields);
    image->writeMetadata();
    const int64_t* keep = options.keepModifiedTime ? &status.modifiedNs : nullptr;
    // The photo keeps its mode; replacing it is the only step that touches the disk.
    if (!ReplaceFile(path, ImageBytes(*image), status.mode, keep, error))
      return WriteResult::Failed;
    return WriteResult::Written;
  } catch (const std::exception& e) {
    // Any library exception ends as Failed, and nothing has been written by then.
    error = path + ": " + e.what();
    return WriteResult::Failed;
  }
}

}  // namespace quarnel

#pragma GCC diagnostic pop
