#include "app/settings.h"

#include <algorithm>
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

constexpr int32_t kNotPlaced = 2147483647;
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
constexpr const char* kGpsData = "GPS_Data";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The folder part of a path, with its trailing separator ("" when there is none).
std::string FolderOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool IsOlder(const std::string& storedTag, const char* version) {
  return storedTag < std::string(kTagPrefix) + version;
}

void AppendUnlessPresent(std::string& list, std::string_view id) {
  if (list.find(id) == std::string::npos) {
    list += ',';
    list += id;
  }
}

// MulDiv of the window framework: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
  if (c == 0) return a;
  const int64_t p = static_cast<int64_t>(a) * b;
  const int64_t half = (c > 0 ? c : -c) / 2;
  return static_cast<int>(((p >= 0) == (c > 0) ? p + half : p - half) / c);
}

void ReadGrid(const IniFile& ini, const char* section, GeoidGrid& g, const GeoidGrid& def) {
  g.title = ini.ReadString(section, "title", def.title);
  g.fname = ini.ReadString(section, "fname", def.fname);
  g.nrows = ini.ReadInteger(section, "nrows", def.nrows);
  g.ncols = ini.ReadInteger(section, "ncols", def.ncols);
  g.glamn = ini.ReadFloat(section, "glamn", def.glamn);
  g.glomn = ini.ReadFloat(section, "glomn", def.glomn);
  g.dgla = ini.ReadFloat(section, "dgla", def.dgla);
  g.dglo = ini.ReadFloat(section, "dglo", def.dglo);
  g.nlat = ini.ReadInteger(section, "nlat", def.nlat);
  g.nlon = ini.ReadInteger(section, "nlon", def.nlon);
  g.PrePad = ini.ReadInteger(section, "PrePad", def.PrePad);
}

void WriteGrid(IniFile& ini, const char* section, const GeoidGrid& g) {
  ini.WriteString(section, "title", g.title);
  ini.WriteString(section, "fname", g.fname);
  ini.WriteInteger(section, "nrows", g.nrows);
  ini.WriteInteger(section, "ncols", g.ncols);
  ini.WriteFloat(section, "glamn", g.glamn);
  ini.WriteFloat(section, "glomn", g.glomn);
  ini.WriteFloat(section, "dgla", g.dgla);
  ini.WriteFloat(section, "dglo", g.dglo);
  ini.WriteInteger(section, "nlat", g.nlat);
  ini.WriteInteger(section, "nlon", g.nlon);
  ini.WriteInteger(section, "PrePad", g.PrePad);
}

// Controls bound to settings. Check boxes and radio buttons carry a bool, edits and combo
// boxes their text.
struct BoolBinding {
  const char* control;
  bool Settings::*member;
};
struct TextBinding {
  const char* control;
  std::string Settings::*member;
};

constexpr BoolBinding kMainChecks[] = {
    {"CheckBoxSaveEPO", &Settings::EPO_Save},
    {"CheckBoxSaveHTTPepo", &Settings::HTTP_EPO_Save},
    {"CheckBoxCSVO", &Settings::ToCSV},
    {"CheckBoxNMEAO", &Settings::ToNMEA},
    {"CheckBoxGPXO", &Settings::ToGPX},
    {"CheckBoxRawLog", &Settings::SaveRawLog},
    {"CheckBoxFullRead", &Settings::FullRead},  // what a download reads, not what a save writes
    {"CheckBoxKARTOVEX", &Settings::KARTOVEXauto},
    {"CheckBoxQuit", &Settings::KARTOVEXquit},
    {"CheckBoxSpline", &Settings::Spline},
    {"CheckBoxNMEA", &Settings::MonitorNMEA},
    {"CheckBoxMTK", &Settings::MonitorMTK},
    {"CheckBoxLogData", &Settings::MonitorLog},
    {"CheckBoxCommand", &Settings::MonitorCmd},
    {"CheckBoxNSEW", &Settings::NSEW},
    {"CheckBoxUnits", &Settings::Units},
    {"CheckBoxValidByValue", &Settings::Valid},
    {"CheckBoxSeparator", &Settings::Separator},
    {"CheckBoxIndex", &Settings::Index},
    {"CheckBoxDate_Time", &Settings::DateInTime},
    {"CheckBoxSepUsed", &Settings::SepUsedView},
    {"CheckBoxTrackNum", &Settings::TrackNum},
    {"CheckBoxUseProxy", &Settings::UseProxy},
    {"CheckBoxProxyAuto", &Settings::AutoSet},
};

