/*
 * Reads and writes the program's settings file through one table, kKeys, whose rows each bind a
 * section and key to a Settings member, with a default text, a read rule and, for many rows, a
 * control of a window. ReadSettings reads every row, runs the migrations for a stored tag older
 * than the current one, drops the older key names and derives the geoid folder and EPO paths.
 * WriteSettings writes the rows back in table order. SettingsStore wraps both for the running
 * engine: LoadSettings resets the values, reads the file, resolves an older "COMn" port text and
 * pushes everything to the windows; SaveSettings pulls the controls back and writes either every
 * row or, after KeepChangesOnly, only the keys that changed since then. ResolveSettingsPath and
 * MovedIfNotWritable decide where the file lives.
 */
#include "app/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/engine.h"
#include "device/services.h"
#include "platform/dialogs.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {

namespace {

// Stored as MainTop or MainLeft, it means "not placed": PlaceWindow then centres the window. It
// matches the text "2147483647" of those rows' defaults.
constexpr int32_t kNotPlaced = 2147483647;
// Every tag is this prefix followed by "major.minor" with a two-digit minor (VersionTag). IsOlder
// compares whole tags as strings.
constexpr const char* kTagPrefix = "Quarnel Ver";

// Section names of the settings file.
constexpr const char* kOption = "Option";
constexpr const char* kFileName = "FileName";
constexpr const char* kEgm25 = "EGM2008_25";
constexpr const char* kEgm10 = "EGM2008_10";
constexpr const char* kGsi = "GSI";
constexpr const char* kCustomGeoid = "Custom Geoid";
constexpr const char* kFlashId = "FlashID";
constexpr const char* kFont = "Font";
constexpr const char* kMonitor = "Monitor";
constexpr const char* kCsv = "CSVoption";
constexpr const char* kNmea = "NMEAoption";
constexpr const char* kProxy = "PROXY";
constexpr const char* kFtp = "AGPS_iB";
constexpr const char* kSource = "AGPS_Source";
// This section is not in kKeys: ReadSettings reads it whole into s.GpsData and WriteSettings
// writes it back key by key.
constexpr const char* kGpsData = "GPS_Data";
constexpr const char* kExport = "Export";

// Uses only ASCII letters, not the locale. It serves the extension tests and the date format.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Uses ASCII letters only. It serves the flash-id lists.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Strips blanks and tabs only; other whitespace stays.
std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The search resumes after the inserted text, so a `to` containing `from` cannot loop. A match
// that an erase creates before that point is missed. For example, replacing " ," by "," in "x  ,y"
// gives "x ,y", which is why NormaliseFlashIds repeats the pass.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The folder part of a path, with its trailing separator ("" when there is none).
std::string FolderOf(std::string_view path) {
  // Both separators count, so Windows-style and POSIX paths both split.
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// With no separator the whole path is the file name.
std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The comparison is plain string order. For example, "Quarnel Ver3.05" < "Quarnel Ver3.22" holds,
// so a file tagged 3.05 runs the 3.22 migration.
bool IsOlder(const std::string& storedTag, const char* version) {
  return storedTag < std::string(kTagPrefix) + version;
}

// The test is a substring search. A comma always goes before the id, so an empty list becomes
// ",id"; the 1.28 migration strips that leading comma.
void AppendUnlessPresent(std::string& list, std::string_view id) {
  if (list.find(id) == std::string::npos) {
    list += ',';
    list += id;
  }
}

// MulDiv of the window framework: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  // A zero divisor returns `a` unchanged instead of dividing.
  if (c == 0) return a;
  const int64_t p = static_cast<int64_t>(a) * b;
  // The sign test asks whether the quotient is non-negative: half the divisor is then added,
  // otherwise subtracted, so truncating division rounds half away from zero. For example,
  // MulDiv(10, 96, 128) gives (960 + 64) / 128 = 8.
  const int64_t half = (c > 0 ? c : -c) / 2;
  return static_cast<int>(((p >= 0) == (c > 0) ? p + half : p - half) / c);
}

// The six buttons of the top row, which show a slightly larger font of their own.
constexpr const char* kTopRow[] = {"ButtonConect",  "ButtonDL",   "ButtonLogSet",
                                   "ButtonNMEAset", "ButtonAGPS", "ButtonExit"};

// The value a row binds: a member of Settings (also one of a geoid grid's).
#define QUARNEL_FIELD(member) \
  [](Settings & s) -> auto& { \
    return s.member;          \
  }

// Shorthand for the rows bound to a control of the main window.
constexpr BoundWindow kMain = BoundWindow::Main;

// The rows of a geoid grid's section ([EGM2008_25], [EGM2008_10], [GSI]).
#define QUARNEL_GRID(section, grid, vTitle, vFname, fnameRule, vNrows, vNcols, vGlamn, vGlomn, \
                     vDgla, vDglo, vNlat, vNlon, vPrePad, fnameNote)                           \
  {section, "title", QUARNEL_FIELD(grid.title), vTitle},                                       \
      {section,  "fname",   QUARNEL_FIELD(grid.fname),                                         \
       vFname,   fnameRule, BoundWindow::None,                                                 \
       nullptr,  nullptr,   nullptr,                                                           \
       fnameNote},                                                                             \
      {section, "nrows", QUARNEL_FIELD(grid.nrows), vNrows},                                   \
      {section, "ncols", QUARNEL_FIELD(grid.ncols), vNcols},                                   \
      {section, "glamn", QUARNEL_FIELD(grid.glamn), vGlamn},                                   \
      {section, "glomn", QUARNEL_FIELD(grid.glomn), vGlomn},                                   \
      {section, "dgla", QUARNEL_FIELD(grid.dgla), vDgla},                                      \
      {section, "dglo", QUARNEL_FIELD(grid.dglo), vDglo},                                      \
      {section, "nlat", QUARNEL_FIELD(grid.nlat), vNlat},                                      \
      {section, "nlon", QUARNEL_FIELD(grid.nlon), vNlon}, {                                    \
    section, "PrePad", QUARNEL_FIELD(grid.PrePad), vPrePad                                     \
  }

