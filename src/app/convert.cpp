/*
 * Converts a raw logger flash image, optionally with a ".holes" list of unread byte ranges beside
 * it, into CSV, NMEA, GPX, KML, KMZ or PNG output. RunConvert parses the words, reads the image
 * and the holes list and checks that some 64 KiB sector opens with a log header. It then loads the
 * settings and calls DecodeImage, which picks the model (asked for, found in the image, or the
 * default) and the record mask (given, or the latest written in the image) and feeds the decoder.
 * The PNG goes through a renderer installed with SetPngRenderer; files go through the split stage
 * and are written under the first free name.
 */
#include "app/convert.h"

#include <climits>
#include <cmath>
#include <iostream>

#include "app/command_line.h"
#include "app/gps_models.h"
#include "app/ini_file.h"
#include "app/settings.h"
#include "common/settings_values.h"
#include "download/log_cache.h"
#include "export/csv_writer.h"
#include "export/export_options.h"
#include "export/gpx_writer.h"
#include "export/log_decoder.h"
#include "export/log_saver.h"
#include "export/nmea_writer.h"
#include "export/output_kinds.h"
#include "export/save_plan.h"
#include "platform/clock.h"
#include "platform/form.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

constexpr const char* kConvertUsage =
    "Usage: quarnel --convert FILE.bin [--model KEY] [--mask HEX] [--csv] [--nmea] [--gpx]\n"
    "                         [--kml] [--kmz] [--out DIR] [export options] [SETTINGS.ini]\n"
    "                         [--png OUT.png [--size WxH] [--profiles] [--legend]\n"
    "                          [--tiles DIR|FILE.mbtiles|URL] [--tile-attribution TEXT]]\n";
// Each sector opens with a header of this many bytes; records are searched only after it.
constexpr size_t kHeaderBytes = 0x200;
constexpr uint8_t kMarkerLead = 0xAA;
constexpr uint8_t kMarkerTail = 0xBB;
constexpr uint8_t kMarkerMask = 2;
constexpr uint16_t kNeverWrittenCount = 0xFFFF;
constexpr uint32_t kNeverWrittenMask = 0xFFFFFFFF;
constexpr unsigned kLogFileMode = 0644;
constexpr int kFreeNameTries = 999;  // NAME-2 .. NAME-999

// Casting through uint8_t keeps bytes above 0x7F from turning into negative values.
uint8_t Byte(std::string_view b, size_t i) {
  return static_cast<uint8_t>(b[i]);
}

// Reads a little-endian 32-bit value, so bytes 01 02 03 04 give 0x04030201. The top byte is
// widened before the 24-bit shift so the shift cannot overflow a signed int.
uint32_t U32(std::string_view b, size_t i) {
  return Byte(b, i) | (Byte(b, i + 1) << 8) | (Byte(b, i + 2) << 16) |
         (static_cast<uint32_t>(Byte(b, i + 3)) << 24);
}

// A header ends with '*' at 0x1FA and 0xBB in bytes 0x1FC..0x1FF. A sector whose header would run
// past the end of the image has none.
bool HasSectorHeader(std::string_view image, size_t sector) {
  if (sector + kHeaderBytes > image.size()) return false;
  if (image[sector + 0x1FA] != '*') return false;
  for (size_t i = 0x1FC; i < kHeaderBytes; ++i)
    if (Byte(image, sector + i) != kMarkerTail) return false;
  return true;
}

// An erased sector has 0xFFFF as its 16-bit count at offset 0 and 0xFFFFFFFF as its mask at offset
// 2.
bool NeverWritten(std::string_view image, size_t sector) {
  const uint16_t count =
      static_cast<uint16_t>(Byte(image, sector) | (Byte(image, sector + 1) << 8));
  return count == kNeverWrittenCount && U32(image, sector + 2) == kNeverWrittenMask;
}

