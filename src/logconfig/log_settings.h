// The log-setting panel (PanelSet): its variant for the connected logger family, showing it,
// and SET, which validates and normalises the panel, decides whether the log must be erased,
// writes the record content, recording method and auto-log criteria with the commands of the
// family and checks the result.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/single_run.h"
#include "device/services.h"
#include "export/record_variant.h"
#include "logconfig/record_mask.h"
#include "logconfig/two_set_profiles.h"

namespace quarnel {

class LogStatus;
class LogControl;

// How the connected logger is configured: the family of its format code (record_variant.h); a
// logger in binary mode is Binary, a logger flagged HoluxM1000 is M1000C, and a two-set logger
// that does not answer "$PTSI760" (TwoSettingSets clear) is Standard.
LoggerFamily FamilyOf(const MainState& st);

// The auto-log criteria as the panel showed them when they were last read or written.
struct AutoLogValues {
  std::string time, distance, speed;  // texts of EditByTime, EditByDistance, EditBySpeed
  bool byTime = false, byDistance = false, bySpeed = false;
};

class LogSettings {
 public:
  LogSettings(Services& svc, LogStatus& status, LogControl& control);
  LogSettings(const LogSettings&) = delete;
  LogSettings& operator=(const LogSettings&) = delete;

  RecordContent content;
  TwoSetProfiles profiles;

  // The logger probe ("$PMTK182,2,10", else "$PHLX701"); true when the logger answered.
  std::function<bool()> ProbeLogger;
  // Shows PanelSet; when empty, the panel is shown here (other panels hidden, their buttons
  // enabled, the panel's own button disabled).
  std::function<void()> ShowSetPanel;

  // The panel for the identified model: which auto-log group, record-content controls enabled
  // or not, the recording-method layout; reads the profiles of a two-set logger.
  void ArrangePanel();
  // The log settings query that fills the panel (not for binary-mode loggers).
  void PanelRefresh();
  // Takes the auto-log values SET compares with, and enables SET.
  void RememberAutoLogValues();
  const AutoLogValues& Remembered() const { return remembered_; }

  // --- Handlers ---
  void ButtonLogSetClick();   // "Log setting" in the top row
  void Button_LogSetClick();  // SET
  void CheckBoxByTimeClick();
  void CheckBoxByDistanceClick();
  // "Overwrite" / "Stop": a user's click marks the method as changed (the tag of
  // RadioButtonOverwrite); the program's own changes (ShowLoggerMethod) do not.
  void RecordingMethodClick();
  // The logger's recording method (true: stop when full) into the radio buttons, from the status
  // reply; a method the user has changed and not yet SET stays as the user left it.
  void ShowLoggerMethod(bool stopWhenFull);
  // The user changed the method since the panel was shown or last SET.
  bool MethodChanged() { return C("RadioButtonOverwrite").Tag() != 0; }

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  void ShowPanel();
  void SetBinary();
  void SetOthers(LoggerFamily family);
  bool AutoLogMissing();
  // Normalises the auto-log edits; each value it changed adds a note for the result box.
  void NormaliseEdits(LoggerFamily family);
  // The notes of this SET (then forgotten), each on its own line, before `result`.
  std::string WithNotes(const std::string& result);
  bool NeedsErase(uint32_t newMask, bool stopChosen);
  void WriteAutoLog(LoggerFamily family, int periodMs);
  void SendFixPeriod(int periodMs);
  void LayoutRecordingGroups(bool sideBySide);
  void AutoLogChoiceClick(const char* clicked, const char* other);

  Services& svc_;
  MainState& st_;
  LogStatus& status_;
  LogControl& control_;
  AutoLogValues remembered_;
  SingleRun set_;
  bool showingLoggerMethod_ = false;
  std::vector<std::string> notes_;
};

// Fills the EngineHooks entries of the log configuration (ShowRecordContents, CapacityText,
// RememberAutoLogValues, ReadTwoSetProfiles, TwoSetLogSettings, ShowRecordingMethod) and the
// handlers of PanelSet and ButtonLogSet.
void InstallLogConfig(Services& svc, LogSettings& settings);

}  // namespace quarnel
