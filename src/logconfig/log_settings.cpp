/*
 * Drives the log-setting panel: it adapts the panel to the connected logger's family, shows it,
 * and runs SET. SET checks the panel, normalises the auto-log edits, asks before an erase, and
 * writes the record mask, the recording method and the auto-log criteria. After each write it
 * reads the value back, then reports the result with any notes about adjusted values. SetScope
 * holds the wait cursor and OperationBusy for the length of SET. The tag of RadioButtonOverwrite
 * marks a recording method the user changed; it is cleared whenever the panel is shown or SET
 * finishes. InstallLogConfig binds the handlers and hooks to one LogSettings instance.
 */
#include "logconfig/log_settings.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "device/command_channel.h"
#include "device/commands.h"
#include "download/log_control.h"
#include "download/log_status.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int kBusyWaitPasses = 40;  // 40 x 50 ms: up to 2 s for the command channel
// The bit of LogStatusFlags that means the logger stops when full (4 is bit 2); ShowLoggerMethod,
// NeedsErase and SetOthers all test it.
constexpr int kStatusStopWhenFull = 4;
// NeedsErase asks for no erase when LastSectorProbe equals this value or 0.
constexpr int32_t kErasedWord = 65535;
// After an erase, a record count above this that also did not drop makes SetOthers report that the
// log could not be deleted.
constexpr int kRecordsLeftAfterErase = 50;

// The busy cursor and OperationBusy, cleared on every way out of SET.
class SetScope {
 public:
  // End also runs from the destructor, so every early return in SET restores the cursor and clears
  // OperationBusy. active_ makes a second End, after an explicit one, do nothing.
  explicit SetScope(Services& svc) : svc_(svc) {}
  ~SetScope() { End(); }
  SetScope(const SetScope&) = delete;
  SetScope& operator=(const SetScope&) = delete;
  // The wait cursor shows first, then the channel gets up to kBusyWaitPasses passes to become
  // free, and only then is OperationBusy set.
  void Begin() {
    svc_.screen.SetCursor(CursorKind::Wait);
    svc_.channel->WaitNotBusy(kBusyWaitPasses);
    svc_.state.OperationBusy = true;
    active_ = true;
  }
  void End() {
    if (!active_) return;
    active_ = false;
    svc_.state.OperationBusy = false;
    svc_.screen.SetCursor(CursorKind::Default);
  }

 private:
  Services& svc_;
  bool active_ = false;
};

// The integer part of value x 10 + 0.5: the tenths the MTK log commands take.
std::string TenthsText(double value) {
  // Rounds half up to tenths; for example, 1.25 gives 12.5 + 0.5 = 13, so "13".
  return std::to_string(static_cast<int64_t>(std::floor(value * 10.0 + 0.5)));
}

std::string RoundedText(double value) {
  // Under the default rounding mode, halves go to the even neighbour: 2.5 gives "2" and 3.5 gives
  // "4".
  return std::to_string(static_cast<int64_t>(std::nearbyint(value)));
}

// An auto-log edit of the standard and M-1000C families and the range SET normalises it to.
struct AutoLogEdit {
  const char* base;  // "ByTime" names EditByTime and CheckBoxByTime
  double min, max;
};
// The order is ByTime, ByDistance, BySpeed. M-1000C caps time at 120 and distance at 1000; other
// families allow 999 and 9999. Speed is 1 to 999 in both cases.
std::array<AutoLogEdit, 3> AutoLogEdits(bool m1000) {
  return {{{"ByTime", 0.1, m1000 ? 120.0 : 999.0},
           {"ByDistance", 1, m1000 ? 1000.0 : 9999.0},
           {"BySpeed", 1, 999}}};
}
constexpr int kAutoLogDecimals = 2;

// ArrangePanel disables these groups for binary-mode loggers.
const char* const kRecordGroups[] = {"GroupBoxMethod",
                                     "GroupBoxFixmode",
                                     "GroupBoxUTC",
                                     "GroupBoxNavigation",
                                     "GroupBoxDifferential",
                                     "GroupBoxDOP",
                                     "GroupBoxSteliteInformation",
                                     "GroupBoxOther",
                                     "GroupBoxRecordingMode"};

}  // namespace