// "log.bin" gives ".", "/log.bin" gives "/", and "a/b/log.bin" gives "a/b"; the result is never
// empty.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The fix records the stage kept over all parts.
size_t KeptFixes(const std::vector<ExportPart>& parts) {
  size_t n = 0;
  for (const ExportPart& p : parts)
    for (const LogRecord& r : p.Records().Records())
      if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) ++n;
  return n;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The output options of the settings file, as a save reads them from the window that shows them.
ExportOptions OptionsFromSettings(const Settings& s) {
  Form none("Convert", "", Rect{}, {});
  ExportOptions o = ReadExportOptions(none, s);
  o.LatLonDecimal = DecimalsSetting(s.CsvLatLonDecimal, 4, 8, 6);
  o.NmeaLatLonDecimal = DecimalsSetting(s.NmeaLatLonDecimal, 4, 8, 6);
  o.GeoidModel = 0;
  const std::vector<std::string> items = GeoidModelItems(s);
  // The setting's name is matched against the catalogue items; an empty or unmatched name keeps
  // index 0, and with duplicates the last match wins.
  for (size_t i = 0; i < items.size(); ++i)
    if (!s.GeoidModel.empty() && items[i] == s.GeoidModel) o.GeoidModel = static_cast<int>(i);
  return o;
}

struct Request {
  std::string image;
  std::string modelKey;
  std::string maskText;
  std::string outDir;
  bool csv = false, nmea = false, gpx = false;
  ExportChoices exports;
  std::vector<std::string> settingsArgs;
  PngRequest png;  // png.path empty: no picture
};

// This is a function-local static that is empty until SetPngRenderer fills it; RunConvert tests it
// before calling it.
PngRenderer& InstalledPngRenderer() {
  static PngRenderer renderer;
  return renderer;
}

// Parses the words; false (after a message) on a usage error.
bool ParseRequest(const std::vector<std::string>& args, Request& r) {
  // Export options are tried first on every word, so their names win over the checks below.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // On success, value advances i past the value, so the loop does not read the value again as a
    // word.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        std::cerr << "quarnel: " << Printable(a) << " needs a value\n";
        return false;
      }
      into = args[++i];
      return true;
    };
    std::string error;
    const int taken = ParseExportOption(args, i, r.exports, error);
    if (taken < 0) {
      std::cerr << "quarnel: " << error << "\n";
      return false;
    }
    if (taken > 0) continue;
    if (a == "--model") {
      if (!value(r.modelKey)) return false;
    } else if (a == "--mask") {
      if (!value(r.maskText)) return false;
    } else if (a == "--out") {
      if (!value(r.outDir)) return false;
      if (r.outDir.empty()) {
        std::cerr << "quarnel: --out needs a folder name\n";
        return false;
      }
    } else if (a == "--png") {
      if (!value(r.png.path)) return false;
    } else if (a == "--size") {
      std::string size;
      if (!value(size)) return false;
      if (!ParsePngSize(size, r.png.width, r.png.height)) {
        std::cerr << "quarnel: --size needs WIDTHxHEIGHT (16 to 8192 pixels each)\n";
        return false;
      }
    } else if (a == "--profiles") {
      r.png.profiles = true;
    } else if (a == "--legend") {
      r.png.legend = true;
    } else if (a == "--tiles") {
      if (!value(r.png.tiles)) return false;
    } else if (a == "--tile-attribution") {
      if (!value(r.png.tileAttribution)) return false;
    } else if (a == "--csv") {
      r.csv = true;
    } else if (a == "--nmea") {
      r.nmea = true;
    } else if (a == "--gpx") {
      r.gpx = true;
    } else if (EndsWith(a, ".ini")) {
      r.settingsArgs.push_back(a);
    } else if (!a.empty() && a[0] != '-' && r.image.empty()) {
      r.image = a;
    } else {
      std::cerr << "quarnel: unknown convert option " << Printable(a) << "\n";
      return false;
    }
  }
  if (r.image.empty()) {
    std::cerr << "quarnel: --convert needs the image file\n";
    return false;
  }
  // --profiles, --legend and --tiles without --png are a usage error.
  if (r.png.path.empty() && (r.png.profiles || r.png.legend || !r.png.tiles.empty())) {
    std::cerr << "quarnel: --profiles, --legend and --tiles go with --png\n";
    return false;
  }
  return true;
}