constexpr TextBinding kMainTexts[] = {
    {"ComboBoxPort", &Settings::ComPort},
    {"ComboBoxBaud", &Settings::ComBaud},
    {"ComboBoxCSV", &Settings::CsvLatLonDecimal},
    {"EditGeoid", &Settings::Geoid},
    {"ComboBoxNMEA", &Settings::NmeaLatLonDecimal},
    {"ComboBoxAlt", &Settings::NmeaAltitudeDecimal},
    {"ComboBoxGeoid", &Settings::GeoidModel},
    {"LabeledEditPROXYhost", &Settings::ProxyHost},
    {"LabeledEditPROXYport", &Settings::ProxyPort},
    {"LabeledEditPROXYuser", &Settings::ProxyUserName},
    {"LabeledEditPROXYpass", &Settings::ProxyPassword},
    {"ComboBoxPROXYtype", &Settings::ProxyType},
    {"LabeledEditFTPhost", &Settings::FTPHost},
    {"LabeledEditFTPport", &Settings::FTPPort},
    {"LabeledEditFTPuser", &Settings::FTPUserName},
    {"LabeledEditFTPpass", &Settings::FTPPassword},
    {"LabeledEditFilename", &Settings::FTPFileName},
    {"LabeledEditHTTP", &Settings::HTTP_URL},
    {"LabeledEditAGPSSouce", &Settings::FilePath},
};

// The six buttons of the top row, which show a slightly larger font of their own.
constexpr const char* kTopRow[] = {"ButtonConect",  "ButtonDL",   "ButtonLogSet",
                                   "ButtonNMEAset", "ButtonAGPS", "ButtonExit"};

}  // namespace

std::string VersionTag(int major, int minor) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%d.%02d", kTagPrefix, major, minor);
  return buf;
}

std::string CurrentVersionTag() {
#if defined(QUARNEL_VERSION_MAJOR) && defined(QUARNEL_VERSION_MINOR)
  return VersionTag(QUARNEL_VERSION_MAJOR, QUARNEL_VERSION_MINOR);
#else
  return VersionTag(3, 36);
#endif
}

GeoidGrid DefaultEgm2008_25() {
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

DateOrder MakeDateOrder(std::string_view shortDateFormat, char separator) {
  std::string text = Lower(shortDateFormat);
  ReplaceAll(text, "yyyy", "yy");
  std::erase(text, ' ');
  for (char& c : text) {
    if (c == '/') c = separator;
  }
  char parts[3] = {0, 0, 0};
  for (char& part : parts) {
    part = text.empty() ? '\0' : text.front();
    size_t cut = text.find(separator);
    if (cut == std::string::npos) cut = text.find('.');
    if (cut != std::string::npos) text.erase(0, cut + 1);
  }
  DateOrder order;
  order.separator = separator;
  const bool valid = std::is_permutation(parts, parts + 3, "dmy");
  if (valid) {
    order.first = parts[0];
    order.second = parts[1];
    order.third = parts[2];
  }
  auto field = [](char part) { return part == 'd' ? "dd" : part == 'm' ? "mm" : "yyyy"; };
  order.pattern = std::string(field(order.first)) + separator + field(order.second) + separator +
                  field(order.third);
  return order;
}

std::string NormaliseFlashIds(std::string_view list) {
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
  return stored < 10 ? 100 : stored;
}

std::string RemoveQuitOption(std::string_view options, bool* hadQuit) {
  std::string out(options);
  bool found = false;
  for (size_t at = 0; (at = out.find('/', at)) != std::string::npos;) {
    if (at + 1 < out.size() && (out[at + 1] == 'Q' || out[at + 1] == 'q')) {
      out.erase(at, 2);
      found = true;
      if (at > 0) --at;  // the erase may join a new "/Q" ("//QQ")
    } else {
      ++at;
    }
  }
  if (hadQuit != nullptr) *hadQuit = found;
  return TrimBlanks(out);
}

std::string WithFolderSeparator(std::string_view path) {
  std::string out(path);
  if (out.empty()) return out;
  const char last = out.back();
  if (last == '/' || last == '\\' || last == ':') return out;
  const bool windowsStyle =
      out.find('\\') != std::string::npos && out.find('/') == std::string::npos;
  out += windowsStyle ? '\\' : '/';
  return out;
}

std::vector<std::string> GeoidModelItems(const Settings& s) {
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
  if (storedLeft == kNotPlaced || storedTop == kNotPlaced) {
    return {workArea.left + (workArea.width - window.width) / 2,
            workArea.top + (workArea.height - window.height) / 2};
  }
  int left = storedLeft;
  int top = storedTop;
  left = std::max(left, workArea.left);
  top = std::min(top, workArea.Bottom() - window.height);
  left = std::min(left, workArea.Right() - window.width);
  top = std::max(top, workArea.top);
  return {left, top};
}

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
  if (row("3.35")) {
    s.Gsi.title = DefaultGsi().title;
    s.Gsi.fname = DefaultGsi().fname;
  }
  if (row("3.22")) {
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
    if (!s.FlashId8MB.empty() && s.FlashId8MB.front() == ',') s.FlashId8MB.erase(0, 1);
  }
  if (row("1.35")) AppendUnlessPresent(s.FlashId4MB, "1C30161C");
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
    if (list.find("1C30151C") != std::string::npos) {
      ReplaceAll(list, "1C30151C", "");
      if (!list.empty() && list.back() == ',') list.pop_back();
      AppendUnlessPresent(list, "1C20151C");
    }
  }
  return run;
}