// The order of the tests decides the family. Binary mode wins over everything. TwoSet holds only
// while TwoSettingSets is set; otherwise such a logger falls through to Standard, unless
// HoluxM1000 makes it M1000C.
LoggerFamily FamilyOf(const MainState& st) {
  const LoggerFamily family = VariantOf(st.FormatCode).family;
  if (st.BinaryMode || family == LoggerFamily::Binary) return LoggerFamily::Binary;
  if (family == LoggerFamily::TwoSet && st.TwoSettingSets) return LoggerFamily::TwoSet;
  if (family == LoggerFamily::M1000C || st.HoluxM1000) return LoggerFamily::M1000C;
  return LoggerFamily::Standard;
}

// content is declared before profiles, so it is built first and can be handed to the
// TwoSetProfiles constructor.
LogSettings::LogSettings(Services& svc, LogStatus& status, LogControl& control)
    : content(svc),
      profiles(svc, content),
      svc_(svc),
      st_(svc.state),
      status_(status),
      control_(control) {}

// --- Panel variant ---

void LogSettings::ArrangePanel() {
  // All three auto-log groups start hidden, so each branch below shows only its own group.
  for (const char* group : {"GroupBoxAutoLog", "GroupBoxAutoLogHLX", "TabControl747ProS"})
    C(group).SetVisible(false);
  const bool binary = FamilyOf(st_) == LoggerFamily::Binary;
  C("GroupBoxAutoLogHLX").SetVisible(binary);
  for (const char* group : kRecordGroups) C(group).SetEnabled(!binary);
  for (const char* name : {"ButtonDefault", "ButtonClearAll", "ButtonSelectAll", "LabelBitmask"})
    C(name).SetVisible(!binary);
  if (Control* c = svc_.main.Find("Label_RecordPoint"))
    c->SetText(binary ? "Track count:" : "Record point:");
  if (Control* c = svc_.main.Find("Label_Status")) c->SetText(binary ? "Logging mode:" : "Status:");
  if (Control* c = svc_.main.Find("LabelRecPoint"))
    c->SetHint(binary ? svc_.Msg("Total track numbers", "総トラック数")
                      : svc_.Msg("Log memory point(Hex)", "記録位置(Hex)"));
  if (Control* c = svc_.main.Find("LabelLogStatus"))
    c->SetHint(binary ? svc_.Msg("Time or Distance", "時間または距離")
                      : svc_.Msg("Logging Start or Stop", "ログ開始/停止状態"));
  // Binary-mode loggers keep only the HLX group; no profiles are read and no layout is done.
  if (binary) return;

  if (FamilyOf(st_) == LoggerFamily::TwoSet) profiles.ReadProfiles();
  // FamilyOf is asked again after ReadProfiles instead of reusing the earlier answer, so the
  // layout follows the state as the read leaves it.
  const bool twoSet = FamilyOf(st_) == LoggerFamily::TwoSet;
  C("TabControl747ProS").SetVisible(twoSet);
  C("GroupBoxAutoLog").SetVisible(!twoSet);
  LayoutRecordingGroups(twoSet);
}

void LogSettings::LayoutRecordingGroups(bool sideBySide) {
  Control& mode = C("GroupBoxRecordingMode");
  Control& method = C("GroupBoxRecordingMethod");
  const Control& autoLog = C(sideBySide ? "TabControl747ProS" : "GroupBoxAutoLog");
  const int top = autoLog.Bounds().Bottom();
  const int bottom = C("GroupBoxOther").Bounds().top;
  // The free height between the auto-log group and GroupBoxOther is split into three equal gaps,
  // clamped at 0. For example, top 200, bottom 400, heights 60 and 80: the gap is 20, mode goes to
  // 220 and method to 300, which ends at 380.
  const int gap = std::max(0, (bottom - top - mode.Bounds().height - method.Bounds().height) / 3);
  Rect r = mode.Bounds();
  r.top = top + gap;
  mode.SetBounds(r);
  Rect m = method.Bounds();
  m.top = r.top + r.height + gap;
  method.SetBounds(m);
  Control& overwrite = C("RadioButtonOverwrite");
  Control& stop = C("RadioButtonStop");
  Rect o = overwrite.Bounds();
  Rect s = stop.Bounds();
  // Side by side, "Stop" sits 20 px right of "Overwrite" on the same row; otherwise it sits 24 px
  // below it at the same left edge.
  s.left = sideBySide ? o.left + o.width + 20 : o.left;
  s.top = sideBySide ? o.top : o.top + 24;
  stop.SetBounds(s);
}