// The settings file's values, read without changing the file.
Settings LoadSettingsValues(const std::vector<std::string>& settingsArgs) {
  Settings s;
  SettingsEnvironment env;
  env.programDir = ProgramDir();
  std::string path;
  // If the settings path cannot be resolved, a message is printed and default values are returned.
  try {
    path = ResolveSettingsPath(DefaultSettingsLocation(settingsArgs));
  } catch (const std::exception& e) {
    std::cerr << "quarnel: " << e.what() << " (default settings used)\n";
    return s;
  }
  IniFile ini(path);
  ReadSettings(ini, s, env);
  return s;
}

}  // namespace

void SetPngRenderer(PngRenderer renderer) {
  InstalledPngRenderer() = std::move(renderer);
}

// "640x480" gives 640 and 480. Only a lowercase 'x' splits the text, and each side must be decimal
// from 16 to 8192, so "8x480" fails.
bool ParsePngSize(std::string_view text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int64_t w = 0, h = 0;
  if (!ParseInt(text.substr(0, x), w, 10) || !ParseInt(text.substr(x + 1), h, 10)) return false;
  if (w < 16 || h < 16 || w > 8192 || h > 8192) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// Control bytes below 0x20, DEL, and UTF-8 C1 controls (0xC2 followed by 0x80..0x9F) become
// "\xHH", so a tab prints as "\x09". All other bytes, other UTF-8 included, pass through
// unchanged.
std::string Printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  const auto escape = [&out](uint8_t b) {
    out += "\\x";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    const bool c1 = b == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
                    static_cast<uint8_t>(text[i + 1]) <= 0x9F;
    if (c1) {
      escape(b);
      escape(static_cast<uint8_t>(text[++i]));
    } else if (b < 0x20 || b == 0x7F) {
      escape(b);
    } else {
      out += text[i];
    }
  }
  return out;
}

// Each non-empty line must be "0xFIRST-0xLAST", inclusive, with CRLF line ends accepted.
// "0x10000-0x1FFFF" gives address 0x10000 and length 0x10000. Any bad line clears the list and
// names its line number in why, and the ranges are joined at the end.
bool ParseHolesList(std::string_view text, uint64_t imageBytes, std::vector<FlashRange>& ranges,
                    std::string& why) {
  ranges.clear();
  const auto hex = [](std::string_view t, uint64_t& v) {
    // A length of 3 to 10 allows 1 to 8 hex digits, so v always fits in 32 bits.
    if (t.size() < 3 || t.size() > 10 || t[0] != '0' || (t[1] != 'x' && t[1] != 'X')) return false;
    v = 0;
    for (const char c : t.substr(2)) {
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                           : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    return true;
  };
  size_t number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const size_t dash = line.find('-');
    uint64_t first = 0, last = 0;
    const bool range = dash != std::string_view::npos && hex(line.substr(0, dash), first) &&
                       hex(line.substr(dash + 1), last) && first <= last;
    // Keeping last below both the image size and 0xFFFFFFFF lets last - first + 1 fit the 32-bit
    // length.
    if (!range || last >= imageBytes || last >= 0xFFFFFFFFu) {
      why = "line " + std::to_string(number) + " (" + Printable(line.substr(0, 80)) +
            (range ? ") lies outside the image" : ") is not a range 0xFIRST-0xLAST");
      ranges.clear();
      return false;
    }
    ranges.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(last - first + 1)});
  }
  ranges = JoinRanges(std::move(ranges));
  return true;
}

bool LooksLikeMtkLog(std::string_view image) {
  for (size_t sector = 0; sector < image.size(); sector += kFlashSectorBytes)
    if (HasSectorHeader(image, sector)) return true;
  return false;
}