// clang-format off
// Section, key, value, default, read rule, bound window and control, Japanese default, older
// key, note. A save writes the rows in this order; a new key is one row here (and its member in
// Settings, whose initial value must be the row's default).
const SettingsKey kKeys[] = {
    {kOption, "Version", QUARNEL_FIELD(Version), "$VERSION", KeyRule::Version, BoundWindow::None,
     nullptr, nullptr, nullptr, "the migrations run for a stored tag older than the current one"},
    {kOption, "ComPort", QUARNEL_FIELD(ComPort), "COM1", KeyRule::Plain, kMain, "ComboBoxPort",
     nullptr, nullptr, "an older \"COMn\" becomes the listed port's name at load"},
    {kOption, "ComBaud", QUARNEL_FIELD(ComBaud), "115200", KeyRule::Plain, kMain, "ComboBoxBaud"},
    {kOption, "SaveFolder", QUARNEL_FIELD(SaveFolder), "$DOCUMENTS"},
    {kOption, "KARTOVEX", QUARNEL_FIELD(KARTOVEX), "$PROGRAMKARTOVEX.EXE"},
    {kOption, "KARTOVEXop", QUARNEL_FIELD(KARTOVEXop), "", KeyRule::Plain, BoundWindow::None,
     nullptr, nullptr, nullptr, "\"/Q\" removed at every load; before Ver3.22 it set KARTOVEXquit"},
    {kOption, "KARTOVEXauto", QUARNEL_FIELD(KARTOVEXauto), "0", KeyRule::Plain, kMain,
     "CheckBoxKARTOVEX"},
    {kOption, "KARTOVEXquit", QUARNEL_FIELD(KARTOVEXquit), "1", KeyRule::Plain, kMain,
     "CheckBoxQuit"},
    {kOption, "StayScan", QUARNEL_FIELD(StayScan), "0", KeyRule::Plain, BoundWindow::PortScan,
     "CheckBoxAllChk"},
    {kOption, "MaxSNR", QUARNEL_FIELD(MaxSNR), "70"},
    {kOption, "EPO_Save", QUARNEL_FIELD(EPO_Save), "0", KeyRule::Plain, kMain, "CheckBoxSaveEPO"},
    {kOption, "HTTP_EPO_Save", QUARNEL_FIELD(HTTP_EPO_Save), "0", KeyRule::Plain, kMain,
     "CheckBoxSaveHTTPepo"},
    {kOption, "ToCSV", QUARNEL_FIELD(ToCSV), "1", KeyRule::Plain, kMain, "CheckBoxCSVO"},
    {kOption, "ToNMEA", QUARNEL_FIELD(ToNMEA), "0", KeyRule::Plain, kMain, "CheckBoxNMEAO"},
    {kOption, "MemoMaxLine", QUARNEL_FIELD(MemoMaxLine), "200", KeyRule::MemoLines},
    {kOption, "SearchWait", QUARNEL_FIELD(SearchWait), "2.0"},
    {kOption, "LogDateOffset", QUARNEL_FIELD(LogDateOffset), "25569", KeyRule::Plain,
     BoundWindow::None, nullptr, nullptr, nullptr, "LogDateOffset2 deleted before Ver3.13"},
    {kOption, "TimeVerification", QUARNEL_FIELD(TimeVerification), "1"},
    {kOption, "EOWfix", QUARNEL_FIELD(EOWfix), "1"},
    {kOption, "RTCfix", QUARNEL_FIELD(RTCfix), "1"},
    {kOption, "SelByUTC", QUARNEL_FIELD(SelByUTC), "0", KeyRule::Plain, BoundWindow::TrackSel,
     "CheckBoxByUTC"},
    {kOption, "SkipOneTrack", QUARNEL_FIELD(SkipOneTrack), "0"},
    {kOption, "MaxBaud", QUARNEL_FIELD(MaxBaud), "115200"},
    {kOption, "BlocksSize", QUARNEL_FIELD(BlocksSize), "6", KeyRule::Plain, kMain,
     "ComboBoxBlocks"},
    {kOption, "ToGPX", QUARNEL_FIELD(ToGPX), "0", KeyRule::Plain, kMain, "CheckBoxGPXO"},
    {kOption, "SaveRawLog", QUARNEL_FIELD(SaveRawLog), "1", KeyRule::Plain, kMain,
     "CheckBoxRawLog"},
    {kOption, "FullRead", QUARNEL_FIELD(FullRead), "0", KeyRule::Plain, kMain,
     "CheckBoxFullRead"},
    {kOption, "FastDownload", QUARNEL_FIELD(FastDownload), "0", KeyRule::Plain, kMain,
     "CheckBoxFast"},

    {kFileName, "UTC_Time", QUARNEL_FIELD(UTC_Time), "0"},
    {kFileName, "Time_format", QUARNEL_FIELD(Time_format), kDefaultTimeFormat, KeyRule::Plain,
     BoundWindow::None, nullptr, nullptr, nullptr, "Time_fortmat deleted before Ver1.30"},

    {kFlashId, "1MB", QUARNEL_FIELD(FlashId1MB), "", KeyRule::FlashIds},
    {kFlashId, "2MB", QUARNEL_FIELD(FlashId2MB), "C22015C2,1C20151C", KeyRule::FlashIds,
     BoundWindow::None, nullptr, nullptr, nullptr, "1C30151C becomes 1C20151C before Ver3.05"},
    {kFlashId, "4MB", QUARNEL_FIELD(FlashId4MB), "1C20161C,1C31161C,C22016C2,1C30161C",
     KeyRule::FlashIds, BoundWindow::None, nullptr, nullptr, nullptr,
     "identifiers added before Ver1.18, Ver1.20 and Ver1.35"},
    {kFlashId, "8MB", QUARNEL_FIELD(FlashId8MB), "1C20171C,C22017C2", KeyRule::FlashIds,
     BoundWindow::None, nullptr, nullptr, nullptr, "identifiers added before Ver1.28"},
    {kFlashId, "16MB", QUARNEL_FIELD(FlashId16MB), "", KeyRule::FlashIds},

    {kFont, "Char_set", QUARNEL_FIELD(Char_set), "0", KeyRule::Charset, BoundWindow::None, nullptr,
     "128", "Charset"},
    {kFont, "Font_Name", QUARNEL_FIELD(Font_Name), "Tahoma", KeyRule::Font, BoundWindow::None,
     nullptr, nullptr, "FontName", "Deg_Char deleted before Ver3.00"},
    {kFont, "Font_Size", QUARNEL_FIELD(Font_Size), "8", KeyRule::Font, BoundWindow::None, nullptr,
     nullptr, "FontSize"},

    {kMonitor, "NMEA", QUARNEL_FIELD(MonitorNMEA), "1", KeyRule::Plain, kMain, "CheckBoxNMEA"},
    {kMonitor, "MTK", QUARNEL_FIELD(MonitorMTK), "0", KeyRule::Plain, kMain, "CheckBoxMTK"},
    {kMonitor, "Log", QUARNEL_FIELD(MonitorLog), "0", KeyRule::Plain, kMain, "CheckBoxLogData"},
    {kMonitor, "Cmd", QUARNEL_FIELD(MonitorCmd), "0", KeyRule::Plain, kMain, "CheckBoxCommand"},

    {kCsv, "NSEW", QUARNEL_FIELD(NSEW), "0", KeyRule::Plain, kMain, "CheckBoxNSEW"},
    {kCsv, "Units", QUARNEL_FIELD(Units), "0", KeyRule::Plain, kMain, "CheckBoxUnits"},
    {kCsv, "Valid", QUARNEL_FIELD(Valid), "0", KeyRule::Plain, kMain, "CheckBoxValidByValue"},
    {kCsv, "Separator", QUARNEL_FIELD(Separator), "0", KeyRule::Plain, kMain, "CheckBoxSeparator"},
    {kCsv, "Index", QUARNEL_FIELD(Index), "1", KeyRule::Plain, kMain, "CheckBoxIndex"},
    {kCsv, "DateInTime", QUARNEL_FIELD(DateInTime), "1", KeyRule::Plain, kMain,
     "CheckBoxDate_Time"},
    {kCsv, "LatLonDecimal", QUARNEL_FIELD(CsvLatLonDecimal), "7", KeyRule::Plain, kMain,
     "ComboBoxCSV"},
    {kCsv, "AltitudeDecimal", QUARNEL_FIELD(CsvAltitudeDecimal), "3"},
    {kCsv, "SpeedDecimal", QUARNEL_FIELD(CsvSpeedDecimal), "3"},
    {kCsv, "WithGPSname", QUARNEL_FIELD(WithGPSname), "1"},
    {kCsv, "SepUsedView", QUARNEL_FIELD(SepUsedView), "0", KeyRule::Plain, kMain,
     "CheckBoxSepUsed"},
    {kCsv, "TrackNum", QUARNEL_FIELD(TrackNum), "1", KeyRule::Plain, kMain, "CheckBoxTrackNum"},

    {kNmea, "GeoidModel", QUARNEL_FIELD(GeoidModel), "", KeyRule::Plain, kMain, "ComboBoxGeoid"},
    {kNmea, "Geoid", QUARNEL_FIELD(Geoid), "", KeyRule::Plain, kMain, "EditGeoid"},
    {kNmea, "WPL_Prefix", QUARNEL_FIELD(WPL_Prefix), "KARTOVEX_"},
    {kNmea, "LatLonDecimal", QUARNEL_FIELD(NmeaLatLonDecimal), "6", KeyRule::Plain, kMain,
     "ComboBoxNMEA"},
    {kNmea, "AltitudeDecimal", QUARNEL_FIELD(NmeaAltitudeDecimal), "3", KeyRule::Plain, kMain,
     "ComboBoxAlt"},
    {kNmea, "SpeedDecimal", QUARNEL_FIELD(NmeaSpeedDecimal), "3"},
    {kNmea, "DataPath", QUARNEL_FIELD(DataPath), "", KeyRule::Folder, BoundWindow::None, nullptr,
     nullptr, nullptr, "the geoid data folder is DataPath, or the program's folder when empty"},

    {kSource, "FTP", QUARNEL_FIELD(SourceFTP), "1", KeyRule::Plain, kMain, "RadioButtonFTP"},
    {kSource, "HTTP", QUARNEL_FIELD(SourceHTTP), "0", KeyRule::Plain, kMain, "RadioButtonHTTP",
     nullptr, nullptr, "neither FTP nor HTTP: RadioButtonFile"},
    {kSource, "HTTP_URL", QUARNEL_FIELD(HTTP_URL), "", KeyRule::Plain, kMain, "LabeledEditHTTP"},
    {kSource, "FilePath", QUARNEL_FIELD(FilePath), "", KeyRule::Plain, kMain,
     "LabeledEditAGPSSouce", nullptr, nullptr,
     "empty: the documents folder and [AGPS_iB] FileName (else MTK8d.EPO)"},
    {kSource, "FilterIdx", QUARNEL_FIELD(FilterIdx), "1"},

    {kProxy, "ProxyHost", QUARNEL_FIELD(ProxyHost), "", KeyRule::Plain, kMain,
     "LabeledEditPROXYhost"},
    {kProxy, "ProxyPort", QUARNEL_FIELD(ProxyPort), "21", KeyRule::Plain, kMain,
     "LabeledEditPROXYport"},
    {kProxy, "UserName", QUARNEL_FIELD(ProxyUserName), "", KeyRule::Plain, kMain,
     "LabeledEditPROXYuser"},
    {kProxy, "Password", QUARNEL_FIELD(ProxyPassword), "", KeyRule::Plain, kMain,
     "LabeledEditPROXYpass"},
    {kProxy, "ProxyType", QUARNEL_FIELD(ProxyType), "UserSite", KeyRule::Plain, kMain,
     "ComboBoxPROXYtype"},
    {kProxy, "UseProxy", QUARNEL_FIELD(UseProxy), "0", KeyRule::Plain, kMain, "CheckBoxUseProxy"},
    {kProxy, "AutoSet", QUARNEL_FIELD(AutoSet), "1", KeyRule::Plain, kMain, "CheckBoxProxyAuto"},

    {kFtp, "FTPHost", QUARNEL_FIELD(FTPHost), "", KeyRule::Plain, kMain, "LabeledEditFTPhost"},
    {kFtp, "FTPPort", QUARNEL_FIELD(FTPPort), "21", KeyRule::Plain, kMain, "LabeledEditFTPport"},
    {kFtp, "UserName", QUARNEL_FIELD(FTPUserName), "", KeyRule::Plain, kMain,
     "LabeledEditFTPuser"},
    {kFtp, "Password", QUARNEL_FIELD(FTPPassword), "", KeyRule::Plain, kMain,
     "LabeledEditFTPpass"},
    {kFtp, "FileName", QUARNEL_FIELD(FTPFileName), "MTK14.EPO", KeyRule::Plain, kMain,
     "LabeledEditFilename"},

    QUARNEL_GRID(kEgm25, Egm2008_25, "EGM2008 2.5'x2.5'",
                 "Und_min2.5x2.5_egm2008_isw=82_WGS84_TideFree_SE", KeyRule::DefaultWhenEmpty,
                 "4321", "8642", "-90", "0", "0.041666666666666664", "0.041666666666666664",
                 "4321", "8640", "1", ""),
    QUARNEL_GRID(kEgm10, Egm2008_10, "EGM2008 1'x1'",
                 "Und_min1x1_egm2008_isw=82_WGS84_TideFree_SE", KeyRule::DefaultWhenEmpty,
                 "10801", "21602", "-90", "0", "0.016666666666666666", "0.016666666666666666",
                 "10801", "21600", "1", ""),
    QUARNEL_GRID(kGsi, Gsi,
                 "GSIGEO 2011 ver2.2;GSIGEO 2011 ver2.1;GSIGEO 2011 ver2;GSIGEO 2011 ver1",
                 "gsigeo2011_ver2_2.asc;gsigeo2011_ver2_1.asc;gsigeo2011_ver2.asc;"
                 "gsigeo2011_ver1.asc",
                 KeyRule::Plain, "1801", "1201", "20", "120", "0.016666666666666666", "0.025",
                 "1801", "1201", "0",
                 "reset before Ver3.01 and (with the title) before Ver3.35; [GSI2000] erased "
                 "before Ver1.42"),
    {kGsi, "Spline", QUARNEL_FIELD(Spline), "0", KeyRule::Plain, kMain, "CheckBoxSpline"},
    {kCustomGeoid, "fname", QUARNEL_FIELD(CustomGeoidFname), ""},
    {kCustomGeoid, "Ext", QUARNEL_FIELD(CustomGeoidExt), ".cdat"},

    {kExport, "ToKML", QUARNEL_FIELD(ToKML), "0", KeyRule::Plain, kMain, "CheckBoxKMLO"},
    {kExport, "ToKMZ", QUARNEL_FIELD(ToKMZ), "0", KeyRule::Plain, kMain, "CheckBoxKMZO"},
    {kExport, "MaxHDOP", QUARNEL_FIELD(MaxHdop), "", KeyRule::Plain, kMain, "EditMaxHdop"},
    {kExport, "MinSats", QUARNEL_FIELD(MinSats), "", KeyRule::Plain, kMain, "EditMinSats"},
    {kExport, "FixKinds", QUARNEL_FIELD(FixKinds), "", KeyRule::Plain, kMain, "EditFixKinds"},
    {kExport, "SplitGap", QUARNEL_FIELD(SplitGap), "", KeyRule::Plain, kMain, "EditSplitGap"},
    {kExport, "SplitFiles", QUARNEL_FIELD(SplitFiles), "0", KeyRule::Plain, kMain,
     "ComboBoxSplitFiles"},
    {kExport, "Zone", QUARNEL_FIELD(OutputZone), "", KeyRule::Plain, kMain, "EditZone"},

    {kOption, "MainTop", QUARNEL_FIELD(MainTop), "2147483647", KeyRule::Plain, BoundWindow::None,
     nullptr, nullptr, nullptr, "the main window's place; 2147483647: centred"},
    {kOption, "MainLeft", QUARNEL_FIELD(MainLeft), "2147483647"},
    {kOption, "TracSelHeight", QUARNEL_FIELD(TracSelHeight), "", KeyRule::WindowDefault,
     BoundWindow::None, nullptr, nullptr, nullptr, "the track selection window's height"},
};
// clang-format on