void LogSettings::PanelRefresh() {
  if (FamilyOf(st_) == LoggerFamily::Binary) return;
  status_.QueryLogSettings();
}

void LogSettings::RememberAutoLogValues() {
  // Raw texts are kept here; WriteAutoLog normalises them before comparing them with the edits.
  remembered_.time = C("EditByTime").Text();
  remembered_.distance = C("EditByDistance").Text();
  remembered_.speed = C("EditBySpeed").Text();
  remembered_.byTime = C("CheckBoxByTime").Checked();
  remembered_.byDistance = C("CheckBoxByDistance").Checked();
  remembered_.bySpeed = C("CheckBoxBySpeed").Checked();
  C("Button_LogSet").SetEnabled(true);
}

// --- Showing the panel ---

void LogSettings::ButtonLogSetClick() {
  // Ignored while a download runs (DownloadCounter 0 or more) or while another operation shows the
  // wait cursor.
  if (st_.DownloadCounter >= 0 || svc_.screen.Cursor() == CursorKind::Wait) return;
  if (!svc_.port.IsOpen()) {
    svc_.Message(svc_.Msg("Please open the serial port.", "シリアルポートを開いてください。"),
                 MessageKind::Warning);
    return;
  }
  if (!st_.LoggerDetected) {
    // With no ProbeLogger set, an undetected logger always ends in the error message.
    if (ProbeLogger && ProbeLogger()) st_.LoggerDetected = true;
    if (!st_.LoggerDetected) {
      svc_.Message(
          svc_.Msg("Number of Log bytes is the unresponses.", "ログバイト数が無応答です。"),
          MessageKind::Error);
      return;
    }
  }
  ShowPanel();
  const LoggerFamily family = FamilyOf(st_);
  const bool speed = family == LoggerFamily::Standard || family == LoggerFamily::TwoSet;
  for (const char* name : {"CheckBoxBySpeed", "EditBySpeed", "Label_Spd"})
    C(name).SetVisible(speed);
  // Clearing the user-changed mark first lets ShowLoggerMethod write the logger's method;
  // otherwise MethodChanged would make it return early.
  C("RadioButtonOverwrite").SetTag(0);
  ShowLoggerMethod((st_.LogStatusFlags & kStatusStopWhenFull) != 0);
  RememberAutoLogValues();
  content.ShowLoggerCapacity();
}

void LogSettings::ShowPanel() {
  // A ShowSetPanel callback replaces the built-in panel switching completely.
  if (ShowSetPanel) {
    ShowSetPanel();
    return;
  }
  for (const char* panel : {"PanelLog", "PanelConect", "PanelSet", "PanelNMEA", "PanelAGPS"})
    C(panel).SetVisible(false);
  for (const char* button :
       {"ButtonLogSet", "ButtonConect", "ButtonDL", "ButtonNMEAset", "ButtonAGPS"})
    C(button).SetEnabled(true);
  C("PanelSet").SetVisible(true);
  C("ButtonLogSet").SetEnabled(false);
}

// --- Handlers of the auto-log boxes ---

void LogSettings::CheckBoxByTimeClick() {
  AutoLogChoiceClick("CheckBoxByTime", "CheckBoxByDistance");
}

void LogSettings::CheckBoxByDistanceClick() {
  AutoLogChoiceClick("CheckBoxByDistance", "CheckBoxByTime");
}