std::vector<std::string> ReadSettings(IniFile& ini, Settings& s, const SettingsEnvironment& env) {
  std::vector<std::string> rows;
  try {
    s.Version = ini.ReadString(kOption, "Version", env.currentTag);
    s.MainTop = ini.ReadInteger(kOption, "MainTop", kNotPlaced);
    s.MainLeft = ini.ReadInteger(kOption, "MainLeft", kNotPlaced);

    // [Option], then [FileName].
    s.TracSelHeight = ini.ReadInteger(kOption, "TracSelHeight", s.TracSelHeight);
    s.ComPort = ini.ReadString(kOption, "ComPort", "COM1");
    s.ComBaud = ini.ReadString(kOption, "ComBaud", "115200");
    s.SaveFolder = ini.ReadString(kOption, "SaveFolder", env.documentsDir);
    s.KARTOVEX = ini.ReadString(kOption, "KARTOVEX", env.programDir + "KARTOVEX.EXE");
    s.KARTOVEXop = ini.ReadString(kOption, "KARTOVEXop", "");
    s.StayScan = ini.ReadBool(kOption, "StayScan", false);
    s.MaxSNR = ini.ReadInteger(kOption, "MaxSNR", 70);
    s.EPO_Save = ini.ReadBool(kOption, "EPO_Save", false);
    s.HTTP_EPO_Save = ini.ReadBool(kOption, "HTTP_EPO_Save", false);
    s.ToCSV = ini.ReadBool(kOption, "ToCSV", true);
    s.ToNMEA = ini.ReadBool(kOption, "ToNMEA", false);
    s.MemoMaxLine = EffectiveMemoMaxLine(ini.ReadInteger(kOption, "MemoMaxLine", 200));
    s.SearchWait = ini.ReadString(kOption, "SearchWait", "2.0");
    s.LogDateOffset = ini.ReadInteger(kOption, "LogDateOffset", 25569);
    s.TimeVerification = ini.ReadBool(kOption, "TimeVerification", true);
    s.EOWfix = ini.ReadBool(kOption, "EOWfix", true);
    s.RTCfix = ini.ReadBool(kOption, "RTCfix", true);
    s.SelByUTC = ini.ReadBool(kOption, "SelByUTC", false);
    s.SkipOneTrack = ini.ReadBool(kOption, "SkipOneTrack", false);
    s.MaxBaud = ini.ReadInteger(kOption, "MaxBaud", 115200);
    s.KARTOVEXauto = ini.ReadBool(kOption, "KARTOVEXauto", false);
    s.KARTOVEXquit = ini.ReadBool(kOption, "KARTOVEXquit", true);
    s.BlocksSize = ini.ReadInteger(kOption, "BlocksSize", 6);
    s.ToGPX = ini.ReadBool(kOption, "ToGPX", false);
    s.SaveRawLog = ini.ReadBool(kOption, "SaveRawLog", true);
    s.FullRead = ini.ReadBool(kOption, "FullRead", false);
    s.UTC_Time = ini.ReadBool(kFileName, "UTC_Time", false);
    rows = RunMigrations(ini, s, s.Version, false);
    s.Time_format = ini.ReadString(kFileName, "Time_format", "yyyy-mm-dd_hh-nn-ss");

    // Geoid grids.
    ReadGrid(ini, kEgm25, s.Egm2008_25, DefaultEgm2008_25());
    if (s.Egm2008_25.fname.empty()) s.Egm2008_25.fname = DefaultEgm2008_25().fname;
    ReadGrid(ini, kEgm10, s.Egm2008_10, DefaultEgm2008_10());
    if (s.Egm2008_10.fname.empty()) s.Egm2008_10.fname = DefaultEgm2008_10().fname;
    ReadGrid(ini, kGsi, s.Gsi, DefaultGsi());
    s.Spline = ini.ReadBool(kGsi, "Spline", false);
    s.CustomGeoidFname = ini.ReadString(kCustomGeoid, "fname", "");
    s.CustomGeoidExt = ini.ReadString(kCustomGeoid, "Ext", ".cdat");

    // Flash-chip identifiers.
    const Settings defaults;
    s.FlashId1MB = NormaliseFlashIds(ini.ReadString(kFlashId, "1MB", ""));
    s.FlashId2MB = NormaliseFlashIds(ini.ReadString(kFlashId, "2MB", ""));
    s.FlashId4MB = NormaliseFlashIds(ini.ReadString(kFlashId, "4MB", ""));
    s.FlashId8MB = NormaliseFlashIds(ini.ReadString(kFlashId, "8MB", ""));
    s.FlashId16MB = NormaliseFlashIds(ini.ReadString(kFlashId, "16MB", ""));
    if (s.FlashId2MB.empty()) s.FlashId2MB = defaults.FlashId2MB;
    if (s.FlashId4MB.empty()) s.FlashId4MB = defaults.FlashId4MB;
    if (s.FlashId8MB.empty()) s.FlashId8MB = defaults.FlashId8MB;

    if (s.Version < env.currentTag) {
      for (std::string& row : RunMigrations(ini, s, s.Version, true)) rows.push_back(row);
    }
    s.KARTOVEXop = RemoveQuitOption(s.KARTOVEXop);

    // Fonts. Outside a Japanese locale the keys of older versions count first.
    if (!env.languageEnglish) {
      s.Char_set = ini.ReadInteger(kFont, "Char_set", 128);
      s.Font_Name = ini.ReadString(kFont, "Font_Name", "Tahoma");
      s.Font_Size = ini.ReadInteger(kFont, "Font_Size", 8);
    } else {
      s.Char_set = ini.ReadInteger(kFont, "Charset", -1);
      if (s.Char_set < 0) s.Char_set = ini.ReadInteger(kFont, "Char_set", 0);
      s.Font_Name = ini.ReadString(kFont, "FontName", "");
      if (s.Font_Name.empty()) s.Font_Name = ini.ReadString(kFont, "Font_Name", "Tahoma");
      s.Font_Size = ini.ReadInteger(kFont, "FontSize", -1);
      if (s.Font_Size < 0) s.Font_Size = ini.ReadInteger(kFont, "Font_Size", 8);
    }
    for (const char* key : {"Charset", "FontName", "FontSize"}) ini.DeleteKey(kFont, key);

    s.MonitorNMEA = ini.ReadBool(kMonitor, "NMEA", true);
    s.MonitorMTK = ini.ReadBool(kMonitor, "MTK", false);
    s.MonitorLog = ini.ReadBool(kMonitor, "Log", false);
    s.MonitorCmd = ini.ReadBool(kMonitor, "Cmd", false);

    s.NSEW = ini.ReadBool(kCsv, "NSEW", false);
    s.Units = ini.ReadBool(kCsv, "Units", false);
    s.Valid = ini.ReadBool(kCsv, "Valid", false);
    s.Separator = ini.ReadBool(kCsv, "Separator", false);
    s.Index = ini.ReadBool(kCsv, "Index", true);
    s.DateInTime = ini.ReadBool(kCsv, "DateInTime", true);
    s.CsvLatLonDecimal = ini.ReadString(kCsv, "LatLonDecimal", "7");
    s.CsvAltitudeDecimal = ini.ReadString(kCsv, "AltitudeDecimal", "3");
    s.CsvSpeedDecimal = ini.ReadString(kCsv, "SpeedDecimal", "3");
    s.WithGPSname = ini.ReadBool(kCsv, "WithGPSname", true);
    s.SepUsedView = ini.ReadBool(kCsv, "SepUsedView", false);
    s.TrackNum = ini.ReadBool(kCsv, "TrackNum", true);

    s.Geoid = ini.ReadString(kNmea, "Geoid", "");
    s.WPL_Prefix = ini.ReadString(kNmea, "WPL_Prefix", "KARTOVEX_");
    s.NmeaLatLonDecimal = ini.ReadString(kNmea, "LatLonDecimal", "6");
    s.NmeaAltitudeDecimal = ini.ReadString(kNmea, "AltitudeDecimal", "3");
    s.NmeaSpeedDecimal = ini.ReadString(kNmea, "SpeedDecimal", "3");
    s.GeoidModel = ini.ReadString(kNmea, "GeoidModel", "");
    s.DataPath = WithFolderSeparator(ini.ReadString(kNmea, "DataPath", ""));
    s.GeoidDataDir = s.DataPath.empty() ? env.programDir : s.DataPath;

    s.ProxyHost = ini.ReadString(kProxy, "ProxyHost", "");
    s.ProxyPort = ini.ReadString(kProxy, "ProxyPort", "21");
    s.ProxyUserName = ini.ReadString(kProxy, "UserName", "");
    s.ProxyPassword = ini.ReadString(kProxy, "Password", "");
    s.ProxyType = ini.ReadString(kProxy, "ProxyType", "UserSite");
    s.UseProxy = ini.ReadBool(kProxy, "UseProxy", false);
    s.AutoSet = ini.ReadBool(kProxy, "AutoSet", true);
    s.FTPHost = ini.ReadString(kFtp, "FTPHost", "");
    s.FTPPort = ini.ReadString(kFtp, "FTPPort", "21");
    s.FTPUserName = ini.ReadString(kFtp, "UserName", "");
    s.FTPPassword = ini.ReadString(kFtp, "Password", "");
    s.FTPFileName = ini.ReadString(kFtp, "FileName", "MTK14.EPO");
    s.SourceFTP = ini.ReadBool(kSource, "FTP", true);
    s.SourceHTTP = ini.ReadBool(kSource, "HTTP", false);
    s.HTTP_URL = ini.ReadString(kSource, "HTTP_URL", "");
    s.FilePath = ini.ReadString(kSource, "FilePath", "");
    if (s.FilePath.empty()) {
      s.FilePath =
          env.documentsDir + (s.FTPFileName.empty() ? std::string("MTK8d.EPO") : s.FTPFileName);
    }
    s.FilterIdx = ini.ReadInteger(kSource, "FilterIdx", 1);
    s.EpoDialogDir = FolderOf(s.FilePath);

    s.GpsData = ini.ReadSectionValues(kGpsData);
  } catch (const std::exception&) {
    // A damaged file ends the reading here; the values read so far stay.
  }
  return rows;
}

