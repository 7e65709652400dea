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
// mask of each record is the one it was written with (its sector's header, then the format-change
// markers); where a header cannot be read, the format in force before it. --mask makes every
// record read in the given mask. The columns are those of every mask met.
//
// The ranges listed in FILE.bin.holes (one "0xFIRST-0xLAST" a line, as a download writes them)
// are not read. An image with such holes, or with damaged flash inside its written part (bytes
// that are neither records, markers nor erased flash), gives files named "-incomplete".
//
// The --out folder is created when it does not exist. An image that ends inside a sector before
// its header's record count is reached says where, with both counts.
//
// Nothing on disk is replaced: when a file of the chosen kinds already has the name, the files
// take the first free name of NAME-2, NAME-3, ... and the output says so. An image with a
// ".holes" list beside it (the ranges a download could not read) is converted under
// NAME-incomplete, as the download named its own files.
//
// Only regular files no larger than the largest flash (16 MiB) and a 64 KiB margin are read, the
// image and its ".holes" list alike; anything else (a FIFO, a device, a huge sparse file) is
// refused before it is read. Texts that come from files or names are printed with their control
// characters escaped.
//
// Exit status: 0 when the files were written; 1 when the file cannot be read, is not an MTK log,
// has a ".holes" list that cannot be read, holds no valid record, no free name is left or a file
// or the --out folder cannot be written (with the system's reason); 2 for a usage error (an
// empty --out among them).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/gps_models.h"
#include "download/block_assembly.h"
#include "export/log_decoder.h"
#include "export/log_record.h"

namespace quarnel {

struct Settings;

// Runs the conversion. `args`: the words after "--convert".
int RunConvert(const std::vector<std::string>& args);

// A picture of the track (--png OUT [--size WxH] [--profiles] [--legend] [--tiles SOURCE]
// [--tile-attribution TEXT]): drawn by the window's renderer, which the program installs when it
// is built with the window (SetPngRenderer); without it --png is refused.
struct PngRequest {
  std::string path;
  int width = 1024;
  int height = 768;
  bool profiles = false;  // speed and height profiles below the map
  bool legend = false;    // the speed ramp's legend
  // Background tiles: a folder of {z}/{x}/{y}.png, an .mbtiles file or an http(s) URL template
  // with {z}, {x}, {y}; empty: the graticule only.
  std::string tiles;
  std::string tileAttribution;  // shown with online tiles
};
// Draws the records and writes the PNG; false with the reason in `error`.
using PngRenderer =
    std::function<bool(const RecordStore& store, const PngRequest& request, std::string& error)>;
void SetPngRenderer(PngRenderer renderer);
// Parses "WxH" (each 16 to 8192); false when it is not such a size.
bool ParsePngSize(std::string_view text, int& width, int& height);

// A decoded raw log image.
struct DecodedImage {
  RecordStore store;
  std::string modelKey;  // empty: a standard MTK logger
  GpsModel model;
  int32_t mask = 0;
  int32_t records = 0;
  bool weekRollover = false;
  std::vector<SectorShortfall> shortfalls;
  int32_t columnsMask = 0;        // the union of the formats the records were written in
  std::vector<ByteRange> damage;  // damaged flash: neither records, markers nor erased
  std::string damageText;
};
// Decodes a whole log image as --convert does (the model asked for, else the one the image names;
// the mask given, else the latest in the image; the settings' decoder options). Frees the
// image's memory. 0 when decoded, else an exit status (2: an unknown or unconvertible model) with
// the reason in `error`.
// `holes`: flash ranges that could not be read (nothing is read from them).
int DecodeImage(std::string& image, const Settings& settings, const std::string& modelKey,
                int32_t maskOverride, DecodedImage& out, std::string& error,
                std::span<const ByteRange> holes = {});
// Reads and decodes a raw log file with the settings file of `settingsArgs` (or the default
// one); false with the reason when it cannot be read, is no MTK log or holds no valid record.
bool ReadRawLogFile(const std::string& path, const std::vector<std::string>& settingsArgs,
                    DecodedImage& out, std::string& error);

// --- Pure steps, exposed for their rules ---

// The largest image or ".holes" list taken: the largest flash and a margin.
inline constexpr uint64_t kConvertInputLimit = (uint64_t{16} << 20) + 0x10000;

// The ranges of a ".holes" list, joined: one "0xFIRST-0xLAST" a line (hexadecimal, both ends
// included, as a download writes them; CR LF line ends and empty lines are taken). False, with
// the reason in `why` (the line in question printable), for any other line or a range that does
// not lie inside an image of `imageBytes`.
bool ParseHolesList(std::string_view text, uint64_t imageBytes, std::vector<FlashRange>& ranges,
                    std::string& why);
// `text` with every control character (line ends included, DEL, and the C1 controls of UTF-8)
// shown as \xNN, so that text taken from a file or a name cannot drive the terminal.
std::string Printable(std::string_view text);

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
