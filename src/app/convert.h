// Offline conversion: `quarnel --convert FILE.bin [--model KEY] [--mask HEX] [--csv] [--nmea]
// [--gpx] [--out DIR] [SETTINGS.ini]` decodes a saved raw log image (or any MTK logger flash
// dump: 64 KiB sectors, each opened by a 512-byte header) with the download's decoder and writes
// the chosen files with the download's writers, named as a download would name them. No window
// and no port are needed.
//
// What is written: the kinds named by --csv, --nmea and --gpx; without any of them, the kinds the
// settings file chooses ([Option] ToCSV, ToNMEA, ToGPX). The output options (CSV columns,
// decimals, fixed geoid height, waypoint prefix, file-name pattern) come from the settings file.
// A geoid grid chosen there is not loaded: heights then use the fixed geoid height, and a note
// says so.
//
// The record variant: --model KEY names a row of the model catalogue (the settings file's
// [GPS_Data] merged with the built-in rows); without it the model is recognised from the HOLUX
// identification texts in the image, else the standard MTK variant is used. The record-content
// mask is the one the logger used last (the last written sector header, followed by any mask
// change marker in that sector), unless --mask gives it.
//
// The --out folder is created when it does not exist. An image that ends inside a sector before
// its header's record count is reached says where, with both counts.
//
// Exit status: 0 when the files were written; 1 when the file cannot be read, is not an MTK log,
// holds no valid record or a file or the --out folder cannot be written (with the system's
// reason); 2 for a usage error (an empty --out among them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/gps_models.h"
#include "export/log_decoder.h"

namespace quarnel {

struct Settings;

// Runs the conversion. `args`: the words after "--convert".
int RunConvert(const std::vector<std::string>& args);

// What decoding a raw log image found.
struct LogImageDecoding {
  std::string modelKey;  // the catalogue row used; empty: a standard MTK logger
  GpsModel model;
  int32_t mask = 0;  // the record-content mask used
  int32_t records = 0;
  std::vector<SectorShortfall> shortfalls;
  bool weekRollover = false;  // times were moved forward by 1024 weeks
};

// Decodes a raw log image (read from the file `name`) into `store` as --convert does: the model
// `modelKey` (else the one the image names, else a standard logger), the mask `maskOverride`
// (else the one the logger used last) and the decoder options of `settings`. Returns 0 when the
// image was decoded (`result.records` may still be 0), else the exit status with a sentence in
// `error`: 1 when the bytes are no MTK log, 2 for a model that is not in the catalogue or keeps
// its log in another form.
int DecodeLogImage(std::string_view image, const std::string& name, const std::string& modelKey,
                   int32_t maskOverride, const Settings& settings, RecordStore& store,
                   LogImageDecoding& result, std::string& error);

// --- Pure steps, exposed for their rules ---

inline constexpr size_t kFlashSectorBytes = 0x10000;

// True when some 64 KiB sector of the image opens with an MTK sector header: "*" at byte 0x1FA
// and four 0xBB bytes at 0x1FC to 0x1FF.
bool LooksLikeMtkLog(std::string_view image);

// The model catalogue key for the HOLUX identification texts in the image: "GR-245" for
// "HOLUXGR245" texts, "GR241" for the 20-byte "HOLUXGR241LOGGER    ", "01017-00D" for the 16-byte
// "HOLUXGR241LOGGER"; empty when there is none (a standard MTK logger).
std::string GuessModelKey(std::string_view image);

// The record-content mask the logger used last: the mask of the last written sector header, or
// the value of a later mask-change marker (7 x 0xAA, type 2, 32-bit value, 4 x 0xBB) in that
// sector. 0 when no sector was written.
int32_t LatestLogMask(std::string_view image);

}  // namespace quarnel