#undef QUARNEL_GRID
#undef QUARNEL_FIELD

// The from_chars result is ignored. Text that is not a number leaves T{}, so an empty default such
// as TracSelHeight's "" parses as 0.
template <typename T>
T ParseNumber(std::string_view text) {
  T value{};
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Reads one row's value into `s`; `english` selects the font defaults.
void ReadKey(const IniFile& ini, const SettingsKey& row, Settings& s,
             const SettingsEnvironment& env) {
  // The default text with the language chosen and the "$" marks resolved (KeyDefault).
  const std::string fallback = KeyDefault(row, env);
  // Only the font and charset rows look at an older key name, and only in English. For example,
  // Font_Name reads FontName first.
  const bool older = (row.rule == KeyRule::Font || row.rule == KeyRule::Charset) &&
                     env.languageEnglish && row.olderKey != nullptr;
  switch (row.Kind()) {
    case KeyKind::Text: {
      std::string& v = std::get<TextField>(row.field)(s);
      // A non-empty text under the older key wins; otherwise the current key is read as usual.
      if (older) {
        v = ini.ReadString(row.section, row.olderKey, "");
        if (!v.empty()) break;
      }
      // A flash-id list is read without a default and normalised. The built-in identifiers are
      // used only when the result is empty, so a key that is present but blank still gets them.
      if (row.rule == KeyRule::FlashIds) {
        v = NormaliseFlashIds(ini.ReadString(row.section, row.key, ""));
        if (v.empty()) v = fallback;
        break;
      }
      v = ini.ReadString(row.section, row.key, fallback);
      // DefaultWhenEmpty also replaces a value that exists but is empty; the two EGM2008 fname
      // rows use it.
      if (row.rule == KeyRule::DefaultWhenEmpty && v.empty()) v = fallback;
      // DataPath gains a trailing separator; an empty DataPath stays empty, so the program folder
      // is used.
      if (row.rule == KeyRule::Folder) v = WithFolderSeparator(v);
      break;
    }
    case KeyKind::Bool:
      // A default of "1" reads as true; any other default reads as false.
      std::get<BoolField>(row.field)(s) = ini.ReadBool(row.section, row.key, fallback == "1");
      break;
    case KeyKind::Integer: {
      int32_t& v = std::get<IntegerField>(row.field)(s);
      if (older) {
        // Here -1 marks an absent older key; any value of 0 or more is taken as found.
        v = ini.ReadInteger(row.section, row.olderKey, -1);
        if (v >= 0) break;
      }
      // A WindowDefault row keeps the member's current value as its default. LoadSettings seeds
      // TracSelHeight with the track window's height, so a file without the key keeps that height.
      v = ini.ReadInteger(row.section, row.key,
                          row.rule == KeyRule::WindowDefault ? v : ParseNumber<int32_t>(fallback));
      // A stored count below 10 becomes 100 (EffectiveMemoMaxLine).
      if (row.rule == KeyRule::MemoLines) v = EffectiveMemoMaxLine(v);
      break;
    }
    case KeyKind::Float:
      // Float rows parse their default text as a double, for example the dgla text "0.025".
      std::get<FloatField>(row.field)(s) =
          ini.ReadFloat(row.section, row.key, ParseNumber<double>(fallback));
      break;
  }
}

void WriteKey(IniFile& ini, const SettingsKey& row, const Settings& values,
              const SettingsEnvironment& env) {
  // The fields are reached through the same accessors as for reading; nothing is changed.
  Settings& s = const_cast<Settings&>(values);
  switch (row.Kind()) {
    case KeyKind::Text:
      // The Version row always writes the running program's tag, never the stored one. A saved
      // file is therefore marked current, and its migrations do not run again.
      ini.WriteString(
          row.section, row.key,
          row.rule == KeyRule::Version ? env.currentTag : std::get<TextField>(row.field)(s));
      break;
    case KeyKind::Bool:
      ini.WriteBool(row.section, row.key, std::get<BoolField>(row.field)(s));
      break;
    case KeyKind::Integer: {
      const int32_t v = std::get<IntegerField>(row.field)(s);
      // Only the low byte of the charset is written; for example, 384 is written as 128.
      ini.WriteInteger(row.section, row.key, row.rule == KeyRule::Charset ? v & 0xFF : v);
      break;
    }
    case KeyKind::Float:
      ini.WriteFloat(row.section, row.key, std::get<FloatField>(row.field)(s));
      break;
  }
}

// Returns null for unbound rows and for a port-scan or track-selection window not registered in
// `windows`. Callers then skip the row.
Form* WindowOf(BoundWindow w, Form& main, const SettingsWindows& windows) {
  switch (w) {
    case BoundWindow::None:
      return nullptr;
    case BoundWindow::Main:
      return &main;
    case BoundWindow::PortScan:
      return windows.portScan;
    case BoundWindow::TrackSel:
      return windows.trackSel;
  }
  return nullptr;
}

}  // namespace

