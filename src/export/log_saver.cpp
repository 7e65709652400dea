#include "export/log_saver.h"

#include <cmath>

#include "common/settings_values.h"
#include "device/services.h"
#include "export/log_record.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quarnel {

namespace {

constexpr const char* kSaveFilter =
    "All log file (*.csv,*.nmea,*.nme)|*.csv;*.nmea;*.nme|CSV file (*.csv)|*.csv|"
    "NMEA file (*.nmea)|*.nmea|All (*.*)|*.*";
constexpr const char* kSaveCanceled = "Save canceled.";
constexpr unsigned kLogFileMode = 0644;

// The folder part of a path, without the final "/"; empty when there is none.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without the extension of its file name (from the last "." of the name on).
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return path;  // ".name" only
  return path.substr(0, dot);
}

bool CheckedOr(Form& main, std::string_view name, bool fallback) {
  const Control* c = main.Find(name);
  return c != nullptr ? c->Checked() : fallback;
}

// The save's choices that have no place in ExportOptions: the GPX file and the raw image.
bool WantGpx(Form& main, const Settings& s) {
  return CheckedOr(main, "CheckBoxGPXO", s.ToGPX);
}
bool WantRawLog(Form& main, const Settings& s) {
  return CheckedOr(main, "CheckBoxRawLog", s.SaveRawLog);
}

double RoundToSecond(double days) {
  return std::round(days * 86400.0) / 86400.0;
}

// Restores the cursor when the save ends, however it ends.
class WaitCursor {
 public:
  explicit WaitCursor(Screen& screen) : screen_(screen), before_(screen.Cursor()) {
    screen_.SetCursor(CursorKind::Wait);
  }
  ~WaitCursor() { screen_.SetCursor(before_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  Screen& screen_;
  CursorKind before_;
};

}  // namespace

std::string FileNameFromTime(double time, std::string_view pattern) {
  std::string p(pattern);
  for (char& c : p) {
    if (c == '<' || c == '>') c = '"';
  }
  const std::string formatted = FormatDateTime(p, time);
  std::string name;
  name.reserve(formatted.size());
  for (char c : formatted) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
      case '.':
        break;
      default:
        name += c;
    }
  }
  return name;
}

std::vector<std::string> ConverterArguments(const std::string& savedFile, std::string_view options,
                                            bool quit) {
  std::vector<std::string> args;
  if (!savedFile.empty()) args.push_back(savedFile);
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : options) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) args.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) args.push_back(word);
  if (quit) args.push_back("/Q");
  return args;
}

LogSaver::LogSaver(Services& svc) : svc_(svc) {
  converterDialog_.fileName = "KARTOVEX.exe";
  converterDialog_.filter = "EXE file|*.exe|All|*.*";
  converterDialog_.defaultExt = "*.exe";
  converterDialog_.filterIndex = 1;
}

void LogSaver::SetStatus(std::string text) {
  svc_.main["LabelStatus"].SetText(std::move(text));
}

std::string LogSaver::DefaultFileName() const {
  const Settings& s = *svc_.settings;
  double t = RoundToSecond(svc_.records != nullptr ? CsvFirstRecordTime(*svc_.records) : 0);
  if (!s.UTC_Time) t += RoundToSecond(svc_.clock.LocalOffsetDays());
  return FileNameFromTime(t, s.Time_format);
}

CsvModel LogSaver::Model() const {
  CsvModel m;
  m.name = svc_.state.GpsDisplayName;
  if (m.name.empty()) m.name = CallHook(svc_.hooks.DeviceDisplayName);
  m.formatCode = svc_.state.FormatCode;
  if (auxColumns) {
    m.aux = auxColumns();
  } else {
    for (int i = 0; i < 4; ++i)
      m.aux[static_cast<size_t>(i)] = {"Aux" + std::to_string(i + 1), "%1.0F"};
  }
  return m;
}

// The save dialog with the current path's name; on OK `path` is the chosen file as a full path
// and its folder becomes the dialog's initial folder.
bool LogSaver::ChooseWithDialog(std::string& path) {
  Settings& s = *svc_.settings;
  FileDialogParams params;
  params.initialDir = s.SaveFolder;
  params.fileName = NameOf(path);
  params.filter = kSaveFilter;
  params.filterIndex = 1;
  if (!svc_.dialogs.SaveFile(params)) return false;
  path = FullPath(params.fileName);
  s.SaveFolder = FolderOf(path);
  return true;
}