// Every occurrence of the marker text is tried: a following '5' means GR-245, and the longer
// logger text is told apart by the four characters after it. An empty result means no model was
// found, and DecodeImage then uses the default model.
std::string GuessModelKey(std::string_view image) {
  constexpr std::string_view kHolux = "HOLUXGR24";
  constexpr std::string_view kLogger241 = "HOLUXGR241LOGGER";
  for (size_t p = image.find(kHolux); p != std::string_view::npos; p = image.find(kHolux, p + 1)) {
    const std::string_view rest = image.substr(p);
    if (rest.size() > kHolux.size() && rest[kHolux.size()] == '5') return "GR-245";
    if (rest.substr(0, kLogger241.size()) == kLogger241)
      return rest.substr(kLogger241.size(), 4) == "    " ? "GR241" : "01017-00D";
  }
  return {};
}

// Each written sector starts from the mask in its header and then scans for 16-byte markers: seven
// 0xAA bytes, a type byte, four value bytes and four 0xBB bytes. A type-2 marker replaces the
// mask. The last written sector scanned decides the result, and 0 is returned when there is none.
int32_t LatestLogMask(std::string_view image) {
  uint32_t mask = 0;
  for (size_t sector = 0; sector + kHeaderBytes <= image.size(); sector += kFlashSectorBytes) {
    if (!HasSectorHeader(image, sector) || NeverWritten(image, sector)) continue;
    uint32_t m = U32(image, sector + 2);
    const size_t end = std::min(image.size(), sector + kFlashSectorBytes);
    for (size_t p = sector + kHeaderBytes; p + 16 <= end; ++p) {
      if (Byte(image, p) != kMarkerLead) continue;
      bool marker = true;
      for (size_t k = 0; k < 7 && marker; ++k) marker = Byte(image, p + k) == kMarkerLead;
      for (size_t k = 12; k < 16 && marker; ++k) marker = Byte(image, p + k) == kMarkerTail;
      if (!marker) continue;
      if (Byte(image, p + 7) == kMarkerMask) m = U32(image, p + 8);
      // Together with the loop's ++p, this moves past the whole 16-byte marker.
      p += 15;
    }
    mask = m;
  }
  return static_cast<int32_t>(mask);
}

// Returns 0 on success or 2 with error set. On success the caller's image string is emptied to
// free its memory, so it cannot be used afterwards.
int DecodeImage(std::string& image, const Settings& settings, const std::string& modelKey,
                int32_t maskOverride, DecodedImage& out, std::string& error,
                std::span<const ByteRange> holes) {
  GpsModelCatalogue catalogue;
  // With no catalogue path the catalogue stays empty, so any model key, even a guessed one, ends
  // with status 2.
  if (!settings.GpsData.empty()) catalogue.LoadCatalogue(settings.GpsData);

  // The model: the one asked for, else the one the image names, else a standard logger.
  std::string key = modelKey;
  if (key.empty()) key = GuessModelKey(image);
  GpsModel model;
  // An empty key keeps the default GpsModel.
  if (!key.empty()) {
    const std::string* row = catalogue.FindRow(key);
    if (row == nullptr) {
      error = "no model " + Printable(key) + " in the model catalogue";
      return 2;
    }
    model = ParseGpsModel(*row);
  }
  const FormatProperties props = PropertiesOfFormat(model.formatCode);
  if (props.binaryMode) {
    error = "model " + Printable(key) + " keeps its log in another form; not convertible";
    return 2;
  }
  // A nonzero override wins; otherwise the mask comes from the image.
  const int32_t mask = maskOverride != 0 ? maskOverride : LatestLogMask(image);

  // Decoding, sector by sector as a download hands the log over.
  RealClock clock;
  RecordStore& store = out.store;
  LogDecoder decoder(store);
  DecoderOptions d;
  d.logDateOffset = settings.LogDateOffset;
  d.timeVerification = settings.TimeVerification;
  d.eowFix = settings.EOWfix;
  d.formatCode = model.formatCode;
  d.holuxDecoding = props.holuxLayout;
  d.recordCount = INT32_MAX;
  d.loggerFormat = static_cast<uint32_t>(mask);
  // A fixed format is set only when the mask was given on the command line.
  if (maskOverride != 0) d.fixedFormat = static_cast<uint32_t>(maskOverride);
  decoder.StartDownload(d, clock.NowUtc());
  decoder.ReserveFor(image.size(), static_cast<uint32_t>(mask));
  decoder.DecodeImage(AsLogBytes(image), holes);
  decoder.FinishDownload();
  image.clear();
  image.shrink_to_fit();

  out.modelKey = key;
  out.model = model;
  out.mask = mask;
  out.records = decoder.DecodedRecords();
  out.weekRollover = decoder.WeekRolloverCorrected();
  out.shortfalls = decoder.Shortfalls();
  out.columnsMask = static_cast<int32_t>(decoder.ColumnsMask());
  out.damage = decoder.Damage();
  out.damageText = decoder.DamageText();
  return 0;
}

