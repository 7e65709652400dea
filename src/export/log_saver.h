// Saving the decoded log: the default file name from the first record's time, the save dialog,
// the question before replacing files, writing the CSV, NMEA, GPX, KML and KMZ files and the raw
// log image (".bin", the flash bytes as downloaded) through the filter-and-split stage and the
// table of output kinds (save_plan.h), the status line, the
// automatic save of /A (its outcome goes to the automatic run, which decides on the erase), and
// starting the KARTOVEX converter on the saved file. The files of an incomplete download get a
// name of their own ("-incomplete") and an automatic save never replaces anything with them.
//
// Files are replaced atomically: each is written to a temporary file in the target's folder and
// renamed over the target, so a failed write leaves the old file as it was.
//
// The "KMZ/GPX" button converts the log with the built-in writers: the kinds checked among GPX,
// KML and KMZ (KMZ and GPX when none is), through the same filter-and-split stage, beside the
// files of the last save (or, before any save of this log, under the default name in the save
// folder, never replacing a file). Only when the user chose an external converter program is it
// started afterwards on the saved file, always as a new program with an argument vector, never
// through a shell. Handing a file to a converter window that is already open would need a way to
// reach another program's window, which Linux desktops do not offer in general (X11 and Wayland
// sessions differ), so it is not attempted.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/auto_run.h"
#include "export/csv_writer.h"
#include "export/export_options.h"
#include "export/gpx_writer.h"
#include "export/nmea_writer.h"
#include "export/track_filter.h"
#include "platform/dialogs.h"

namespace quarnel {

struct Services;

// The default file name (no folder, no extension) for a first-record time (days since
// 1899-12-30, local or UTC as wanted): the pattern with every "<" and ">" turned into a double
// quote (so <text> is copied literally), formatted with the time, then every character of
// \ / : * ? " < > | and "." removed.
// A pattern that leaves no name (empty, only quotes or slashes) is replaced by the default one.
std::string FileNameFromTime(double time, std::string_view pattern);
// The same without the fallback.
std::string FileNameFromPattern(double time, std::string_view pattern);

// Added to the file name of an incomplete download's files.
inline constexpr const char* kIncompleteSuffix = "-incomplete";

// The converter's arguments after its program path: the saved file, the words of the extra
// options text (split at blanks; a double-quoted part keeps its blanks, the quotes removed),
// then "/Q" when `quit` is set.
std::vector<std::string> ConverterArguments(const std::string& savedFile, std::string_view options,
                                            bool quit);

// Loads the geoid grid the options select (GeoidModel above 0; the grid code decides on spline
// interpolation and shows its own messages) and returns its look-up, which keeps the grid until
// it is destroyed. An empty look-up means no grid: every record then counts as out of range.
using GeoidLookupFactory = std::function<GeoidLookup(const ExportOptions&)>;

class LogSaver {
 public:
  explicit LogSaver(Services& svc);

  // "Save Log" and the automatic save after a download: asks for the path (or makes it in the
  // automatic mode), writes the chosen files, reports in LabelStatus, starts the converter when
  // CheckBoxKARTOVEX is checked, and reports the outcome to the automatic run.
  void Save();
  // The default file name for the current record store, by the [FileName] settings.
  std::string DefaultFileName() const;
  // "KMZ/GPX", and the end of a save when CheckBoxKARTOVEX is checked: writes the conversion's
  // kinds (those the save just wrote aside, `afterSave`), says where in LabelStatus and the
  // monitor, then starts the external converter when one is chosen.
  void ConvertLog(bool afterSave = false);
  // Starts the external converter ([Option] KARTOVEX, when that file exists) on the saved file;
  // false when none is chosen.
  bool RunConverter();
  // "External program...": the converter program chosen in a file dialog (any file).
  void ChooseConverter();
  // "No external program": the conversion starts nothing after it.
  void ClearConverter();
  // The output check boxes: when a click leaves none of "CSV", "NMEA" and "GPX" checked, the
  // other of "CSV" and "NMEA" is checked again.
  void CheckBoxCSVOClick();
  void CheckBoxNMEAOClick();