void LogSettings::AutoLogChoiceClick(const char* clicked, const char* other) {
  // M-1000C and binary-mode loggers log either by time or by distance: the two boxes act as
  // radio buttons. Only a box that became checked unchecks the other; the other's own click
  // handler, which runs on that change too, then leaves the choice alone.
  const LoggerFamily family = FamilyOf(st_);
  if ((family == LoggerFamily::M1000C || family == LoggerFamily::Binary) && C(clicked).Checked())
    C(other).SetChecked(false);
  // The capacity estimate depends on the checked auto-log boxes, so it is recomputed after each
  // choice.
  content.RecordBoxClick();
}

void LogSettings::RecordingMethodClick() {
  // ShowLoggerMethod raises showingLoggerMethod_ around its own SetChecked, so a click that change
  // triggers does not mark the method as changed.
  if (!showingLoggerMethod_) C("RadioButtonOverwrite").SetTag(1);
}

void LogSettings::ShowLoggerMethod(bool stopWhenFull) {
  // A method the user changed and has not yet SET is left as the user set it.
  if (MethodChanged()) return;
  showingLoggerMethod_ = true;
  C(stopWhenFull ? "RadioButtonStop" : "RadioButtonOverwrite").SetChecked(true);
  showingLoggerMethod_ = false;
}

// --- SET ---

void LogSettings::Button_LogSetClick() {
  const SingleRun::Scope run(set_);
  if (!run.Entered()) return;  // a second click while SET waits for the logger
  // Binary-mode loggers take their own command set; every other family goes through SetOthers.
  if (FamilyOf(st_) == LoggerFamily::Binary) {
    SetBinary();
    return;
  }
  SetOthers(FamilyOf(st_));
}

void LogSettings::SetBinary() {
  CommandChannel& ch = *svc_.channel;
  if (!svc_.port.IsOpen() || st_.Closing) return;
  bool ok = true;
  {
    SetScope scope(svc_);
    scope.Begin();
    const bool stop = C("RadioButtonStop").Checked();
    // Each acknowledgement flag is cleared before its command, so a value left by an earlier
    // command cannot count as this one's result; ok needs both.
    st_.HoluxLogSetOk = false;
    ch.SendWithAck(stop ? "$PHLX842,1,GR260,1" : "$PHLX842,1,GR260,0");
    ok = st_.HoluxLogSetOk;
    st_.HoluxSettingsAck = false;
    const bool byTime = C("RadioButtonByTime").Checked();
    // The first field picks time (0) or distance (1); both combo texts are always sent.
    ch.SendWithAck(std::string(byTime ? "$PHLX834,0," : "$PHLX834,1,") +
                   C("ComboBoxByTimeHLX").Text() + "," + C("ComboBoxByDistancsHLX").Text());
    ok = ok && st_.HoluxSettingsAck;
    Control& mark = C("RadioButtonOverwrite");
    // When the user changed the recording method, one more command follows and the mark is
    // cleared.
    if (mark.Tag() != 0) {
      ch.SendCommand("$PMTK101");
      mark.SetTag(0);
    }
  }
  // The scope has closed by now, so the message box appears with the normal cursor and
  // OperationBusy clear.
  if (ok)
    svc_.Message(svc_.Msg(" Updated Completed. ", " 更新完了。 "), MessageKind::Information);
  else
    svc_.Message(svc_.Msg(" Not able to update Log setting. ", " ログ設定を更新できません。 "),
                 MessageKind::Error);
  status_.RefreshLogStatus();
}

bool LogSettings::AutoLogMissing() {
  // Returns false as soon as one box is checked with a positive value. For example, only "by Time"
  // checked with "0" still counts as missing, and so does unreadable text, because EditNumber
  // gives it 0.
  for (const char* base : {"ByTime", "ByDistance", "BySpeed"}) {
    const std::string b(base);
    if (C("CheckBox" + b).Checked() && EditNumber(C("Edit" + b).Text()) > 0) return false;
  }
  return true;
}