std::string VersionTag(int major, int minor) {
  char buf[48];
  // The minor always has two digits, so (3, 5) gives "Quarnel Ver3.05"; this keeps IsOlder's
  // string order right for minors.
  std::snprintf(buf, sizeof buf, "%s%d.%02d", kTagPrefix, major, minor);
  return buf;
}

std::string CurrentVersionTag() {
#if defined(QUARNEL_VERSION_MAJOR) && defined(QUARNEL_VERSION_MINOR)
  // The build's version macros decide the tag; without them the tag is for 3.36.
  return VersionTag(QUARNEL_VERSION_MAJOR, QUARNEL_VERSION_MINOR);
#else
  return VersionTag(3, 36);
#endif
}

GeoidGrid DefaultEgm2008_25() {
  // These values match the EGM2008_25 rows of kKeys; 1.0 / 24 is the row text
  // "0.041666666666666664".
  return {"EGM2008 2.5'x2.5'",
          "Und_min2.5x2.5_egm2008_isw=82_WGS84_TideFree_SE",
          4321,
          8642,
          -90,
          0,
          1.0 / 24,
          1.0 / 24,
          4321,
          8640,
          1};
}

GeoidGrid DefaultEgm2008_10() {
  return {"EGM2008 1'x1'",
          "Und_min1x1_egm2008_isw=82_WGS84_TideFree_SE",
          10801,
          21602,
          -90,
          0,
          1.0 / 60,
          1.0 / 60,
          10801,
          21600,
          1};
}