// Does the same checks as RunConvert, without a holes list or a model or mask override; zero
// decoded records count as failure.
bool ReadRawLogFile(const std::string& path, const std::vector<std::string>& settingsArgs,
                    DecodedImage& out, std::string& error) {
  std::string image;
  if (!ReadFileBytes(path, image)) {
    error = "cannot read " + path;
    return false;
  }
  if (!LooksLikeMtkLog(image)) {
    error = path + " is not an MTK logger log (no 64 KiB sector opens with a log header)";
    return false;
  }
  if (DecodeImage(image, LoadSettingsValues(settingsArgs), {}, 0, out, error) != 0) return false;
  if (out.records <= 0) {
    error = "no valid data in " + path;
    return false;
  }
  return true;
}

// Exit status: 0 when done, 1 on read, data or write failures, 2 on usage errors, an unknown
// model, or a missing PNG renderer.
int RunConvert(const std::vector<std::string>& args) {
  Request req;
  if (!ParseRequest(args, req)) {
    std::cerr << kConvertUsage;
    return 2;
  }
  int32_t maskOverride = 0;
  if (!req.maskText.empty()) {
    int64_t v = 0;
    // Zero is refused because DecodeImage takes a zero override to mean that the mask is read from
    // the image.
    if (!ParseInt(req.maskText, v, 16) || v <= 0 || v > 0xFFFFFFFFLL) {
      std::cerr << "quarnel: --mask needs a hexadecimal record-content mask\n";
      return 2;
    }
    // Going through uint32_t keeps all 32 bits, so 0xFFFFFFFF becomes -1 here.
    maskOverride = static_cast<int32_t>(static_cast<uint32_t>(v));
  }

  std::string image;
  if (std::string why; !ReadInputFile(req.image, kConvertInputLimit, image, why)) {
    std::cerr << "quarnel: cannot read " << Printable(req.image) << ": " << why << "\n";
    return 1;
  }
  // A download that could not read everything lists the ranges it left beside the image; their
  // bytes are not log data, and the files made from the image are named as incomplete.
  std::vector<FlashRange> holes;
  {
    // A missing list is not an error; any other read failure or a bad line stops the run.
    const std::string holesFile = req.image + ".holes";
    std::string text, why;
    bool missing = false;
    if (!ReadInputFile(holesFile, kConvertInputLimit, text, why, &missing)) {
      if (!missing) {
        std::cerr << "quarnel: cannot read the list of unread ranges " << Printable(holesFile)
                  << ": " << why << "\n";
        return 1;
      }
    } else if (!ParseHolesList(text, image.size(), holes, why)) {
      std::cerr << "quarnel: " << Printable(holesFile) << " is not a list of unread ranges: " << why
                << "\n";
      return 1;
    }
  }
  if (!holes.empty())
    std::cout << "The image has ranges that could not be read: " << RangesText(holes, ", ") << "\n";
  std::vector<ByteRange> holeRanges;
  // Only the address and length are copied, from FlashRange into the decoder's ByteRange.
  for (const FlashRange& h : holes) holeRanges.push_back({h.address, h.length});
  if (!LooksLikeMtkLog(image)) {
    std::cerr << "quarnel: " << Printable(req.image)
              << " is not an MTK logger log (no 64 KiB sector opens with a log header)\n";
    return 1;
  }

  const Settings settings = LoadSettingsValues(req.settingsArgs);
  DecodedImage decoded;
  std::string why;
  if (const int status =
          DecodeImage(image, settings, req.modelKey, maskOverride, decoded, why, holeRanges);
      status != 0) {
    std::cerr << "quarnel: " << why << "\n";
    return status;
  }
  const RecordStore& store = decoded.store;
  RealClock clock;
  const std::string& key = decoded.modelKey;
  const GpsModel& model = decoded.model;
  const int32_t mask = decoded.mask;
  std::cout << "Model: "
            << (key.empty() ? "standard MTK logger" : Printable(key + " (" + model.name + ")"))
            << ", record mask " << FormatInt("%08X", static_cast<uint32_t>(mask)) << ", "
            << decoded.records << " records\n";
  for (const SectorShortfall& s : decoded.shortfalls) std::cout << ShortfallText(s) << "\n";
  // Holes or damaged flash: the result is incomplete and is named so.
  const bool incomplete = !holes.empty() || !decoded.damage.empty();
  if (!decoded.damage.empty())
    std::cout << "Damaged flash (neither records nor erased): " << decoded.damageText << "\n";
  // Shortfalls and damage are printed before this check, so they are shown even when nothing could
  // be decoded.
  if (decoded.records <= 0) {
    std::cerr << "quarnel: no valid data in " << Printable(req.image) << "\n";
    return 1;
  }
  if (decoded.weekRollover) std::cout << "Times moved forward by 1024 weeks.\n";

  if (!req.png.path.empty()) {
    std::string error;
    // An empty renderer means no window part was installed.
    if (!InstalledPngRenderer()) {
      std::cerr << "quarnel: --png needs the program built with its window (Qt 6)\n";
      return 2;
    }
    if (!InstalledPngRenderer()(store, req.png, error)) {
      std::cerr << "quarnel: cannot write " << req.png.path << ": " << error << "\n";
      return 1;
    }
    std::cout << "Written: " << req.png.path << "\n";
    // A picture alone unless files were asked for as well.
    if (!req.csv && !req.nmea && !req.gpx && !req.exports.kml && !req.exports.kmz) return 0;
  }

  ExportOptions options = OptionsFromSettings(settings);
  // The kinds asked for on the command line, else those of the settings file; never the raw
  // image, which is what is being converted.
  if (req.csv || req.nmea || req.gpx || req.exports.kml || req.exports.kmz) {
    // Kinds named on the command line replace the settings' kinds. KML and KMZ are cleared here
    // because ApplyExportChoices adds them back from --kml and --kmz.
    options.WriteCsv = req.csv;
    options.WriteNmea = req.nmea;
    options.WriteGpx = req.gpx;
    options.WriteKml = false;
    options.WriteKmz = false;
  }
  if (std::string error; !ApplyExportChoices(req.exports, options, clock, error)) {
    std::cerr << "quarnel: " << error << "\n" << kConvertUsage;
    return 2;
  }
  // This runs after ApplyExportChoices and is never undone, so the raw image is never written.
  options.WriteRaw = false;
  if (options.GeoidModel != 0) {
    std::cout << "Note: the geoid grid is not loaded when converting; the fixed geoid height is "
                 "used.\n";
    options.GeoidModel = 0;
  }

  // The filter-and-split stage, then the name a download gives: the first record's time by the
  // [FileName] pattern.
  const std::vector<ExportPart> parts = SplitForSave(store, options, false);
  const double t = NameTime(parts, options, settings.UTC_Time, clock.LocalOffsetDays());
  if (options.Split.Any())
    std::cout << "Kept " << KeptFixes(parts) << " records in " << parts.size() << " file"
              << (parts.size() == 1 ? "" : "s") << " per kind.\n";
  // Without --out, files go next to the image. --out cannot be empty and FolderOf never returns an
  // empty string, so folder.back() below is valid.
  std::string folder = req.outDir.empty() ? FolderOf(req.image) : req.outDir;
  if (std::string reason; !MakeDirs(folder, &reason)) {
    std::cerr << "quarnel: cannot create the folder " << Printable(folder) << ": " << reason
              << "\n";
    return 1;
  }
  if (folder.back() != '/') folder += '/';
  const std::string name =
      FileNameFromTime(t, settings.Time_format) + (incomplete ? kIncompleteSuffix : "");
  // Nothing on disk is replaced: the first name under which no chosen kind's file exists.
  const auto taken = [&](const std::string& candidate) {
    // Only the chosen kinds are checked, so a file of a kind not being written does not block a
    // name.
    for (const OutputKindRow& kind : OutputKinds())
      if (options.*kind.chosen && PathTaken(folder + candidate + kind.extension)) return true;
    return false;
  };
  std::string free = name;
  // Tries NAME, then NAME-2 up to NAME-999, and gives up when NAME-999 is also taken.
  for (int n = 2; taken(free); ++n) {
    if (n > kFreeNameTries) {
      std::cerr << "quarnel: no free file name in " << Printable(folder) << " (" << Printable(name)
                << " to " << Printable(free) << " are taken)\n";
      return 1;
    }
    free = name + "-" + std::to_string(n);
  }
  if (free != name)
    std::cout << "Files named " << Printable(name) << " exist already; writing " << Printable(free)
              << " instead.\n";
  const std::string base = folder + free;

  OutputInput in{store, options};
  in.model.name = model.name;
  in.model.formatCode = model.formatCode;
  // The four auxiliary columns are labelled Aux1 to Aux4, each with the same number format.
  for (int i = 0; i < 4; ++i)
    in.model.aux[static_cast<size_t>(i)] = {"Aux" + std::to_string(i + 1), "%1.0F"};
  in.mask = decoded.columnsMask;
  in.heightsAboveMsl = model.mslAltitude;
  // The track name is the pattern-derived name, without any "-N" that was added to avoid existing
  // files.
  in.trackName = name;
  bool ok = true, any = false;
  // The lambda always returns true, so the other files are still written after one fails; ok
  // records the failure for the exit status.
  const auto write = [&](const SaveFile& file, const MakeBytes& make) {
    any = true;
    std::string error;
    if (WriteMadeFile(file.path, kLogFileMode, false, make, &error)) {
      std::cout << "Written: " << Printable(file.path) << "\n";
    } else if (!error.empty()) {  // else the writer gave up, which the caller reports
      std::cerr << "quarnel: cannot write " << Printable(file.path) << ": " << error << "\n";
      ok = false;
    }
    return true;
  };
  std::string failure, failedPath;
  if (!WriteSaveFiles(parts, PlanFiles(parts, options, base, false), in, write, failure,
                      failedPath)) {
    std::cerr << "quarnel: cannot make " << failedPath << ": " << failure << "\n";
    return 1;
  }
  // This is checked after the writer has run, which had no parts to write.
  if (parts.empty()) {
    std::cout << "No record passed the filter; nothing written.\n";
    return 1;
  }
  if (!any)
    std::cout << "No output kind chosen (--csv, --nmea, --gpx, --kml, --kmz or the settings "
                 "file).\n";
  // When no kind was chosen, nothing was written, yet the run still ends with status 0.
  return ok ? 0 : 1;
}

}  // namespace quarnel
