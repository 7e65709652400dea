/*
 * Picks a reader by the file's kind: a raw log is decoded whole into a DecodedImage whose store is
 * moved into `out`, while CSV, NMEA and GPX files are read as text and parsed.
 */
#include "app/track_files.h"

#include "app/convert.h"
#include "platform/paths.h"
#include "trackfile/track_readers.h"

namespace quarnel {

bool ReadTrackFile(const std::string& path, const std::vector<std::string>& settingsArgs,
                   RecordStore& out, std::string& error) {
  const TrackFileKind kind = TrackFileKindOf(path);
  if (kind == TrackFileKind::RawLog) {
    DecodedImage decoded;
    if (!ReadRawLogFile(path, settingsArgs, decoded, error)) return false;
    out = std::move(decoded.store);
    return true;
  }
  if (kind == TrackFileKind::Unknown) {
    error = path + ": not a .bin, .csv, .nmea or .gpx file";
    return false;
  }
  std::string text;
  if (!ReadFileBytes(path, text)) {
    error = "cannot read " + path;
    return false;
  }
  bool ok = false;
  if (kind == TrackFileKind::Csv) ok = ReadCsvTrack(text, out, error);
  if (kind == TrackFileKind::Nmea) ok = ReadNmeaTrack(text, out, error);
  if (kind == TrackFileKind::Gpx) ok = ReadGpxTrack(text, out, error);
  // Reader errors get the path put in front; errors from ReadRawLogFile are passed on as that call
  // wrote them.
  if (!ok) error = path + ": " + error;
  return ok;
}

}  // namespace quarnel