void LogSaver::Save() {
  MainState& st = svc_.state;
  Settings& s = *svc_.settings;
  const ExportOptions options = ReadExportOptions(svc_.main, s);

  // The path: made up in the automatic mode, else chosen in the dialog.
  std::string path;
  if (st.ScanAndDownload) {
    std::string folder = s.SaveFolder.empty() ? ProgramDir() : s.SaveFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    path = folder + DefaultFileName();
  } else {
    path = DefaultFileName();
    if (!ChooseWithDialog(path)) {
      SetStatus(kSaveCanceled);
      return;
    }
  }

  std::string base;
  if (st.QuitWhenDone) {
    // Quiet: no questions. Unattended saving needs the automatic mode's own path.
    if (!st.ScanAndDownload) {
      SetStatus(kSaveCanceled);
      return;
    }
    base = path;
  } else {
    for (;;) {
      base = WithoutExtension(path);
      const std::string csv = base + ".csv";
      const std::string nmea = base + ".nmea";
      std::string list;
      if (options.WriteCsv && FileExists(csv)) list = "  " + csv;
      if (options.WriteNmea && FileExists(nmea)) list += list.empty() ? nmea : "\r\n  " + nmea;
      const std::string gpx = base + ".gpx";
      if (WantGpx(svc_.main, s) && FileExists(gpx)) list += list.empty() ? gpx : "\r\n  " + gpx;
      const std::string bin = base + ".bin";
      if (WantRawLog(svc_.main, s) && rawImage && !rawImage().empty() && FileExists(bin))
        list += list.empty() ? bin : "\r\n  " + bin;
      if (list.empty()) break;
      const std::string question = svc_.Msg("File exists :\r\n", "ファイルが存在しています :\r\n") +
                                   list + " " + "\r\n" + "\n" +
                                   svc_.Msg(" Overwrite?", " 上書きしますか?");
      const MessageResult answer =
          svc_.Message(question, MessageKind::Warning, MessageButtons::YesNoCancel);
      if (answer == MessageResult::Yes) break;
      if (answer != MessageResult::No || !ChooseWithDialog(path)) {
        SetStatus(kSaveCanceled);
        return;
      }
    }
  }

  SetStatus("");
  savedFile_.clear();
  {
    WaitCursor cursor(svc_.screen);
    if (!WriteFiles(options, base)) {
      st.ScanAndDownload = false;
      svc_.Message(svc_.Msg("Log Write error!!", "ログ書き込みエラー!!"), MessageKind::Error);
      return;
    }
  }

  if (options.RunConverter) RunConverter();
  if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(true);

  // The unattended switches act on one save only.
  if (st.ScanAndDownload) {
    if (st.AutoErase && st.DownloadCounter < 0 && !st.RescueMode)
      CallHook(svc_.hooks.OpenEraseDialog);
    st.ScanAndDownload = false;
    st.AutoErase = false;
  }
}

bool LogSaver::WriteFiles(const ExportOptions& options, const std::string& base) {
  MainState& st = svc_.state;
  const RecordStore empty;
  const RecordStore& store = svc_.records != nullptr ? *svc_.records : empty;
  int32_t mask = recordMask ? recordMask() : st.FlushFormatMask;
  const std::string name = NameOf(base);
  std::string status;

  if (options.WriteCsv) {
    if (st.BinaryMode) {
      mask = options.TrackNum ? (mask | kCsvTrackNumberBit) : (mask & ~kCsvTrackNumberBit);
    }
    const std::string text = WriteCsv(store, options, Model(), mask);
    if (!WriteFileAtomic(base + ".csv", text, kLogFileMode)) return false;
    savedFile_ = base + ".csv";
    status = "Log saved: " + name + ".csv";
  }

  if (options.WriteNmea) {
    NmeaOptions n;
    n.latLonDecimals = options.NmeaLatLonDecimal;
    n.altitudeDecimals = options.NmeaAltitudeDecimal;
    n.speedDecimals = options.NmeaSpeedDecimal;
    n.useGrid = options.GeoidModel != 0;
    n.fixedGeoidText = options.FixedGeoid;
    n.wplPrefix = options.WplPrefix;
    n.heightsAboveMsl = st.MslAltitude;
    int outOfRange = 0;
    std::string text;
    {
      // The grid is held only while the text is built.
      const GeoidLookup geoid = n.useGrid && loadGeoid ? loadGeoid(options) : GeoidLookup{};
      text = WriteNmea(store, n, recordMask ? recordMask() : st.FlushFormatMask, geoid, outOfRange);
    }
    if (outOfRange > 0) {
      svc_.Message(NmeaOutOfRangeMessage(outOfRange, svc_.languageEnglish),
                   MessageKind::Information);
    }
    text += "\r\n";
    if (!WriteFileAtomic(base + ".nmea", text, kLogFileMode)) return false;
    if (savedFile_.empty()) savedFile_ = base + ".nmea";
    status = status.empty() ? "Log saved: " + name + ".nmea" : status + " && " + name + ".nmea";
  }

  if (WantGpx(svc_.main, *svc_.settings)) {
    GpxOptions g;
    g.altitudeDecimals = options.NmeaAltitudeDecimal;
    g.useGrid = options.GeoidModel != 0;
    g.fixedGeoidText = options.FixedGeoid;
    g.heightsAboveMsl = st.MslAltitude;
    g.trackName = name;
    g.waypointPrefix = options.WplPrefix;
    int outOfRange = 0;
    std::string text;
    {
      const GeoidLookup geoid = g.useGrid && loadGeoid ? loadGeoid(options) : GeoidLookup{};
      text = WriteGpx(store, g, recordMask ? recordMask() : st.FlushFormatMask, geoid, outOfRange);
    }
    // The NMEA file already told of points outside the grid.
    if (outOfRange > 0 && !options.WriteNmea) {
      svc_.Message(NmeaOutOfRangeMessage(outOfRange, svc_.languageEnglish),
                   MessageKind::Information);
    }
    if (!WriteFileAtomic(base + ".gpx", text, kLogFileMode)) return false;
    if (savedFile_.empty()) savedFile_ = base + ".gpx";
    status = status.empty() ? "Log saved: " + name + ".gpx" : status + " && " + name + ".gpx";
  }

  // The raw image: the flash bytes as the download read them (MTK log downloads only).
  if (WantRawLog(svc_.main, *svc_.settings) && rawImage && !st.BinaryMode) {
    const std::string_view bytes = rawImage();
    if (!bytes.empty()) {
      if (!WriteFileAtomic(base + ".bin", bytes, kLogFileMode)) return false;
      status = status.empty() ? "Log saved: " + name + ".bin" : status + " && " + name + ".bin";
    }
  }
  SetStatus(status);
  return true;
}