void LogSettings::NormaliseEdits(LoggerFamily family) {
  if (family == LoggerFamily::TwoSet) {
    profiles.Normalise();
    return;
  }
  // Notes from an earlier SET are dropped first; two-set loggers return before this and produce no
  // notes.
  notes_.clear();
  const bool english = svc_.languageEnglish;
  for (const AutoLogEdit& e : AutoLogEdits(family == LoggerFamily::M1000C)) {
    Control& c = C("Edit" + std::string(e.base));
    const std::string typed = c.Text();
    const std::string set = NormalisedText(typed, e.min, e.max, kAutoLogDecimals);
    c.SetText(set);
    // A value SET changed (not only written anew, "5" as "5.0") is told with the result.
    const double before = EditNumber(typed);
    // Values are compared as numbers, so a value that is only rewritten, such as "5" shown as
    // "5.0", adds no note.
    if (EditNumber(set) == before) continue;
    const std::string name = C("CheckBox" + std::string(e.base)).Text();
    const char* side = before < e.min ? "minimum" : "maximum";
    notes_.push_back(english ? "\"" + name + "\" " + typed + " is " +
                                   (before < e.min ? "below" : "above") + " the logger's " + side +
                                   ": set to " + set + "."
                             : "\"" + name + "\" " + typed + " はロガーの" +
                                   (before < e.min ? "最小値未満" : "最大値超え") + "です: " + set +
                                   " に設定しました。");
  }
}

std::string LogSettings::WithNotes(const std::string& result) {
  std::string text;
  // Each note becomes " note\r\n" ahead of the result text; the list is emptied so the next SET
  // starts with none.
  for (const std::string& note : notes_) text += " " + note + "\r\n";
  notes_.clear();
  return text + result;
}

bool LogSettings::NeedsErase(uint32_t newMask, bool stopChosen) {
  const auto loggerMask = static_cast<uint32_t>(st_.LogFormatMask);
  // kContentBits leaves out Fix Only. For example, logger mask 0x8002003F and new mask 0x0002003F
  // differ only in bit 31, so the mask alone does not force an erase.
  if (((loggerMask ^ newMask) & kContentBits) != 0) return true;
  const bool loggerStops = (st_.LogStatusFlags & kStatusStopWhenFull) != 0;
  // A method change forces an erase only when the user picked a method that differs from the
  // logger's.
  if (!MethodChanged() || loggerStops == stopChosen) return false;
  CommandChannel& ch = *svc_.channel;
  // Reset first so that a count left from before cannot pass as the answer to this query.
  st_.RecordCount = -1;
  const bool countKnown = ch.SendWithAck("$PMTK182,2,10") && st_.RecordCount >= 0;
  ch.SendWithAck("$PMTK182,2,8");
  // An erase is asked for only when the count was read, the flash size is known and
  // LastSectorProbe is neither 0 nor kErasedWord.
  return countKnown && st_.FlashBytes != 0 && st_.LastSectorProbe != 0 &&
         st_.LastSectorProbe != kErasedWord;
}