void WriteSettings(IniFile& ini, const Settings& s, const SettingsEnvironment& env) {
  ini.WriteString(kOption, "Version", env.currentTag);
  ini.WriteString(kOption, "ComPort", s.ComPort);
  ini.WriteString(kOption, "ComBaud", s.ComBaud);
  ini.WriteString(kOption, "SaveFolder", s.SaveFolder);
  ini.WriteString(kOption, "KARTOVEX", s.KARTOVEX);
  ini.WriteString(kOption, "KARTOVEXop", s.KARTOVEXop);
  ini.WriteBool(kOption, "KARTOVEXauto", s.KARTOVEXauto);
  ini.WriteBool(kOption, "KARTOVEXquit", s.KARTOVEXquit);
  ini.WriteBool(kOption, "StayScan", s.StayScan);
  ini.WriteInteger(kOption, "MaxSNR", s.MaxSNR);
  ini.WriteBool(kOption, "EPO_Save", s.EPO_Save);
  ini.WriteBool(kOption, "HTTP_EPO_Save", s.HTTP_EPO_Save);
  ini.WriteBool(kOption, "ToCSV", s.ToCSV);
  ini.WriteBool(kOption, "ToNMEA", s.ToNMEA);
  ini.WriteInteger(kOption, "MemoMaxLine", s.MemoMaxLine);
  ini.WriteString(kOption, "SearchWait", s.SearchWait);
  ini.WriteInteger(kOption, "LogDateOffset", s.LogDateOffset);
  ini.WriteBool(kOption, "TimeVerification", s.TimeVerification);
  ini.WriteBool(kOption, "EOWfix", s.EOWfix);
  ini.WriteBool(kOption, "RTCfix", s.RTCfix);
  ini.WriteBool(kOption, "SelByUTC", s.SelByUTC);
  ini.WriteBool(kOption, "SkipOneTrack", s.SkipOneTrack);
  ini.WriteInteger(kOption, "MaxBaud", s.MaxBaud);
  ini.WriteInteger(kOption, "BlocksSize", s.BlocksSize);
  ini.WriteBool(kOption, "ToGPX", s.ToGPX);
  ini.WriteBool(kOption, "SaveRawLog", s.SaveRawLog);
  ini.WriteBool(kOption, "FullRead", s.FullRead);

  ini.WriteBool(kFileName, "UTC_Time", s.UTC_Time);
  ini.WriteString(kFileName, "Time_format", s.Time_format);

  ini.WriteString(kFlashId, "1MB", s.FlashId1MB);
  ini.WriteString(kFlashId, "2MB", s.FlashId2MB);
  ini.WriteString(kFlashId, "4MB", s.FlashId4MB);
  ini.WriteString(kFlashId, "8MB", s.FlashId8MB);
  ini.WriteString(kFlashId, "16MB", s.FlashId16MB);

  ini.WriteInteger(kFont, "Char_set", s.Char_set & 0xFF);
  ini.WriteString(kFont, "Font_Name", s.Font_Name);
  ini.WriteInteger(kFont, "Font_Size", s.Font_Size);

  ini.WriteBool(kMonitor, "NMEA", s.MonitorNMEA);
  ini.WriteBool(kMonitor, "MTK", s.MonitorMTK);
  ini.WriteBool(kMonitor, "Log", s.MonitorLog);
  ini.WriteBool(kMonitor, "Cmd", s.MonitorCmd);

  ini.WriteBool(kCsv, "NSEW", s.NSEW);
  ini.WriteBool(kCsv, "Units", s.Units);
  ini.WriteBool(kCsv, "Valid", s.Valid);
  ini.WriteBool(kCsv, "Separator", s.Separator);
  ini.WriteBool(kCsv, "Index", s.Index);
  ini.WriteBool(kCsv, "DateInTime", s.DateInTime);
  ini.WriteString(kCsv, "LatLonDecimal", s.CsvLatLonDecimal);
  ini.WriteString(kCsv, "AltitudeDecimal", s.CsvAltitudeDecimal);
  ini.WriteString(kCsv, "SpeedDecimal", s.CsvSpeedDecimal);
  ini.WriteBool(kCsv, "WithGPSname", s.WithGPSname);
  ini.WriteBool(kCsv, "SepUsedView", s.SepUsedView);
  ini.WriteBool(kCsv, "TrackNum", s.TrackNum);

  ini.WriteString(kNmea, "GeoidModel", s.GeoidModel);
  ini.WriteString(kNmea, "Geoid", s.Geoid);
  ini.WriteString(kNmea, "WPL_Prefix", s.WPL_Prefix);
  ini.WriteString(kNmea, "LatLonDecimal", s.NmeaLatLonDecimal);
  ini.WriteString(kNmea, "AltitudeDecimal", s.NmeaAltitudeDecimal);
  ini.WriteString(kNmea, "SpeedDecimal", s.NmeaSpeedDecimal);
  ini.WriteString(kNmea, "DataPath", s.DataPath);

  ini.WriteBool(kSource, "FTP", s.SourceFTP);
  ini.WriteBool(kSource, "HTTP", s.SourceHTTP);
  ini.WriteString(kSource, "HTTP_URL", s.HTTP_URL);
  ini.WriteString(kSource, "FilePath", s.FilePath);
  ini.WriteInteger(kSource, "FilterIdx", s.FilterIdx);

  ini.WriteString(kProxy, "ProxyHost", s.ProxyHost);
  ini.WriteString(kProxy, "ProxyPort", s.ProxyPort);
  ini.WriteString(kProxy, "UserName", s.ProxyUserName);
  ini.WriteString(kProxy, "Password", s.ProxyPassword);
  ini.WriteString(kProxy, "ProxyType", s.ProxyType);
  ini.WriteBool(kProxy, "UseProxy", s.UseProxy);
  ini.WriteBool(kProxy, "AutoSet", s.AutoSet);

  ini.WriteString(kFtp, "FTPHost", s.FTPHost);
  ini.WriteString(kFtp, "FTPPort", s.FTPPort);
  ini.WriteString(kFtp, "UserName", s.FTPUserName);
  ini.WriteString(kFtp, "Password", s.FTPPassword);
  ini.WriteString(kFtp, "FileName", s.FTPFileName);

  WriteGrid(ini, kEgm25, s.Egm2008_25);
  WriteGrid(ini, kEgm10, s.Egm2008_10);
  WriteGrid(ini, kGsi, s.Gsi);
  ini.WriteBool(kGsi, "Spline", s.Spline);
  ini.WriteString(kCustomGeoid, "fname", s.CustomGeoidFname);
  ini.WriteString(kCustomGeoid, "Ext", s.CustomGeoidExt);

  ini.WriteInteger(kOption, "MainTop", s.MainTop);
  ini.WriteInteger(kOption, "MainLeft", s.MainLeft);
  ini.WriteInteger(kOption, "TracSelHeight", s.TracSelHeight);

  for (const auto& [key, row] : s.GpsData) ini.WriteString(kGpsData, key, row);
}