  // The records of the decoded log the user chose in the track view (one flag per record of the
  // store; empty: every record). Every save and conversion of this log then writes only those,
  // through the filter-and-split stage; a choice made on another log (the store changed since)
  // is never applied.
  void ChooseRecords(std::vector<bool> chosen);
  // Fix records chosen, of all fix records of the decoded log; {0, 0} when nothing is chosen.
  std::pair<size_t, size_t> ChosenFixes() const;

  // Full path of the file the last save wrote (the CSV file, else the NMEA file, else the GPX
  // file); empty before.
  const std::string& SavedFileName() const { return savedFile_; }
  // Process id of the converter last started; -1 when none was.
  int LastConverterPid() const { return converterPid_; }

  // --- Wiring (set by the engine) ---
  // The geoid grid loader; unset: no grid can be loaded.
  GeoidLookupFactory loadGeoid;
  // The auxiliary column names and formats of a binary-mode logger's layout; unset: "Aux1" ..
  // "Aux4" with "%1.0F".
  std::function<std::array<CsvAuxColumn, 4>()> auxColumns;
  // The record-content mask of the decoded log; unset: MainState::FlushFormatMask.
  std::function<int32_t()> recordMask;
  // The flash bytes of the last download (DownloadEngine::RawImage); unset or empty: no ".bin"
  // is written.
  std::function<std::string_view()> rawImage;
  // The ranges of the raw image that could not be read, one "0xFIRST-0xLAST" a line; written
  // beside the ".bin" as ".bin.holes" when not empty.
  std::function<std::string()> rawHoles;
  // Changes the options a save read from the window (the export options of the command line);
  // unset: none.
  std::function<void(ExportOptions&)> adjustOptions;
  // Writes one file (path, bytes, the system's error text on failure); unset: WriteFileAtomic.
  std::function<bool(const std::string&, std::string_view, std::string*)> writeFile;

 private:
  bool ChooseWithDialog(std::string& path);
  // A failed write on the status line, the monitor and in a box; returns "PATH: REASON".
  std::string ShowWriteError(const std::string& failedPath, const std::string& error);
  // Writes every chosen kind; on a failure `failedPath` and `error` say which file and why.
  bool WriteFiles(const ExportOptions& options, const std::vector<ExportPart>& parts,
                  const std::string& base, std::string& error, std::string& failedPath,
                  const char* done = "Log saved: ");
  // The options of a save or a conversion: the window's choices, the filter-and-split group and
  // the command line's. False (reported in LabelStatus and a box) when the group cannot be read.
  bool Options(ExportOptions& options);
  // What identifies the decoded log a save wrote (its record count and first time).
  std::pair<size_t, double> LogIdentity() const;
  // `base`, or `base` + "-2", "-3", ... : the first under which no chosen file exists.
  std::string FreeBase(const std::string& base, const std::vector<ExportPart>& parts,
                       const ExportOptions& options) const;
  // An MTK download's flash bytes are at hand for the ".bin".
  bool HaveRawImage() const;
  void Report(Outcome outcome, const std::string& detail);
  CsvModel Model() const;
  void SetStatus(std::string text);

  Services& svc_;
  std::string savedFile_;
  // The path without extension of the last save's files, and the log it wrote.
  std::string savedBase_;
  std::pair<size_t, double> savedLog_{0, 0};
  ExportOptions savedKinds_;
  // The track view's choice and the log it was made on.
  std::vector<bool> chosen_;
  std::pair<size_t, double> chosenLog_{0, 0};
  int converterPid_ = -1;
  FileDialogParams converterDialog_;
};

// Sets EngineHooks::SaveLog and the click handlers of ButtonSave, ButtonToKML, ButtonConverter,
// ButtonNoConverter and the output check boxes.
void InstallSaving(Services& svc, LogSaver& saver);

}  // namespace quarnel