void LogSettings::SetOthers(LoggerFamily family) {
  // 1. Auto-log criteria present.
  if (family == LoggerFamily::TwoSet) {
    const std::string warning = profiles.Validate();
    if (!warning.empty()) {
      svc_.Message(warning, MessageKind::Warning);
      return;
    }
  } else if (AutoLogMissing()) {
    svc_.Message(svc_.Msg(" Auto Log condition is not set .\r\n\r\n Please set \"by Time\", "
                          "\"by Distance\", \"by Speed\". ",
                          " 自動ログ条件が設定されていません .\r\n\r\n \"by Time\", \"by "
                          "Distance\", \"by Speed\" を設定してください。 "),
                 MessageKind::Warning);
    return;
  }
  // 2. Record content present.
  const uint32_t newMask = content.MaskFromPanel();
  // A mask holding only per-satellite bits or Fix Only counts as empty; for example, 0x80000000
  // masked with kRecordItemBits is 0.
  if ((newMask & kRecordItemBits) == 0) {
    svc_.Message(svc_.Msg(" Recording item is not set. \r\n\r\n Please select \"Latitude\" and "
                          "\"Longitude\" etc. ",
                          " 記録項目が設定されていません。 \r\n\r\n \"Latitude\" や \"Longitude\" "
                          "などを設定してください。 "),
                 MessageKind::Warning);
    return;
  }
  // 3. The channel.
  if (!svc_.port.IsOpen() || st_.Closing) return;
  // From here on, every return passes through the scope's destructor, which restores the cursor
  // and clears OperationBusy.
  SetScope scope(svc_);
  scope.Begin();
  CommandChannel& ch = *svc_.channel;

  // 4. Normalised values and the fix period.
  NormaliseEdits(family);
  // This is read after NormaliseEdits, so it uses the normalised time; 0.25 s gives 250 ms.
  // Two-set loggers always use 1000.
  const int periodMs =
      family == LoggerFamily::TwoSet
          ? 1000
          : static_cast<int>(std::floor(EditNumber(C("EditByTime").Text()) * 1000.0 + 0.5));

  // 5. Erase decision.
  const bool stopChosen = C("RadioButtonStop").Checked();
  const bool erase = NeedsErase(newMask, stopChosen);
  // The prompt is skipped only when ScanAndDownload and AutoErase are both set.
  if (erase && !(st_.ScanAndDownload && st_.AutoErase)) {
    const MessageResult answer =
        svc_.Message(svc_.Msg("Erasing the log is necessary.  \r\n\r\nExecutes?",
                              "ログの消去が必要です。  \r\n\r\n実行しますか?"),
                     MessageKind::Warning, MessageButtons::YesNo);
    if (answer != MessageResult::Yes) {
      // On "No", the panel is filled again from the logger's current settings.
      PanelRefresh();
      return;
    }
  }
  // The port is checked again between steps, so a port closed during one step stops SET before the
  // next command.
  if (!svc_.port.IsOpen()) return;

  // 6. Record content.
  bool failed = false;
  // The mask is written only when the query succeeds and the mask differs. After a 50 ms pause it
  // is queried again, and a mismatch counts as a failure.
  if (ch.SendWithAck(mtk::kQueryBitmask) && static_cast<uint32_t>(st_.LogFormatMask) != newMask) {
    ch.SendWithAck("$PMTK182,1,2," + FormatInt("%08X", newMask));
    ch.PumpDelay(50);
    if (ch.SendWithAck(mtk::kQueryBitmask) && static_cast<uint32_t>(st_.LogFormatMask) != newMask)
      failed = true;
  }
  if (!svc_.port.IsOpen()) return;

  // 7. Recording method: only one the user chose, so that a panel that never showed the
  // logger's method cannot switch it.
  if (MethodChanged() && ((st_.LogStatusFlags & kStatusStopWhenFull) != 0) != stopChosen) {
    ch.SendWithAck(stopChosen ? "$PMTK182,1,6,2" : "$PMTK182,1,6,1");
    ch.PumpDelay(50);
    if (ch.SendWithAck(mtk::kQueryStatus) &&
        ((st_.LogStatusFlags & kStatusStopWhenFull) != 0) != stopChosen)
      failed = true;
  }
  if (!svc_.port.IsOpen()) return;

  // 8. Auto-log criteria.
  WriteAutoLog(family, periodMs);

  // 9. Read back; from now on the radio buttons show the logger's method again.
  C("RadioButtonOverwrite").SetTag(0);
  PanelRefresh();
  // OperationBusy and the cursor are released here, before the erase. The scope stays active and
  // releases them again when it ends.
  st_.OperationBusy = false;
  RememberAutoLogValues();
  svc_.screen.SetCursor(CursorKind::Default);
  content.ShowLoggerCapacity();

  // 10. Erase.
  if (erase) {
    // The record count is taken before the erase and again after it. The erase dialog opens only
    // when no download is running. The erase fails when the count stays above
    // kRecordsLeftAfterErase without dropping; for example, 3000 before and 3000 after fails,
    // while 10 after succeeds.
    ch.SendWithAck("$PMTK182,2,10");
    const int32_t before = st_.RecordCount;
    if (st_.DownloadCounter < 0) {
      control_.OpenEraseDialog();
      ch.PumpDelay(200);
    }
    if (ch.SendWithAck("$PMTK182,2,10") && st_.RecordCount > kRecordsLeftAfterErase &&
        st_.RecordCount >= before) {
      // The scope ends before the modal error box appears.
      scope.End();
      svc_.Message(
          svc_.Msg("  Not able to delete the log data. ", "  ログデータを削除できません。 "),
          MessageKind::Error);
      return;
    }
  }

  // 11. Result.
  scope.End();
  if (failed)
    svc_.Message(
        WithNotes(svc_.Msg(" Not able to update Log setting. ", " ログ設定を更新できません。 ")),
        MessageKind::Error);
  else
    svc_.Message(WithNotes(svc_.Msg(" Updated Completed. ", " 更新完了。 ")),
                 MessageKind::Information);
}