// --- Where the file lives ---

SettingsLocation DefaultSettingsLocation(std::vector<std::string> args) {
  return {ProgramFile(), std::move(args), UserConfigDir(), IsWritableDir};
}

std::string MovedIfNotWritable(const std::string& path, const SettingsLocation& where) {
  const std::string dir = FolderOf(path);
  const auto writable = where.writable ? where.writable : IsWritableDir;
  if (writable(dir.empty() ? std::string("./") : dir)) return path;
  if (!MakeDirs(where.userDir)) throw std::runtime_error("Cannot create : " + where.userDir);
  const std::string moved = where.userDir + FileNameOf(path);
  if (FileExists(path) && FileNewestTime(path) > FileNewestTime(moved)) {
    if (!CopyFileAtomic(path, moved, IniFile::kFileMode)) {
      throw std::runtime_error("Cannot Copy : " + moved);
    }
  }
  return moved;
}

std::string ResolveSettingsPath(const SettingsLocation& where) {
  const std::string programDir = FolderOf(where.programFile);
  std::string name = FileNameOf(where.programFile);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  name += ".ini";
  const auto place = [&](const std::string& fileName) {
    return FileExists(programDir + fileName) ? programDir + fileName : where.userDir + fileName;
  };
  std::string path = place(name);
  for (const std::string& arg : where.args) {
    const std::string lower = Lower(arg);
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
  if (Control* c = main.Find("ComboBoxGeoid")) c->SetItems(GeoidModelItems(s));
  for (const BoolBinding& b : kMainChecks) {
    if (Control* c = main.Find(b.control)) c->SetChecked(s.*b.member);
  }
  for (const TextBinding& b : kMainTexts) {
    if (Control* c = main.Find(b.control)) c->SetText(s.*b.member);
  }
  if (Control* c = main.Find("ComboBoxBlocks")) c->SetItemIndex(s.BlocksSize);
  if (Control* c = main.Find("RadioButtonFTP")) c->SetChecked(s.SourceFTP);
  if (Control* c = main.Find("RadioButtonHTTP")) c->SetChecked(s.SourceHTTP);
  if (!s.SourceFTP && !s.SourceHTTP) {
    if (Control* c = main.Find("RadioButtonFile")) c->SetChecked(true);
  }
  if (windows.portScan != nullptr) {
    if (Control* c = windows.portScan->Find("CheckBoxAllChk")) c->SetChecked(s.StayScan);
  }
  if (windows.trackSel != nullptr) {
    if (Control* c = windows.trackSel->Find("CheckBoxByUTC")) c->SetChecked(s.SelByUTC);
    Rect r = windows.trackSel->Bounds();
    if (s.TracSelHeight > 0) r.height = s.TracSelHeight;
    windows.trackSel->SetBounds(r);
  }
}

void SettingsStore::FromControls() {
  Settings& s = values;
  Form& main = svc_.main;
  for (const BoolBinding& b : kMainChecks) {
    if (const Control* c = main.Find(b.control)) s.*b.member = c->Checked();
  }
  for (const TextBinding& b : kMainTexts) {
    if (const Control* c = main.Find(b.control)) s.*b.member = c->Text();
  }
  if (const Control* c = main.Find("ComboBoxBlocks"); c != nullptr && !c->Items().empty()) {
    s.BlocksSize = c->ItemIndex();
  }
  if (const Control* c = main.Find("RadioButtonFTP")) s.SourceFTP = c->Checked();
  if (const Control* c = main.Find("RadioButtonHTTP")) s.SourceHTTP = c->Checked();
  if (windows.portScan != nullptr) {
    if (const Control* c = windows.portScan->Find("CheckBoxAllChk")) s.StayScan = c->Checked();
  }
  if (windows.trackSel != nullptr) {
    if (const Control* c = windows.trackSel->Find("CheckBoxByUTC")) s.SelByUTC = c->Checked();
    s.TracSelHeight = windows.trackSel->Bounds().height;
  }
  const Rect& r = svc_.main.Bounds();
  s.MainTop = r.top;
  s.MainLeft = r.left;
}

void SettingsStore::ApplyFont() {
  Settings& s = values;
  const int dpi = env.screenDpi > 0 ? env.screenDpi : 96;
  s.MainFont = FontSpec{s.Font_Name, MulDiv(s.Font_Size, 96, dpi), s.Char_set};
  for (const auto& control : svc_.main.Controls()) control->SetFont(s.MainFont);
  for (const char* name : kTopRow) {
    if (Control* c = svc_.main.Find(name)) {
      c->SetFont(FontSpec{"Arial", s.MainFont.size + 1, s.Char_set});
    }
  }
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
  if (values.MainLeft != kNotPlaced && values.MainTop != kNotPlaced) {
    probe.left = values.MainLeft;
    probe.top = values.MainTop;
  }
  const Point p =
      PlaceWindow(values.MainLeft, values.MainTop, size, svc_.dialogs.WorkAreaFor(probe));
  main.SetBounds({p.x, p.y, size.width, size.height});
}

void SettingsStore::LoadSettings() {
  values.UserDate = MakeDateOrder(env.shortDateFormat, env.dateSeparator);
  values.FixedDate = MakeDateOrder("yyyy/mm/dd", '/');
  svc_.state.ShortDatePattern = values.UserDate.pattern;
  try {
    if (!FileExists(SettingsPath)) IniFile::CreateEmpty(SettingsPath);
    IniFile ini(SettingsPath);
    Settings fresh;
    fresh.UserDate = values.UserDate;
    fresh.FixedDate = values.FixedDate;
    if (windows.trackSel != nullptr) fresh.TracSelHeight = windows.trackSel->Bounds().height;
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
  svc_.state.GeoidRequest = true;
}

IniFile SettingsStore::Snapshot() {
  FromControls();
  if (CatalogueRows) values.GpsData = CatalogueRows();
  IniFile profile;
  WriteSettings(profile, values, env);
  return profile;
}

void SettingsStore::KeepChangesOnly() {
  try {
    start_ = Snapshot();
  } catch (const std::exception&) {
    start_ = IniFile();
  }
}

bool SettingsStore::SaveSettings() {
  try {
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
        if (!start_->ValueExists(section, key) || start_->ReadString(section, key, "") != value)
          ini.WriteString(section, key, value);
      }
    }
    return !ini.Modified() || ini.UpdateFile();
  } catch (const std::exception&) {
    return false;
  }
}

bool SettingsStore::DropFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  const std::string& path = paths.front();
  const std::string lower = Lower(path);
  auto endsWith = [&lower](std::string_view ext) {
    return lower.size() > ext.size() &&
           lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0;
  };
  if (endsWith(".ini")) {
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
    values.FilePath = path;
    if (Control* c = svc_.main.Find("LabeledEditAGPSSouce")) c->SetText(path);
    return true;
  }
  return false;
}

void InstallSettings(Engine& engine, SettingsStore& store) {
  store.env.languageEnglish = engine.svc.languageEnglish;
  GpsModelCatalogue& models = engine.models;
  store.LoadCatalogue = [&models](const std::vector<CatalogueRow>& rows) {
    models.LoadCatalogue(rows);
  };
  store.CatalogueRows = [&models] { return models.CatalogueRows(); };
  engine.hooks.SaveSettings = [&store] { store.SaveSettings(); };
}

}  // namespace quarnel