GeoidGrid DefaultGsi() {
  // RunMigrations resets the GSI title and file names to these for files tagged before 3.35 (both)
  // and 3.01 (file names).
  return {"GSIGEO 2011 ver2.2;GSIGEO 2011 ver2.1;GSIGEO 2011 ver2;GSIGEO 2011 ver1",
          "gsigeo2011_ver2_2.asc;gsigeo2011_ver2_1.asc;gsigeo2011_ver2.asc;gsigeo2011_ver1.asc",
          1801,
          1201,
          20,
          120,
          1.0 / 60,
          0.025,
          1801,
          1201,
          0};
}

// Worked example: "yyyy/MM/dd" with '-' becomes "yy-mm-dd". The parts are then 'y', 'm' and 'd',
// and the pattern is "yyyy-mm-dd".
DateOrder MakeDateOrder(std::string_view shortDateFormat, char separator) {
  std::string text = Lower(shortDateFormat);
  // Shortening "yyyy" lets each field be read by its first letter alone.
  ReplaceAll(text, "yyyy", "yy");
  std::erase(text, ' ');
  for (char& c : text) {
    // The generic '/' of the format becomes the user's separator, so a single split character
    // serves.
    if (c == '/') c = separator;
  }
  char parts[3] = {0, 0, 0};
  for (char& part : parts) {
    part = text.empty() ? '\0' : text.front();
    size_t cut = text.find(separator);
    // The split falls back to '.' when the separator is absent, so a "dd.mm.yy" format still
    // splits.
    if (cut == std::string::npos) cut = text.find('.');
    if (cut != std::string::npos) text.erase(0, cut + 1);
  }
  DateOrder order;
  order.separator = separator;
  const bool valid = std::is_permutation(parts, parts + 3, "dmy");
  // The three letters must be d, m and y once each. If not, first, second and third keep
  // DateOrder's initial values, and the pattern is built from those.
  if (valid) {
    order.first = parts[0];
    order.second = parts[1];
    order.third = parts[2];
  }
  // Any letter other than 'd' or 'm' gives "yyyy".
  auto field = [](char part) { return part == 'd' ? "dd" : part == 'm' ? "mm" : "yyyy"; };
  order.pattern = std::string(field(order.first)) + separator + field(order.second) + separator +
                  field(order.third);
  return order;
}

std::string NormaliseFlashIds(std::string_view list) {
  // The list is uppercased and blanks next to commas are removed; other blanks stay. For example,
  // "c22015c2 , 1c20151c" becomes "C22015C2,1C20151C".
  std::string out = Upper(list);
  // Repeated until no blank touches a comma, so that normalising twice changes nothing.
  for (std::string before; before != out;) {
    before = out;
    ReplaceAll(out, ", ", ",");
    ReplaceAll(out, " ,", ",");
  }
  return out;
}

int32_t EffectiveMemoMaxLine(int32_t stored) {
  // A stored count below 10 becomes 100. For example, 0 or 9 give 100, while 10 stays 10.
  return stored < 10 ? 100 : stored;
}

// Removes every "/Q" or "/q", reports through `hadQuit` whether any was found, and trims blanks
// and tabs from the ends. For example, "/Q /X" becomes "/X".
std::string RemoveQuitOption(std::string_view options, bool* hadQuit) {
  std::string out(options);
  bool found = false;
  for (size_t at = 0; (at = out.find('/', at)) != std::string::npos;) {
    if (at + 1 < out.size() && (out[at + 1] == 'Q' || out[at + 1] == 'q')) {
      out.erase(at, 2);
      found = true;
      if (at > 0) --at;  // the erase may join a new "/Q" ("//QQ")
    } else {
      // A '/' not followed by Q is stepped over.
      ++at;
    }
  }
  if (hadQuit != nullptr) *hadQuit = found;
  return TrimBlanks(out);
}

std::string WithFolderSeparator(std::string_view path) {
  std::string out(path);
  // An empty path stays empty, so callers can tell "no folder" apart from a folder.
  if (out.empty()) return out;
  const char last = out.back();
  if (last == '/' || last == '\\' || last == ':') return out;
  // A backslash is added only when the path has backslashes and no forward slash. For example,
  // "C:\data" becomes "C:\data\" and "/opt/geo" becomes "/opt/geo/".
  const bool windowsStyle =
      out.find('\\') != std::string::npos && out.find('/') == std::string::npos;
  out += windowsStyle ? '\\' : '/';
  return out;
}