void LogSettings::SendFixPeriod(int periodMs) {
  CommandChannel& ch = *svc_.channel;
  // Periods above 1000 ms are capped: 2000 becomes "1000", while 250 stays "250". The command then
  // takes its value back from the edit.
  C("EditPeriod").SetText(periodMs > 1000 ? "1000" : std::to_string(periodMs));
  ch.SendWithAck("$PMTK300," + C("EditPeriod").Text() + ",0,0,0,0");
}

void LogSettings::WriteAutoLog(LoggerFamily family, int periodMs) {
  CommandChannel& ch = *svc_.channel;
  if (family == LoggerFamily::TwoSet) {
    // Both profiles go out in one command, followed by a fixed 1000 ms fix period; nothing is
    // compared with the remembered values.
    ch.SendWithAck("$PTSI760,1," + profiles.BuildProfile(0) + "," + profiles.BuildProfile(1));
    C("EditPeriod").SetText("1000");
    ch.SendWithAck("$PMTK300," + C("EditPeriod").Text() + ",0,0,0,0");
    return;
  }
  const bool m1000 = family == LoggerFamily::M1000C;
  // The edits are normalised by now; the remembered texts are compared in the same form, so
  // that "100" read from the logger and "100.0" after normalising count as the same value.
  const std::array<AutoLogEdit, 3> edits = AutoLogEdits(m1000);
  auto changed = [&](const char* base, const std::string& text, bool checked) {
    const std::string b(base);
    // The search always succeeds, because each base passed in is one of the three in edits.
    const AutoLogEdit& e = *std::find_if(edits.begin(), edits.end(),
                                         [&](const AutoLogEdit& x) { return b == x.base; });
    return C("Edit" + b).Text() != NormalisedText(text, e.min, e.max, kAutoLogDecimals) ||
           C("CheckBox" + b).Checked() != checked;
  };
  // Only criteria whose text or check state changed are sent. When time is checked, the fix period
  // and "$PMTK400" follow its value. An unchecked time sends nothing on M-1000C.
  if (changed("ByTime", remembered_.time, remembered_.byTime)) {
    const double seconds = EditNumber(C("EditByTime").Text());
    if (C("CheckBoxByTime").Checked()) {
      if (m1000) {
        ch.SendWithAck("$PHLX828");
        ch.SendWithAck("$PHLX834,0," + RoundedText(seconds) + ",0");
      } else {
        ch.SendWithAck("$PMTK182,1,3," + TenthsText(seconds));
      }
      SendFixPeriod(periodMs);
      ch.SendWithAck("$PMTK400");
    } else if (!m1000) {
      ch.SendWithAck("$PMTK182,1,3,0");
    }
  }
  if (changed("ByDistance", remembered_.distance, remembered_.byDistance)) {
    const double metres = EditNumber(C("EditByDistance").Text());
    if (C("CheckBoxByDistance").Checked()) {
      if (m1000) {
        ch.SendWithAck("$PHLX828");
        ch.SendWithAck("$PHLX834,1,0," + RoundedText(metres));
      } else {
        ch.SendWithAck("$PMTK182,1,4," + TenthsText(metres));
      }
    } else {
      // An unchecked distance sends the same zero command for every non-two-set family.
      ch.SendWithAck("$PMTK182,1,4,0");
    }
  }
  // Speed has no M-1000C branch.
  if (changed("BySpeed", remembered_.speed, remembered_.bySpeed)) {
    if (C("CheckBoxBySpeed").Checked())
      ch.SendWithAck("$PMTK182,1,5," + TenthsText(EditNumber(C("EditBySpeed").Text())));
    else
      ch.SendWithAck("$PMTK182,1,5,0");
  }
}

