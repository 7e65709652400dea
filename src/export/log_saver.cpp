/*
 * Saves the decoded log to files that the user chooses or that are named automatically, and hands
 * them to an external converter. Save reads the export and split options, splits the records into
 * parts and builds a name from a record time. It then settles the path through the dialog or the
 * save folder and resolves clashes with existing files, after which WriteFiles writes every
 * planned file and sets the status line. The saver remembers the base, the log identity and the
 * output kinds of its last save, so ConvertLog can write GPX, KML or KMZ files beside them and
 * start the converter on the first record file written. InstallSaving connects the buttons and
 * check boxes of the main form to these methods and captures the saver by reference.
 */
#include "export/log_saver.h"

#include <cmath>

#include "common/message_box.h"
#include "common/settings_values.h"
#include "device/auto_run.h"
#include "device/services.h"
#include "export/log_record.h"
#include "export/output_kinds.h"
#include "export/save_plan.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace quarnel {

namespace {

// Pairs of a shown description and its patterns, separated by '|'; filterIndex 1 selects the first
// pair.
constexpr const char* kSaveFilter =
    "All log file (*.csv,*.nmea,*.nme)|*.csv;*.nmea;*.nme|CSV file (*.csv)|*.csv|"
    "NMEA file (*.nmea)|*.nmea|All (*.*)|*.*";
constexpr const char* kSaveCanceled = "Save canceled.";
constexpr unsigned kLogFileMode = 0644;

// The folder part of a path, without the final "/"; empty when there is none.
std::string FolderOf(const std::string& path) {
  // Examples: "/a/b.csv" gives "/a", "/b.csv" gives "/" so the root is kept, and "b.csv" gives "".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  // The part after the last '/', or the whole path when it has none.
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path without the extension of its file name (from the last "." of the name on).
std::string WithoutExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  // A dot inside a folder name, as in "/d.x/log", is not an extension, so the path comes back
  // unchanged.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  // A name that starts with its only dot, such as "/d/.csv", also stays whole, while "/d/a.b.csv"
  // gives "/d/a.b".
  if (dot == (slash == std::string::npos ? 0 : slash + 1)) return path;  // ".name" only
  return path.substr(0, dot);
}

double RoundToSecond(double days) {
  // Days times 86400 are seconds. Example: 1.00001 days is 86400.864 s, which rounds to 86401 s
  // and is divided back into days.
  return std::round(days * 86400.0) / 86400.0;
}

// Restores the cursor when the save ends, however it ends.
class WaitCursor {
 public:
  // The cursor in use is saved before the wait cursor replaces it, so the destructor restores
  // whatever was shown, also on an early return.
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
  std::string name = FileNameFromPattern(time, pattern);
  // A pattern that leaves nothing (empty, only quotes or slashes) would give hidden files such
  // as ".csv": the default pattern names the file instead.
  if (name.find_first_not_of(' ') == std::string::npos)
    name = FileNameFromPattern(time, kDefaultTimeFormat);
  return name;
}

std::string FileNameFromPattern(double time, std::string_view pattern) {
  std::string p(pattern);
  for (char& c : p) {
    // Angle brackets in the pattern become double quotes before formatting; FormatDateTime
    // receives the changed pattern.
    if (c == '<' || c == '>') c = '"';
  }
  const std::string formatted = FormatDateTime(p, time);
  std::string name;
  name.reserve(formatted.size());
  // Path separators, characters reserved in file names and dots are dropped from the formatted
  // text. The name therefore carries no extension of its own, and callers add the extensions.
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
  // The saved file, when there is one, is the first argument, and "/Q" is the last when quit is
  // set.
  std::vector<std::string> args;
  if (!savedFile.empty()) args.push_back(savedFile);
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : options) {
    // Quote marks switch quoting on and off and are not copied. They still start a word, so ""
    // yields an empty argument. Example: -a "b c" d gives -a, b c and d.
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
  // Programs here have no extension of their own: the chooser shows every file.
  converterDialog_.filter = "All files|*";
  converterDialog_.filterIndex = 1;
}

void LogSaver::SetStatus(std::string text) {
  svc_.main["LabelStatus"].SetText(std::move(text));
}

std::string LogSaver::DefaultFileName() const {
  const Settings& s = *svc_.settings;
  // With no records the time is 0. The local offset is rounded on its own, so the sum stays on
  // whole seconds.
  double t = RoundToSecond(svc_.records != nullptr ? CsvFirstRecordTime(*svc_.records) : 0);
  if (!s.UTC_Time) t += RoundToSecond(svc_.clock.LocalOffsetDays());
  return FileNameFromTime(t, s.Time_format);
}

CsvModel LogSaver::Model() const {
  CsvModel m;
  m.name = svc_.state.GpsDisplayName;
  // The display name from the state is preferred, and the hook is asked only when that name is
  // empty.
  if (m.name.empty()) m.name = CallHook(svc_.hooks.DeviceDisplayName);
  m.formatCode = svc_.state.FormatCode;
  // Without the aux callback, the four columns are titled Aux1 to Aux4 and use the format %1.0F.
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
  // The folder of the chosen file becomes SaveFolder, so the next save dialog opens there.
  s.SaveFolder = FolderOf(path);
  return true;
}

std::string LogSaver::FreeBase(const std::string& base, const std::vector<ExportPart>& parts,
                               const ExportOptions& options) const {
  // A candidate is taken when any file the plan would write for it exists, including the raw image
  // when there is one.
  const auto taken = [&](const std::string& candidate) {
    for (const SaveFile& file : PlanFiles(parts, options, candidate, HaveRawImage()))
      if (FileExists(file.path)) return true;
    return false;
  };
  std::string candidate = base;
  // Tries base, then base-2, base-3 and so on until no planned file exists; the loop has no upper
  // limit.
  for (int n = 2; taken(candidate); ++n) candidate = base + "-" + std::to_string(n);
  return candidate;
}

bool LogSaver::HaveRawImage() const {
  // Binary-mode loggers never get a raw image file, and an empty image counts as none.
  return !svc_.state.BinaryMode && rawImage && !rawImage().empty();
}

void LogSaver::Report(Outcome outcome, const std::string& detail) {
  // Outcomes go only to an automatic run; a save started by hand reports nothing.
  if (svc_.run != nullptr) svc_.run->Report(AutoStep::Save, outcome, detail);
}

std::pair<size_t, double> LogSaver::LogIdentity() const {
  // The record count and the first record time together identify the loaded log, and {0, 0} means
  // none. A selection or a saved base is used only while this pair stays the same.
  if (svc_.records == nullptr || svc_.records->Count() == 0) return {0, 0};
  return {svc_.records->Count(), CsvFirstRecordTime(*svc_.records)};
}

bool LogSaver::Options(ExportOptions& options) {
  const Settings& s = *svc_.settings;
  options = ReadExportOptions(svc_.main, s);
  const Clock& clock = svc_.clock;
  std::string error;
  // The split stage gets the clock's local offset for any UTC time it asks about.
  if (!ReadSplitOptions(
          svc_.main, s, [&clock](double utc) { return clock.LocalOffsetAtDays(utc); },
          options.Split, error)) {
    SetStatus(error);
    svc_.Message(svc_.Msg("Filter and split: ", "フィルタと分割: ") + error, MessageKind::Error);
    return false;
  }
  if (adjustOptions) adjustOptions(options);
  // A selection applies only while it still belongs to the loaded log and picks at least one fix
  // record.
  if (ChosenFixes().second > 0) options.Split.chosen = chosen_;
  return true;
}

void LogSaver::ChooseRecords(std::vector<bool> chosen) {
  chosen_ = std::move(chosen);
  chosenLog_ = LogIdentity();
}

std::pair<size_t, size_t> LogSaver::ChosenFixes() const {
  // A selection made for another log, or whose size differs from the record count, counts as no
  // selection.
  if (chosen_.empty() || svc_.records == nullptr || chosenLog_ != LogIdentity() ||
      chosen_.size() != svc_.records->Count())
    return {0, 0};
  const RecordList recs = svc_.records->Records();
  size_t chosen = 0, fixes = 0;
  for (size_t i = 0; i < recs.size(); ++i) {
    // Satellite entries (kinds 1 and 3) are skipped, so both counts are of fix records only.
    if (recs[i].Kind != kKindFix && recs[i].Kind != kKindFixWithSats) continue;
    ++fixes;
    chosen += chosen_[i] ? 1 : 0;
  }
  return {chosen, fixes};
}

void LogSaver::Save() {
  MainState& st = svc_.state;
  Settings& s = *svc_.settings;
  ExportOptions options;
  if (!Options(options)) {
    Report(Outcome::Failed, svc_.main["LabelStatus"].Text());
    return;
  }
  // ScanAndDownload selects the automatic mode; an unattended run without it can only cancel
  // below.
  const bool automatic = st.ScanAndDownload;
  const bool unattended = svc_.run != nullptr && svc_.run->Unattended();
  // An incomplete download never takes the name of a complete one.
  const bool partial = svc_.run != nullptr && svc_.run->DownloadIncomplete();
  // The filter-and-split stage: which records go into which file.
  const RecordStore none;
  // With no records loaded, an empty store is split instead.
  const std::vector<ExportPart> parts =
      SplitForSave(svc_.records != nullptr ? *svc_.records : none, options, st.BinaryMode);
  if (parts.empty()) {
    constexpr const char* kNothingKept = "No record passed the filter: nothing saved.";
    SetStatus(kNothingKept);
    Report(Outcome::Failed, kNothingKept);
    return;
  }
  // The name comes from the time of the parts, in UTC or local time as set, followed by
  // kIncompleteSuffix for a partial download.
  const std::string name =
      FileNameFromTime(NameTime(parts, options, s.UTC_Time, svc_.clock.LocalOffsetDays()),
                       s.Time_format) +
      (partial ? kIncompleteSuffix : "");

  // The path: made up in the automatic mode, else chosen in the dialog.
  std::string path;
  if (automatic) {
    // An empty SaveFolder means the program's folder, and a '/' is added when the folder lacks
    // one.
    std::string folder = s.SaveFolder.empty() ? ProgramDir() : s.SaveFolder;
    if (folder.empty() || folder.back() != '/') folder += '/';
    path = folder + name;
  } else if (unattended) {
    // Nobody is there to choose a file; unattended saving needs the automatic mode's own path.
    SetStatus(kSaveCanceled);
    Report(Outcome::Failed, kSaveCanceled);
    return;
  } else {
    path = name;
    if (partial) {
      // The dialog proposes a name no file has: an incomplete result replaces nothing.
      std::string folder = s.SaveFolder;
      if (!folder.empty() && folder.back() != '/') folder += '/';
      // Only the name goes to the dialog, which opens in SaveFolder.
      path = NameOf(FreeBase(folder + name, parts, options));
    }
    if (!ChooseWithDialog(path)) {
      SetStatus(kSaveCanceled);
      Report(Outcome::Failed, kSaveCanceled);
      return;
    }
  }

  std::string base = WithoutExtension(path);
  // An automatic save of a partial download moves to the next free base without asking. A complete
  // automatic save that is unattended skips the check below and overwrites existing files.
  if (automatic && partial) {
    // Nothing on disk is replaced by an incomplete result.
    base = FreeBase(base, parts, options);
  } else if (!unattended) {
    for (;;) {
      // Each pass rebuilds the base from the path, so after a new choice in the dialog the check
      // runs again on the new name.
      base = WithoutExtension(path);
      std::string list;
      for (const SaveFile& planned : PlanFiles(parts, options, base, HaveRawImage())) {
        const std::string& file = planned.path;
        // The list's first line is indented only when it names the CSV file.
        if (FileExists(file))
          list += list.empty() ? (planned.kind->kind == OutputKind::Csv ? "  " : "") + file
                               : "\r\n  " + file;
      }
      if (list.empty()) break;
      // For a partial download, Yes takes the free name, No opens the dialog again, and Cancel
      // ends the save.
      if (partial) {
        // Never replaced by an incomplete result: the next free name is offered instead.
        const std::string free = FreeBase(base, parts, options);
        const std::string offer =
            svc_.Msg("File exists :\r\n", "ファイルが存在しています :\r\n") + list + "\r\n\n" +
            svc_.Msg("The download is incomplete and does not replace it. Save as ",
                     "ダウンロードは完了していないため上書きしません。次の名前で保存しますか: ") +
            NameOf(free) + svc_.Msg(" instead?", "");
        const MessageResult answer =
            svc_.Message(offer, MessageKind::Warning, MessageButtons::YesNoCancel);
        if (answer == MessageResult::Yes) {
          base = free;
          break;
        }
        if (answer != MessageResult::No || !ChooseWithDialog(path)) {
          SetStatus(kSaveCanceled);
          Report(Outcome::Failed, kSaveCanceled);
          return;
        }
        continue;
      }
      const std::string question = svc_.Msg("File exists :\r\n", "ファイルが存在しています :\r\n") +
                                   list + " " + "\r\n" + "\n" +
                                   svc_.Msg(" Overwrite?", " 上書きしますか?");
      const MessageResult answer =
          svc_.Message(question, MessageKind::Warning, MessageButtons::YesNoCancel);
      // Yes overwrites the files. No returns to the dialog, and the loop checks the new choice.
      // Cancel, or closing the dialog, ends the save.
      if (answer == MessageResult::Yes) break;
      if (answer != MessageResult::No || !ChooseWithDialog(path)) {
        SetStatus(kSaveCanceled);
        Report(Outcome::Failed, kSaveCanceled);
        return;
      }
    }
  }

  SetStatus("");
  // savedFile_ is emptied so that WriteFiles records the first record file of this save as the
  // converter's input.
  savedFile_.clear();
  {
    WaitCursor cursor(svc_.screen);
    std::string error, failedPath;
    // A failed write returns before the saved base, identity and kinds are updated, so they still
    // describe the previous save.
    if (!WriteFiles(options, parts, base, error, failedPath)) {
      Report(Outcome::Failed, ShowWriteError(failedPath, error));
      return;
    }
  }
  if (partial) {
    const std::string line =
        "The download is incomplete: saved as " + base + ".* (" + svc_.run->DownloadMissing() + ")";
    svc_.Monitor(line);
    SetStatus(svc_.main["LabelStatus"].Text() + " (incomplete)");
  }

  // ConvertLog uses these three to put its files beside this save and to skip the kinds already
  // written.
  savedBase_ = base;
  savedLog_ = LogIdentity();
  savedKinds_ = options;
  // After a save, the conversion writes only the GPX, KML or KMZ kinds that this save did not
  // write.
  if (options.RunConverter) ConvertLog(true);
  if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(true);
  // The automatic run decides on the erase: only after a complete download saved in full.
  Report(Outcome::Done, {});
}

std::string LogSaver::ShowWriteError(const std::string& failedPath, const std::string& error) {
  const std::string reason = failedPath + ": " + error;
  SetStatus("Log Write error!! " + reason);
  svc_.Monitor("Log Write error!! " + reason);
  svc_.Message(svc_.Msg("Log Write error!!", "ログ書き込みエラー!!") + std::string("\r\n") + reason,
               MessageKind::Error);
  return reason;
}

bool LogSaver::WriteFiles(const ExportOptions& options, const std::vector<ExportPart>& parts,
                          const std::string& base, std::string& error, std::string& failedPath,
                          const char* done) {
  MainState& st = svc_.state;
  const RecordStore empty;
  OutputInput in{svc_.records != nullptr ? *svc_.records : empty, options};
  in.model = Model();
  // The record mask comes from the callback when one is set, otherwise from the state's
  // FlushFormatMask.
  in.mask = recordMask ? recordMask() : st.FlushFormatMask;
  in.binaryMode = st.BinaryMode;
  in.heightsAboveMsl = st.MslAltitude;
  const std::string name = NameOf(base);
  in.trackName = name;
  if (rawImage) in.rawImage = rawImage();
  // The geoid is loaded only when a writer calls this function, and an empty lookup is returned
  // when there is no loader.
  in.loadGeoid = [this, &options] { return loadGeoid ? loadGeoid(options) : GeoidLookup{}; };

  // One file, its bytes made as it is written; on a failure `failedPath` and `error` say which
  // and why.
  const auto write = [&](const std::string& path, const MakeBytes& make) {
    bool written = false;
    // With a writeFile hook, the whole file is first made in memory and then handed over.
    // Otherwise WriteMadeFile writes it with mode 0644 as it is made.
    if (writeFile) {
      TextSink whole;
      written = make(whole) && writeFile(path, whole.Take(), &error);
    } else {
      written = WriteMadeFile(path, kLogFileMode, true, make, &error);
    }
    if (!written) failedPath = path;
    return written;
  };
  const auto writeBytes = [&](const std::string& path, std::string_view bytes) {
    return write(path, [bytes](TextSink& out) {
      out.Write(bytes);
      return true;
    });
  };
  // A save of the track view's selection says so first, where a narrow status line shows it.
  std::string lead = done;
  // The last two characters of `done` are replaced. Example: with 12 of 40 fixes chosen,
  // "Converted: " becomes "Converted (12 of 40 records selected): ".
  if (const auto [chosen, fixes] = ChosenFixes(); fixes > 0 && lead.size() > 2)
    lead = lead.substr(0, lead.size() - 2) + " (" + GroupThousands(static_cast<int64_t>(chosen)) +
           " of " + GroupThousands(static_cast<int64_t>(fixes)) + " records selected): ";
  std::string status;
  const auto writePlanned = [&](const SaveFile& file, const MakeBytes& make) {
    if (!write(file.path, make)) return false;
    // The holes file is written beside the raw image, under the same name plus ".holes", and only
    // when the callback returns text.
    if (file.kind->kind == OutputKind::Raw && rawHoles) {
      // Where the image holds zeros for data that could not be read.
      const std::string holes = rawHoles();
      if (!holes.empty() && !writeBytes(file.path + ".holes", holes)) return false;
    }
    // Only the first file of a record output kind becomes savedFile_.
    if (savedFile_.empty() && file.kind->recordOutput) savedFile_ = file.path;
    // The lead goes before the first name, and " && " goes between names.
    status += (status.empty() ? lead : " && ") + NameOf(file.path);
    return true;
  };
  if (!WriteSaveFiles(parts, PlanFiles(parts, options, base, HaveRawImage()), in, writePlanned,
                      error, failedPath))
    return false;
  // The folder too: the file names alone do not say where to look.
  if (!status.empty()) status += " in " + FolderOf(base);

  // outOfRange is read only after all files are written, so the message covers every part.
  if (in.outOfRange > 0)
    svc_.Message(NmeaOutOfRangeMessage(in.outOfRange, svc_.languageEnglish),
                 MessageKind::Information);
  SetStatus(status);
  return true;
}

void LogSaver::ConvertLog(bool afterSave) {
  ExportOptions options;
  if (!Options(options)) return;
  // The conversion's kinds: those checked among GPX, KML and KMZ, else KMZ and GPX.
  ExportOptions kinds = options;
  // Every output kind is unchecked first, then only GPX, KML and KMZ are copied back from the
  // options.
  for (const OutputKindRow& row : OutputKinds()) kinds.*row.chosen = false;
  kinds.WriteGpx = options.WriteGpx;
  kinds.WriteKml = options.WriteKml;
  kinds.WriteKmz = options.WriteKmz;
  if (!kinds.WriteGpx && !kinds.WriteKml && !kinds.WriteKmz) kinds.WriteGpx = kinds.WriteKmz = true;
  // Right after a save, what it wrote is not written twice.
  bool any = false;
  for (const OutputKindRow& row : OutputKinds()) {
    // When called after a save, the kinds that save wrote are removed; if nothing is left, only
    // the converter runs.
    if (afterSave && savedKinds_.*row.chosen) kinds.*row.chosen = false;
    any = any || kinds.*row.chosen;
  }

  if (any) {
    const RecordStore none;
    const std::vector<ExportPart> parts = SplitForSave(
        svc_.records != nullptr ? *svc_.records : none, options, svc_.state.BinaryMode);
    if (parts.empty()) {
      SetStatus("No record passed the filter: nothing converted.");
      return;
    }
    // Beside the last save's files when they hold this log, else a new name in the save folder.
    const Settings& s = *svc_.settings;
    std::string base = savedBase_;
    // The last save's base is kept only while the same log is loaded. Otherwise a free name is
    // made in the save folder, as in the automatic save.
    if (base.empty() || savedLog_ != LogIdentity()) {
      std::string folder = s.SaveFolder.empty() ? ProgramDir() : s.SaveFolder;
      if (folder.empty() || folder.back() != '/') folder += '/';
      const std::string name = FileNameFromTime(
          NameTime(parts, options, s.UTC_Time, svc_.clock.LocalOffsetDays()), s.Time_format);
      base = FreeBase(folder + name, parts, kinds);
      savedFile_.clear();  // the external converter gets the first file written now
    }
    std::string error, failedPath;
    {
      WaitCursor cursor(svc_.screen);
      if (!WriteFiles(kinds, parts, base, error, failedPath, "Converted: ")) {
        ShowWriteError(failedPath, error);
        return;
      }
    }
    svc_.Monitor(svc_.main["LabelStatus"].Text());
  }
  // The converter runs even when no file was written here, and then uses the savedFile_ of the
  // last save.
  if (RunConverter()) {
    const std::string started =
        "Started " + NameOf(svc_.settings->KARTOVEX) + " on " + NameOf(savedFile_);
    // A negative pid means the program did not start.
    svc_.Monitor(converterPid_ < 0 ? "Can't execute " + svc_.settings->KARTOVEX : started);
  }
}

bool LogSaver::RunConverter() {
  Settings& s = *svc_.settings;
  // Returns false only when no converter is set or its file is missing. A failed start still
  // returns true, with converterPid_ negative.
  if (s.KARTOVEX.empty() || !FileExists(s.KARTOVEX)) return false;
  const Control* quit = svc_.main.Find("CheckBoxQuit");
  // The form's check box, when present, overrides the stored KARTOVEXquit setting.
  const bool quitWhenDone = quit != nullptr ? quit->Checked() : s.KARTOVEXquit;
  converterPid_ =
      StartProgram(s.KARTOVEX, ConverterArguments(savedFile_, s.KARTOVEXop, quitWhenDone));
  if (converterPid_ < 0) SetStatus("Can't execute " + NameOf(s.KARTOVEX));
  return true;
}

void LogSaver::ChooseConverter() {
  Settings& s = *svc_.settings;
  // The dialog opens at the current converter when one is set; otherwise it keeps its previous
  // folder and name.
  if (!s.KARTOVEX.empty()) {
    converterDialog_.initialDir = FolderOf(s.KARTOVEX);
    converterDialog_.fileName = NameOf(s.KARTOVEX);
  }
  if (!svc_.dialogs.OpenFile(converterDialog_)) return;
  s.KARTOVEX = FullPath(converterDialog_.fileName);
  SetStatus("External converter: " + s.KARTOVEX);
}

void LogSaver::ClearConverter() {
  svc_.settings->KARTOVEX.clear();
  SetStatus("No external converter");
}

void LogSaver::CheckBoxCSVOClick() {
  KeepOneOutputChecked(svc_.main, OutputKind::Csv);
}

void LogSaver::CheckBoxNMEAOClick() {
  KeepOneOutputChecked(svc_.main, OutputKind::Nmea);
}

void InstallSaving(Services& svc, LogSaver& saver) {
  // The lambdas hold the saver and the form by reference, so both must outlive the handlers.
  // Controls looked up with Find are optional, while those indexed with [] are not checked.
  svc.hooks.SaveLog = [&saver] { saver.Save(); };
  Form& f = svc.main;
  f["ButtonSave"].OnClick = [&saver] { saver.Save(); };
  if (Control* kml = f.Find("ButtonToKML")) kml->OnClick = [&saver] { saver.ConvertLog(); };
  if (Control* b = f.Find("ButtonConverter")) b->OnClick = [&saver] { saver.ChooseConverter(); };
  if (Control* b = f.Find("ButtonNoConverter")) b->OnClick = [&saver] { saver.ClearConverter(); };
  for (const OutputKind kind : {OutputKind::Gpx, OutputKind::Kml, OutputKind::Kmz}) {
    if (Control* box = f.Find(OutputKindOf(kind).checkBox))
      box->OnClick = [&f, kind] { KeepOneOutputChecked(f, kind); };
  }
  f["CheckBoxCSVO"].OnClick = [&saver] { saver.CheckBoxCSVOClick(); };
  f["CheckBoxNMEAO"].OnClick = [&saver] { saver.CheckBoxNMEAOClick(); };
}

}  // namespace quarnel