void LogSaver::RunConverter() {
  Settings& s = *svc_.settings;
  if (!FileExists(s.KARTOVEX)) {
    if (converterDialog_.initialDir.empty()) converterDialog_.initialDir = FolderOf(s.KARTOVEX);
    const bool chosen = svc_.dialogs.OpenFile(converterDialog_);
    if (!chosen) {
      SetStatus("Canceled");
      return;
    }
    s.KARTOVEX = FullPath(converterDialog_.fileName);
    converterDialog_.initialDir = FolderOf(s.KARTOVEX);
  }
  const Control* quit = svc_.main.Find("CheckBoxQuit");
  const bool quitWhenDone = quit != nullptr ? quit->Checked() : s.KARTOVEXquit;
  converterPid_ =
      StartProgram(s.KARTOVEX, ConverterArguments(savedFile_, s.KARTOVEXop, quitWhenDone));
  SetStatus(converterPid_ < 0 ? "Can't execute KARTOVEX" : "");
}

void LogSaver::CheckBoxCSVOClick() {
  Form& f = svc_.main;
  if (!f["CheckBoxCSVO"].Checked() && !f["CheckBoxNMEAO"].Checked() &&
      !CheckedOr(f, "CheckBoxGPXO", false))
    f["CheckBoxNMEAO"].SetChecked(true);
}

void LogSaver::CheckBoxNMEAOClick() {
  Form& f = svc_.main;
  if (!f["CheckBoxCSVO"].Checked() && !f["CheckBoxNMEAO"].Checked() &&
      !CheckedOr(f, "CheckBoxGPXO", false))
    f["CheckBoxCSVO"].SetChecked(true);
}

void InstallSaving(Services& svc, LogSaver& saver) {
  svc.hooks.SaveLog = [&saver] { saver.Save(); };
  Form& f = svc.main;
  f["ButtonSave"].OnClick = [&saver] { saver.Save(); };
  if (Control* kml = f.Find("ButtonToKML")) kml->OnClick = [&saver] { saver.RunConverter(); };
  f["CheckBoxCSVO"].OnClick = [&saver] { saver.CheckBoxCSVOClick(); };
  f["CheckBoxNMEAO"].OnClick = [&saver] { saver.CheckBoxNMEAOClick(); };
  if (Control* gpx = f.Find("CheckBoxGPXO")) {
    // Leaving no file kind checked brings "CSV" back.
    gpx->OnClick = [&f] {
      if (!f["CheckBoxCSVO"].Checked() && !f["CheckBoxNMEAO"].Checked() &&
          !f["CheckBoxGPXO"].Checked())
        f["CheckBoxCSVO"].SetChecked(true);
    };
  }
}

}  // namespace quarnel