// --- Wiring ---

void InstallLogConfig(Services& svc, LogSettings& s) {
  // Every handler captures svc, s, content or profiles by reference, so these objects must outlive
  // the form and the hooks.
  EngineHooks& h = svc.hooks;
  RecordContent& content = s.content;
  TwoSetProfiles& profiles = s.profiles;
  h.ShowRecordContents = [&svc, &content] {
    content.MaskToPanel(static_cast<uint32_t>(svc.state.LogFormatMask));
  };
  h.CapacityText = [&content](int32_t mask) {
    return content.CapacityFor(static_cast<uint32_t>(mask));
  };
  h.RememberAutoLogValues = [&s] { s.RememberAutoLogValues(); };
  h.ReadTwoSetProfiles = [&profiles] { profiles.ReadProfiles(); };
  h.TwoSetLogSettings = [&profiles](const std::string& smart, const std::string& car) {
    profiles.FillTabs(smart, car);
  };

  Form& f = svc.main;
  f["ButtonLogSet"].OnClick = [&s] { s.ButtonLogSetClick(); };
  f["Button_LogSet"].OnClick = [&s] { s.Button_LogSetClick(); };
  f["ButtonDefault"].OnClick = [&content] { content.ButtonDefaultClick(); };
  f["ButtonSelectAll"].OnClick = [&content] { content.ButtonSelectAllClick(); };
  f["ButtonClearAll"].OnClick = [&content] { content.ButtonClearAllClick(); };
  for (const RecordBox& box : kRecordBoxes) {
    // The SID box gets its own handler, which also enables or disables the per-satellite boxes.
    if (box.bit == kSidBit)
      f[box.name].OnClick = [&content] { content.CheckBoxSIDClick(); };
    else
      f[box.name].OnClick = [&content] { content.RecordBoxClick(); };
  }
  for (const char* edit : {"EditByTime", "EditByDistance"})
    f[edit].OnChange = [&content] { content.RecordBoxClick(); };
  f["CheckBoxByTime"].OnClick = [&s] { s.CheckBoxByTimeClick(); };
  f["CheckBoxByDistance"].OnClick = [&s] { s.CheckBoxByDistanceClick(); };
  f["RadioButtonOverwrite"].OnClick = [&s] { s.RecordingMethodClick(); };
  f["RadioButtonStop"].OnClick = [&s] { s.RecordingMethodClick(); };
  svc.hooks.ShowRecordingMethod = [&s](bool stopWhenFull) { s.ShowLoggerMethod(stopWhenFull); };

  // The two-set tabs.
  Control& tabs = f["TabControl747ProS"];
  // Defaults are filled in only when the form has no items or no selection yet.
  if (tabs.Items().empty()) tabs.SetItems({"Smart", " Car "});
  if (tabs.ItemIndex() < 0) tabs.SetItemIndex(0);
  tabs.OnChange = [&profiles] { profiles.TabControl747ProSChange(); };
  for (int tab = 0; tab < 2; ++tab) {
    // tab is captured by value, so each handler keeps its own tab index.
    f[TabControlName("CheckBoxSmartLog", tab)].OnClick = [&profiles, tab] {
      profiles.CheckBoxSmartLogClick(tab);
    };
    for (const char* edit : {"EditByTime", "EditByDistance", "EditBySpeed", "EditLowSp",
                             "EditHighSp", "EditLowInt", "EditMidInt", "EditHighInt"})
      f[TabControlName(edit, tab)].OnChange = [&content] { content.RecordBoxClick(); };
  }
  // On the first tab these boxes only refresh the capacity estimate; on the second tab they run
  // the standard boxes' click handlers.
  f["CheckBoxByTime1"].OnClick = [&content] { content.RecordBoxClick(); };
  f["CheckBoxByDistance1"].OnClick = [&content] { content.RecordBoxClick(); };
  f["CheckBoxByTime2"].OnClick = [&s] { s.CheckBoxByTimeClick(); };
  f["CheckBoxByDistance2"].OnClick = [&s] { s.CheckBoxByDistanceClick(); };
}

}  // namespace quarnel