std::vector<std::string> GeoidModelItems(const Settings& s) {
  // Item positions are fixed: 0 is the fixed value, 1 the custom geoid, 2 and 3 the EGM2008 grids,
  // then one item per ';'-separated GSI title, trimmed. The default GSI title gives four more
  // items, eight in all.
  std::vector<std::string> items = {"Fixed value", "Custom Geoid", s.Egm2008_25.title,
                                    s.Egm2008_10.title};
  std::string_view rest = s.Gsi.title;
  for (;;) {
    const size_t semi = rest.find(';');
    items.push_back(TrimBlanks(rest.substr(0, semi)));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return items;
}

Point PlaceWindow(int32_t storedLeft, int32_t storedTop, Size window, const Rect& workArea) {
  // If either stored coordinate is unplaced, the window is centred in the work area.
  if (storedLeft == kNotPlaced || storedTop == kNotPlaced) {
    return {workArea.left + (workArea.width - window.width) / 2,
            workArea.top + (workArea.height - window.height) / 2};
  }
  int left = storedLeft;
  int top = storedTop;
  // The clamps run in this order, so the later ones win when the window is larger than the area.
  // With Right and Bottom as the far edges of an area at 0,0 sized 1920x1040, an 800x600 window
  // stored at (1500, -50) lands at (1120, 0).
  left = std::max(left, workArea.left);
  top = std::min(top, workArea.Bottom() - window.height);
  left = std::min(left, workArea.Right() - window.width);
  top = std::max(top, workArea.top);
  return {left, top};
}

// Each step runs only when the stored tag is older than the step's version, and its "VerX.YY" name
// is added to the returned list. With allRows false, only the 1.30 and 3.13 key deletions run;
// with true, every other step runs, in the order written here rather than in version order.
std::vector<std::string> RunMigrations(IniFile& ini, Settings& s, const std::string& storedTag,
                                       bool allRows) {
  std::vector<std::string> run;
  auto row = [&](const char* version) {
    if (!IsOlder(storedTag, version)) return false;
    run.emplace_back(std::string("Ver") + version);
    return true;
  };
  if (!allRows) {
    if (row("1.30")) ini.DeleteKey(kFileName, "Time_fortmat");
    if (row("3.13")) {
      ini.DeleteKey(kGpsData, "01106-00A");
      ini.DeleteKey(kGpsData, "01106-00C");
      ini.DeleteKey(kOption, "LogDateOffset2");
    }
    return run;
  }
  // The GSI title and file names go back to their defaults, overriding what was read.
  if (row("3.35")) {
    s.Gsi.title = DefaultGsi().title;
    s.Gsi.fname = DefaultGsi().fname;
  }
  if (row("3.22")) {
    // In files older than 3.22, a "/Q" in KARTOVEXop stood for quitting; whether one was there
    // replaces the KARTOVEXquit value just read.
    bool hadQuit = false;
    s.KARTOVEXop = RemoveQuitOption(s.KARTOVEXop, &hadQuit);
    s.KARTOVEXquit = hadQuit;
  }
  if (row("3.15")) {
    for (const char* key : {"01106-00A", "01106-00C", "01051-10C"}) ini.DeleteKey(kGpsData, key);
  }
  if (row("3.14")) ini.DeleteKey(kOption, "VerLimit32");
  if (row("1.18")) AppendUnlessPresent(s.FlashId4MB, "1C31161C");
  if (row("1.20")) AppendUnlessPresent(s.FlashId4MB, "C22016C2");
  if (row("1.28")) {
    AppendUnlessPresent(s.FlashId8MB, "1C20171C");
    AppendUnlessPresent(s.FlashId8MB, "C22017C2");
    // Removes the leading comma that AppendUnlessPresent leaves when the 8MB list started empty.
    if (!s.FlashId8MB.empty() && s.FlashId8MB.front() == ',') s.FlashId8MB.erase(0, 1);
  }
  if (row("1.35")) AppendUnlessPresent(s.FlashId4MB, "1C30161C");
  // Every key of the old [GSI2000] section is deleted, and then the section itself.
  if (row("1.42")) {
    for (const char* key : {"nrows", "ncols", "glamn", "glomn", "dgla", "dglo", "nlat", "nlon",
                            "PrePad", "Spline", "fname"}) {
      ini.DeleteKey("GSI2000", key);
    }
    ini.EraseSection("GSI2000");
  }
  if (row("3.00")) ini.DeleteKey(kFont, "Deg_Char");
  if (row("3.01")) s.Gsi.fname = DefaultGsi().fname;
  if (row("3.05")) {
    std::string& list = s.FlashId2MB;
    // The old 2MB identifier is removed, a trailing comma left by removing it at the end is
    // dropped, and the new identifier is appended unless already present.
    if (list.find("1C30151C") != std::string::npos) {
      ReplaceAll(list, "1C30151C", "");
      if (!list.empty() && list.back() == ',') list.pop_back();
      AppendUnlessPresent(list, "1C20151C");
    }
  }
  return run;
}

std::span<const SettingsKey> SettingsKeys() {
  // The rows as a read-only span, in the order a save writes them.
  return kKeys;
}

std::string KeyDefault(const SettingsKey& row, const SettingsEnvironment& env) {
  // The Japanese default is used only when the language is not English and the row has one; for
  // example, Char_set then defaults to "128".
  const std::string_view text =
      !env.languageEnglish && row.fallbackJapanese != nullptr ? row.fallbackJapanese : row.fallback;
  if (text == "$VERSION") return env.currentTag;
  for (const auto& [mark, folder] :
       {std::pair<std::string_view, const std::string&>{"$DOCUMENTS", env.documentsDir},
        {"$PROGRAM", env.programDir}}) {
    // A leading mark is replaced by the folder and the rest is appended. For example,
    // "$PROGRAMKARTOVEX.EXE" becomes programDir followed by "KARTOVEX.EXE".
    if (text.starts_with(mark)) return folder + std::string(text.substr(mark.size()));
  }
  return std::string(text);
}

std::vector<std::string> ReadSettings(IniFile& ini, Settings& s, const SettingsEnvironment& env) {
  std::vector<std::string> rows;
  try {
    for (const SettingsKey& row : kKeys) ReadKey(ini, row, s, env);
    // The first two migration rows are tested on every load, the others only for an older tag.
    rows = RunMigrations(ini, s, s.Version, false);
    // The tags are compared as strings, so the full migrations run only for a stored tag that
    // sorts below the current one.
    if (s.Version < env.currentTag) {
      for (std::string& row : RunMigrations(ini, s, s.Version, true)) rows.push_back(row);
    }
    // "/Q" is removed on every load, whatever the tag; the 3.22 step only carries it over into
    // KARTOVEXquit first.
    s.KARTOVEXop = RemoveQuitOption(s.KARTOVEXop);
    // Deleting the older key names from the file object makes the next update drop them;
    // LoadSettings performs that update.
    for (const SettingsKey& row : kKeys) {
      if (row.olderKey != nullptr) ini.DeleteKey(row.section, row.olderKey);
    }

    // Values derived from the keys.
    s.GeoidDataDir = s.DataPath.empty() ? env.programDir : s.DataPath;
    // An empty FilePath is derived from the documents folder and the FTP file name, or "MTK8d.EPO"
    // when that is empty. From then on it is held like a stored path.
    if (s.FilePath.empty()) {
      s.FilePath =
          env.documentsDir + (s.FTPFileName.empty() ? std::string("MTK8d.EPO") : s.FTPFileName);
    }
    s.EpoDialogDir = FolderOf(s.FilePath);

    s.GpsData = ini.ReadSectionValues(kGpsData);
  } catch (const std::exception&) {
    // A damaged file ends the reading here; the values read so far stay.
  }
  // Returns the names of the migration steps that ran, including after a read cut short by an
  // exception.
  return rows;
}

void WriteSettings(IniFile& ini, const Settings& s, const SettingsEnvironment& env) {
  for (const SettingsKey& row : kKeys) WriteKey(ini, row, s, env);
  // The GPS data rows come after the table rows, each written under its own key.
  for (const auto& [key, row] : s.GpsData) ini.WriteString(kGpsData, key, row);
}

// --- Where the file lives ---

SettingsLocation DefaultSettingsLocation(std::vector<std::string> args) {
  // The location uses the running program's file, the given arguments, the user configuration
  // folder and IsWritableDir as the write test.
  return {ProgramFile(), std::move(args), UserConfigDir(), IsWritableDir};
}

std::string MovedIfNotWritable(const std::string& path, const SettingsLocation& where) {
  const std::string dir = FolderOf(path);
  // A location without its own write test uses IsWritableDir.
  const auto writable = where.writable ? where.writable : IsWritableDir;
  // A path with no folder part is tested as the current folder.
  if (writable(dir.empty() ? std::string("./") : dir)) return path;
  if (!MakeDirs(where.userDir)) throw std::runtime_error("Cannot create : " + where.userDir);
  const std::string moved = where.userDir + FileNameOf(path);
  // The existing file is copied only when it is newer than the copy in the user folder, so later
  // edits made there are kept. Either way the user-folder path is returned.
  if (FileExists(path) && FileNewestTime(path) > FileNewestTime(moved)) {
    if (!CopyFileAtomic(path, moved, IniFile::kFileMode)) {
      throw std::runtime_error("Cannot Copy : " + moved);
    }
  }
  return moved;
}

std::string ResolveSettingsPath(const SettingsLocation& where) {
  const std::string programDir = FolderOf(where.programFile);
  // The file name is the program's name with its extension replaced by ".ini"; for example,
  // "quarnel.exe" gives "quarnel.ini".
  std::string name = FileNameOf(where.programFile);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  name += ".ini";
  const auto place = [&](const std::string& fileName) {
    // A file of that name beside the program wins; otherwise the user folder is used.
    return FileExists(programDir + fileName) ? programDir + fileName : where.userDir + fileName;
  };
  std::string path = place(name);
  for (const std::string& arg : where.args) {
    const std::string lower = Lower(arg);
    // The first argument ending in ".ini" (any case, at least one character before it) replaces
    // the default. With a '/' it is taken as a path; otherwise it is placed like the default name.
    if (lower.size() < 5 || lower.compare(lower.size() - 4, 4, ".ini") != 0) continue;
    path = arg.find('/') != std::string::npos ? FullPath(arg) : place(arg);
    break;
  }
  if (FolderOf(path) == where.userDir && !MakeDirs(where.userDir))
    throw std::runtime_error("Cannot create : " + where.userDir);
  return MovedIfNotWritable(path, where);
}

// --- The store of a running engine ---

SettingsStore::SettingsStore(Services& svc) : svc_(svc) {
  // Paths, language and the user's short date format come from the platform; the location has no
  // arguments.
  env.programDir = ProgramDir();
  env.documentsDir = UserDocumentsDir();
  env.languageEnglish = svc.languageEnglish;
  const ShortDateFormat user = UserShortDateFormat();
  env.shortDateFormat = user.format;
  env.dateSeparator = user.separator;
  location = DefaultSettingsLocation({});
}

void SettingsStore::ToControls() {
  Settings& s = values;
  Form& main = svc_.main;
  // The geoid items are rebuilt from the current grid titles before the rows set the controls'
  // values.
  if (Control* c = main.Find("ComboBoxGeoid")) c->SetItems(GeoidModelItems(s));
  for (const SettingsKey& row : kKeys) {
    Form* form = WindowOf(row.window, main, windows);
    Control* c = form != nullptr && row.control != nullptr ? form->Find(row.control) : nullptr;
    // Rows without a control, a window not registered, or a control the window lacks are skipped.
    if (c == nullptr) continue;
    switch (row.Kind()) {
      case KeyKind::Text:
        c->SetText(std::get<TextField>(row.field)(s));
        break;
      case KeyKind::Bool:
        c->SetChecked(std::get<BoolField>(row.field)(s));
        break;
      case KeyKind::Integer:
        c->SetItemIndex(std::get<IntegerField>(row.field)(s));
        break;
      // Float rows are never bound to a control.
      case KeyKind::Float:
        break;
    }
  }
  // The file stores only the FTP and HTTP choices; when neither is set, the file source is
  // selected.
  if (!s.SourceFTP && !s.SourceHTTP) {
    if (Control* c = main.Find("RadioButtonFile")) c->SetChecked(true);
  }
  if (windows.trackSel != nullptr) {
    Rect r = windows.trackSel->Bounds();
    // Only the height comes from the settings, and only when it is positive; the other bounds
    // stay.
    if (s.TracSelHeight > 0) r.height = s.TracSelHeight;
    windows.trackSel->SetBounds(r);
  }
}

void SettingsStore::FromControls() {
  Settings& s = values;
  Form& main = svc_.main;
  for (const SettingsKey& row : kKeys) {
    Form* form = WindowOf(row.window, main, windows);
    const Control* c =
        form != nullptr && row.control != nullptr ? form->Find(row.control) : nullptr;
    if (c == nullptr) continue;
    switch (row.Kind()) {
      case KeyKind::Text:
        std::get<TextField>(row.field)(s) = c->Text();
        break;
      case KeyKind::Bool:
        std::get<BoolField>(row.field)(s) = c->Checked();
        break;
      case KeyKind::Integer:
        // An integer row is taken only from a control that has items, so an empty list cannot
        // overwrite the stored value with its index.
        if (!c->Items().empty()) std::get<IntegerField>(row.field)(s) = c->ItemIndex();
        break;
      case KeyKind::Float:
        break;
    }
  }
  if (windows.trackSel != nullptr) s.TracSelHeight = windows.trackSel->Bounds().height;
  // The main window's place is recorded so that PlaceMainWindow restores it at the next load.
  const Rect& r = svc_.main.Bounds();
  s.MainTop = r.top;
  s.MainLeft = r.left;
}

void SettingsStore::ApplyFont() {
  Settings& s = values;
  // The stored size is scaled by 96 / dpi, with 96 assumed when the screen's dpi is unknown. For
  // example, size 8 at 120 dpi gives MulDiv(8, 96, 120) = 6.
  const int dpi = env.screenDpi > 0 ? env.screenDpi : 96;
  s.MainFont = FontSpec{s.Font_Name, MulDiv(s.Font_Size, 96, dpi), s.Char_set};
  for (const auto& control : svc_.main.Controls()) control->SetFont(s.MainFont);
  for (const char* name : kTopRow) {
    if (Control* c = svc_.main.Find(name)) {
      // The top row always uses Arial, one size larger than the main font.
      c->SetFont(FontSpec{"Arial", s.MainFont.size + 1, s.Char_set});
    }
  }
  // Controls of these windows keep their own size and take only the font name and charset.
  for (Form* form : {windows.portScan, windows.eraseLog}) {
    if (form == nullptr) continue;
    for (const auto& control : form->Controls()) {
      FontSpec f = control->Font();
      f.name = s.Font_Name;
      f.charset = s.Char_set;
      control->SetFont(f);
    }
  }
}

void SettingsStore::PlaceMainWindow() {
  Form& main = svc_.main;
  const Rect current = main.Bounds();
  const Size size{current.width, current.height};
  Rect probe = current;
  // The work area is chosen for the stored place when there is one, and otherwise for the window's
  // current bounds; the size never changes.
  if (values.MainLeft != kNotPlaced && values.MainTop != kNotPlaced) {
    probe.left = values.MainLeft;
    probe.top = values.MainTop;
  }
  const Point p =
      PlaceWindow(values.MainLeft, values.MainTop, size, svc_.dialogs.WorkAreaFor(probe));
  main.SetBounds({p.x, p.y, size.width, size.height});
}

void SettingsStore::LoadSettings() {
  // Both date orders are made before the reset and copied into the fresh values, so they survive
  // it.
  values.UserDate = MakeDateOrder(env.shortDateFormat, env.dateSeparator);
  values.FixedDate = MakeDateOrder("yyyy/mm/dd", '/');
  svc_.state.ShortDatePattern = values.UserDate.pattern;
  try {
    // A missing file is created empty, so its first save has a file to update.
    if (!FileExists(SettingsPath)) IniFile::CreateEmpty(SettingsPath);
    IniFile ini(SettingsPath);
    Settings fresh;
    fresh.UserDate = values.UserDate;
    fresh.FixedDate = values.FixedDate;
    if (windows.trackSel != nullptr) fresh.TracSelHeight = windows.trackSel->Bounds().height;
    // Fresh values replace the old ones, so keys absent from this file take their defaults instead
    // of values left by a file loaded earlier (DropFiles).
    values = std::move(fresh);
    ReadSettings(ini, values, env);
    // An older "COMn" text means the port of that number in the listing as it is now: it is
    // taken as that port's stable name once and the file keeps the name from then on. A stored
    // number not in the listing stays as it was; the default ("COM1", the first port) is
    // dropped when no port is listed, so that the program never writes a number of its own.
    const bool stored = ini.ValueExists(kOption, "ComPort");
    if (const std::string name = svc_.ports.StableName(values.ComPort);
        !name.empty() && name != values.ComPort) {
      values.ComPort = name;
      // The resolved name is written back only when the file held the key; a resolved default
      // reaches the file only through a later save.
      if (stored) ini.WriteString(kOption, "ComPort", name);
    } else if (name.empty() && !stored) {
      values.ComPort.clear();
    }
    svc_.state.MemoMaxLine = values.MemoMaxLine;
    PlaceMainWindow();
    ToControls();
    ApplyFont();
    if (LoadCatalogue) LoadCatalogue(values.GpsData);
    if (ApplyHints) ApplyHints(env.languageEnglish);
    // Keys deleted by the migrations and the older font keys leave the file now.
    if (ini.Modified()) ini.UpdateFile();
  } catch (const std::exception&) {
    // A damaged settings file never stops the program.
  }
  // A geoid request is raised whether or not the file could be read.
  svc_.state.GeoidRequest = true;
}

// Builds an in-memory profile holding exactly what a full save would write, from the controls'
// current values.
IniFile SettingsStore::Snapshot() {
  FromControls();
  if (CatalogueRows) values.GpsData = CatalogueRows();
  IniFile profile;
  WriteSettings(profile, values, env);
  return profile;
}

void SettingsStore::KeepChangesOnly() {
  try {
    // Records the baseline for SaveSettings. If the snapshot fails, the baseline is an empty
    // profile, so every key later counts as changed.
    start_ = Snapshot();
  } catch (const std::exception&) {
    start_ = IniFile();
  }
}

bool SettingsStore::SaveSettings() {
  try {
    // Without a baseline, every row and GPS data key is written over the file.
    if (!start_) {
      FromControls();
      if (CatalogueRows) values.GpsData = CatalogueRows();
      IniFile ini(SettingsPath);
      WriteSettings(ini, values, env);
      return ini.UpdateFile();
    }
    const IniFile now = Snapshot();
    IniFile ini(SettingsPath);
    for (const std::string& section : now.ReadSections()) {
      for (const auto& [key, value] : now.ReadSectionValues(section)) {
        // Only keys that are new or differ from the baseline are written. Keys unchanged since
        // KeepChangesOnly keep whatever the file holds now.
        if (!start_->ValueExists(section, key) || start_->ReadString(section, key, "") != value)
          ini.WriteString(section, key, value);
      }
    }
    // The file is rewritten only when something changed; nothing to write counts as success. Any
    // exception returns false.
    return !ini.Modified() || ini.UpdateFile();
  } catch (const std::exception&) {
    return false;
  }
}

bool SettingsStore::DropFiles(const std::vector<std::string>& paths) {
  // Only the first dropped path is looked at. Its extension is matched in any case and must follow
  // at least one character.
  if (paths.empty()) return false;
  const std::string& path = paths.front();
  const std::string lower = Lower(path);
  auto endsWith = [&lower](std::string_view ext) {
    return lower.size() > ext.size() &&
           lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  if (endsWith(".ini")) {
    // A settings file is refused while the port is open. Otherwise the current settings go to the
    // old file first, then the new path is resolved (moved when not writable) and loaded.
    if (svc_.port.IsOpen()) return false;
    SaveSettings();
    try {
      SettingsPath = MovedIfNotWritable(FullPath(path), location);
    } catch (const std::exception& e) {
      svc_.Message(e.what(), MessageKind::Error);
      return false;
    }
    LoadSettings();
    return true;
  }
  if (endsWith(".epo")) {
    // A dropped EPO file becomes the source path in both the settings and the edit box.
    values.FilePath = path;
    if (Control* c = svc_.main.Find("LabeledEditAGPSSouce")) c->SetText(path);
    return true;
  }
  return false;
}

void InstallSettings(Engine& engine, SettingsStore& store) {
  // The callbacks keep references to the engine's model catalogue and to `store`, so both must
  // outlive the engine's SaveSettings hook.
  store.env.languageEnglish = engine.svc.languageEnglish;
  GpsModelCatalogue& models = engine.models;
  store.LoadCatalogue = [&models](const std::vector<CatalogueRow>& rows) {
    models.LoadCatalogue(rows);
  };
  store.CatalogueRows = [&models] { return models.CatalogueRows(); };
  engine.hooks.SaveSettings = [&store] { store.SaveSettings(); };
}

}  // namespace quarnel
