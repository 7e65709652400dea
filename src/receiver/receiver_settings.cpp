/*
 * Carries out the receiver control panel's handlers by reading the form's controls, normalising
 * their values with the free functions and sending PMTK commands over the command channel. A
 * ChannelHold marks the channel busy during each group of commands, and PanelRefresh then queries
 * the receiver so that its replies refill the panel. The rollover clock correction is armed by a
 * factory reset (and from outside), fired from LiveFix's RMC callback or after a download, and
 * disarmed by CorrectClock. InstallReceiver connects the hooks and handlers with lambdas that
 * capture references, so both objects must outlive the form and the services.
 */
#include "receiver/receiver_settings.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "device/command_channel.h"
#include "device/device_link.h"
#include "device/sentence_codec.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int kBusyWaitPasses = 40;  // 40 x 50 ms: up to 2 s for the command channel
// 1024 weeks × 7 = 7168 days, the span of one GPS week-number rollover.
constexpr double kRolloverDays = 7168;
// 7168 days × 24 = 172032 hours, the same rollover span in hours.
constexpr int64_t kRolloverHours = 172032;
// The order matters to the SET command: the first six fill the first six rate fields of $PMTK314,
// and ZDA goes into the eighteenth field.
constexpr const char* kSentences[] = {"GLL", "RMC", "VTG", "GGA", "GSA", "GSV", "ZDA"};

// Restores the normal cursor on every way out.
class BusyCursor {
 public:
  // ButtonNMEAsetClick treats a wait cursor as "another handler is busy", so the cursor doubles as
  // a busy flag.
  explicit BusyCursor(Screen& screen) : screen_(screen) { screen_.SetCursor(CursorKind::Wait); }
  ~BusyCursor() { screen_.SetCursor(CursorKind::Default); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  Screen& screen_;
};

// Holds the command channel busy for a sequence of exchanges.
class ChannelHold {
 public:
  // Because the destructor clears the flag, an early return, such as PanelRefresh stopping at an
  // unanswered query, still frees the channel.
  explicit ChannelHold(MainState& st) : st_(st) { st_.CommandBusy = true; }
  ~ChannelHold() { st_.CommandBusy = false; }
  ChannelHold(const ChannelHold&) = delete;
  ChannelHold& operator=(const ChannelHold&) = delete;

 private:
  MainState& st_;
};

// A parse failure gives 0, so a period text that is not a number becomes 100 and a rate text that
// is not a number becomes 0.
double NumberOrZero(std::string_view text) {
  double v = 0;
  return ParseDouble(TrimControl(text), v) ? v : 0.0;
}

}  // namespace

// Examples: "-250.7" gives 250, "50" gives 100, "20000" gives 10000, and "abc" gives 0 and then
// 100.
int NormalisePeriod(std::string_view text) {
  const double v = std::trunc(std::fabs(NumberOrZero(text)));
  return static_cast<int>(std::clamp(v, 100.0, 10000.0));
}

// The checks run in order: an exact match gives no note, then "not a number", below 100, above
// 10000, and otherwise the "not a whole positive number" note, e.g. "250.5" or "-300" after being
// set to 250 or 300.
std::string PeriodNote(std::string_view text, int period, bool english) {
  const std::string typed(TrimControl(text));
  const std::string set = std::to_string(period);
  if (typed == set) return {};
  double v = 0;
  if (!ParseDouble(typed, v)) {
    return english
               ? "Period \"" + typed + "\" is not a number: set to " + set + "."
               : "測位周期 \"" + typed + "\" は数値ではありません: " + set + " に設定しました。";
  }
  if (std::fabs(v) < 100) {
    return english
               ? "Period " + typed + " is below the logger's minimum: set to " + set + "."
               : "測位周期 " + typed + " はロガーの最小値未満です: " + set + " に設定しました。";
  }
  if (std::fabs(v) > 10000) {
    return english ? "Period " + typed + " is above the logger's maximum: set to " + set + "."
                   : "測位周期 " + typed + " はロガーの最大値を超えています: " + set +
                         " に設定しました。";
  }
  return english ? "Period " + typed + " is not a whole positive number: set to " + set + "."
                 : "測位周期 " + typed + " は正の整数ではありません: " + set + " に設定しました。";
}

// Only the typed text is compared, so any text other than the value set, e.g. "2.4" set to 2, gets
// the same "not one of 0 to 5" note.
std::string RateNote(std::string_view sentence, std::string_view text, int rate, bool english) {
  const std::string typed(TrimControl(text));
  const std::string set = std::to_string(rate);
  if (typed == set) return {};
  const std::string name(sentence);
  return english ? name + " rate " + typed + " is not one of 0 to 5: set to " + set + "."
                 : name + " の出力間隔 " + typed + " は 0 から 5 ではありません: " + set +
                       " に設定しました。";
}

int NormaliseRate(std::string_view text) {
  // Adding 0.5 and truncating rounds half up for positive values: "2.5" gives 3, "-0.4" gives 0,
  // "-3" gives -2 and is clamped to 0, and "7" is clamped to 5.
  const double v = std::trunc(NumberOrZero(text) + 0.5);
  return static_cast<int>(std::clamp(v, 0.0, 5.0));
}

bool RolloverSuspected(double receiverUtc, double nowUtc) {
  // The receiver's date must be positive and at least 7165 days (one rollover less three days)
  // behind now.
  if (!(receiverUtc > 0 && receiverUtc < nowUtc - kRolloverDays + 3)) return false;
  // One day is added before converting to hours, so "mod 172032 < 48" accepts differences from one
  // day under to one day over a multiple of 7168 days. For example, exactly 7168 days gives 7169 ×
  // 24 = 172056, which leaves 24 and is true, while 7169.5 days leaves 60 and is false.
  const int64_t hours = std::llround((nowUtc - receiverUtc + 1) * 24);
  return hours % kRolloverHours < 48;
}

std::string RtcCommand(double utc) {
  const DateTimeParts p = DecodeDateTime(utc);
  return "$PMTK335," + std::to_string(p.year) + "," + std::to_string(p.month) + "," +
         std::to_string(p.day) + "," + std::to_string(p.hour) + "," + std::to_string(p.minute) +
         "," + std::to_string(p.second);
}

ReceiverSettings::ReceiverSettings(Services& svc, LiveFix& live) : svc_(svc), live_(live) {}

int ReceiverSettings::CurrentBaud() const {
  if (svc_.port.IsOpen()) return svc_.port.Baud();
  return IntValue(svc_.main["ComboBoxBaud"].Text());
}

// --- The panel ---

void ReceiverSettings::ButtonNMEAsetClick() {
  if (!PortOpen()) {
    svc_.Message(svc_.Msg("Please open the serial port.", "シリアルポートを開いてください。"),
                 MessageKind::Warning);
    return;
  }
  // Refused during a download (DownloadCounter from 0 up) and while another handler holds the wait
  // cursor.
  if (svc_.state.DownloadCounter >= 0 || svc_.screen.Cursor() == CursorKind::Wait) return;
  if (ShowNmeaPanel) {
    ShowNmeaPanel();
  } else {
    for (const char* panel : {"PanelLog", "PanelConect", "PanelSet", "PanelNMEA", "PanelAGPS"})
      C(panel).SetVisible(false);
    for (const char* button :
         {"ButtonLogSet", "ButtonConect", "ButtonDL", "ButtonNMEAset", "ButtonAGPS"})
      C(button).SetEnabled(true);
    C("PanelNMEA").SetVisible(true);
    C("ButtonNMEAset").SetEnabled(false);
  }
  // Shown first and then queried, so the replies fill the visible panel.
  PanelRefresh();
}

void ReceiverSettings::ButtonRefreshClick() {
  if (!PortOpen()) return;
  BusyCursor cursor(svc_.screen);
  PanelRefresh();
}

void ReceiverSettings::PanelRefresh() {
  MainState& st = svc_.state;
  if (!PortOpen() || st.Closing) return;
  CommandChannel& ch = *svc_.channel;
  // Waits up to 40 × 50 ms for an earlier exchange before taking the channel.
  ch.WaitNotBusy(kBusyWaitPasses);
  ChannelHold hold(st);
  // Each query waits for its acknowledgement, and the first one left unanswered stops the rest.
  // The replies are handled elsewhere and fill the panel.
  for (const char* query : {"$PMTK414", "$PMTK400", "$PMTK401", "$PMTK413"})
    if (!ch.SendWithAck(query)) return;
}

void ReceiverSettings::ButtonNMEA_setClick() {
  const SingleRun::Scope run(set_);
  if (!run.Entered()) return;  // a second click while SET waits for the receiver
  if (!PortOpen()) return;
  BusyCursor cursor(svc_.screen);
  CommandChannel& ch = *svc_.channel;

  const bool english = svc_.languageEnglish;
  // What SET changed on the way, then what the receiver did not confirm: told in one box.
  std::vector<std::string> notes;
  const std::string periodText = C("EditPeriod").Text();
  const int period = NormalisePeriod(periodText);
  if (std::string note = PeriodNote(periodText, period, english); !note.empty())
    notes.push_back(std::move(note));
  // The normalised period is written back so that the box shows the value that is sent.
  C("EditPeriod").SetText(std::to_string(period));

  std::vector<std::string> unconfirmed;
  ch.WaitNotBusy(kBusyWaitPasses);
  {
    ChannelHold hold(svc_.state);
    int rates[7];
    for (int i = 0; i < 7; ++i) {
      Control& box = C(std::string("ComboBox") + kSentences[i]);
      const int rate = NormaliseRate(box.Text());
      if (std::string note = RateNote(kSentences[i], box.Text(), rate, english); !note.empty())
        notes.push_back(std::move(note));
      box.SetText(std::to_string(rate));
      const bool on = C(std::string("CheckBox") + kSentences[i]).Checked();
      // A ticked sentence at rate 0 is never sent: the refresh shows it unticked again.
      if (on && rate == 0) {
        notes.push_back(english
                            ? std::string(kSentences[i]) + " needs a rate above 0: it stays off."
                            : std::string(kSentences[i]) +
                                  " を出力するには 0 より大きい出力間隔が必要です。出力しません。");
      }
      // An unticked sentence is sent as 0 whatever its box says, and its box keeps the normalised
      // rate.
      rates[i] = on ? rate : 0;
    }
    std::string command = "$PMTK314";
    for (int i = 0; i < 6; ++i) command += "," + std::to_string(rates[i]);
    command += ",0,0,0,0,0,0,0,0,0,0,0";
    command += "," + std::to_string(rates[6]) + ",0";
    // If the rate command is not acknowledged, the period command is skipped, so both items are
    // reported as unconfirmed.
    if (!ch.SendWithAck(command)) {
      unconfirmed.emplace_back(english ? "output rates" : "出力間隔");
      unconfirmed.emplace_back(english ? "period" : "測位周期");
    } else if (!ch.SendWithAck("$PMTK300," + std::to_string(period) + ",0,0,0,0")) {
      unconfirmed.emplace_back(english ? "period" : "測位周期");
    }

    // RTCM maps to 1, WAAS to 2, and no DGPS to 0.
    const char* source = C("RadioButtonRTCM").Checked()   ? "1"
                         : C("RadioButtonWAAS").Checked() ? "2"
                                                          : "0";
    if (!ch.SendWithAck(std::string("$PMTK301,") + source))
      unconfirmed.emplace_back(english ? "DGPS source" : "DGPSソース");
    if (!ch.SendWithAck(std::string("$PMTK313,") + (C("RadioButtonEnable").Checked() ? "1" : "0")))
      unconfirmed.emplace_back(english ? "DGPS mode" : "DGPSモード");
  }
  // Runs after the block, so this handler's hold is released before PanelRefresh takes its own.
  PanelRefresh();
  // The port can close or the form can start closing during the exchanges, and then no message is
  // shown.
  if (!svc_.port.IsOpen() || svc_.state.Closing) return;

  // The notes come first, one per line, then one summary line. The box is an Error when any item
  // went unconfirmed.
  std::string text;
  for (const std::string& note : notes) text += note + "\r\n";
  if (unconfirmed.empty()) {
    text += english ? "NMEA settings sent: period " + std::to_string(period) + " ms."
                    : "NMEA設定を送信しました: 測位周期 " + std::to_string(period) + " ms。";
  } else {
    std::string list;
    for (const std::string& u : unconfirmed) list += (list.empty() ? "" : ", ") + u;
    text += english ? "The receiver did not confirm: " + list + "."
                    : "受信機が応答しませんでした: " + list + "。";
  }
  svc_.Message(text, unconfirmed.empty() ? MessageKind::Information : MessageKind::Error);
}

void ReceiverSettings::ButtonNMEAdefClick() {
  if (!PortOpen()) return;
  BusyCursor cursor(svc_.screen);
  CommandChannel& ch = *svc_.channel;
  // Restores period 1000 ms, DGPS source 2, DGPS mode on and the receiver's default outputs. The
  // first command without an acknowledgement ends the sequence without a refresh.
  for (const char* command : {"$PMTK300,1000,0,0,0,0", "$PMTK301,2", "$PMTK313,1", "$PMTK314,-1"})
    if (!ch.SendWithAck(command)) return;
  PanelRefresh();
}

void ReceiverSettings::RateComboChange(std::string_view sentence) {
  const std::string name(sentence);
  Control& check = C("CheckBox" + name);
  // Rate 0 unticks a ticked sentence, and a non-zero rate ticks it.
  if (C("ComboBox" + name).Text() == "0" && check.Checked())
    check.SetChecked(false);
  else
    check.SetChecked(true);
}

void ReceiverSettings::SentenceCheckClick(std::string_view sentence) {
  const std::string name(sentence);
  Control& rate = C("ComboBox" + name);
  // Unticking a sentence sets its rate to 0, so the rate box matches what SET will send.
  if (!C("CheckBox" + name).Checked() && rate.Text() != "0") rate.SetText("0");
}

void ReceiverSettings::AdjustForDevice() {
  const int code = svc_.state.FormatCode;
  // Format codes 7 to 10 are the binary-mode loggers. Codes 1 and 3 keep ComboBoxBaud2 disabled.
  const bool binary = code >= 7 && code <= 10;
  for (const char* s : kSentences) {
    C(std::string("CheckBox") + s).SetEnabled(!binary);
    C(std::string("ComboBox") + s).SetEnabled(!binary);
  }
  C("ButtonNMEAdef").SetVisible(!binary);
  C("ComboBoxBaud2").SetEnabled(code != 1 && code != 3);
}

// --- Baud rate ---

void ReceiverSettings::ComboBoxBaud2Select() {
  int64_t rate = 0;
  // Text that is not an integer is ignored, and choosing the rate already running asks nothing.
  if (!ParseInt(TrimControl(C("ComboBoxBaud2").Text()), rate)) return;
  if (rate == CurrentBaud()) return;
  const std::string text = std::to_string(rate);
  const MessageResult answer = svc_.Message(
      svc_.languageEnglish ? "Change to " + text + "bps ?" : text + "bps に変更しますか?",
      MessageKind::Information, MessageButtons::YesNo);
  if (answer != MessageResult::Yes) {
    svc_.state.BaudTextSync = true;  // the idle step puts the port's rate back in the box
    return;
  }
  // The change command goes out at the old rate, then a 100 ms pause lets it leave before the port
  // is reopened at the new rate.
  svc_.channel->SendCommand("$PMTK251," + text);
  svc_.channel->PumpDelay(100);
  const OpenResult opened = svc_.link->OpenPort(static_cast<int>(rate));
  if (opened == OpenResult::OpenFailed) {
    svc_.Message(svc_.Msg("RS-232C Open error!!", "RS-232Cオープンエラー!!"), MessageKind::Error);
    return;
  }
  // Results other than Opened and OpenFailed leave ComboBoxBaud unchanged and show no message.
  if (opened != OpenResult::Opened) return;
  Control& portBaud = C("ComboBoxBaud");
  portBaud.SetText(text);
  const auto& items = portBaud.Items();
  // The matching list item is selected when the new rate is listed; otherwise only the text is
  // set.
  if (auto it = std::find(items.begin(), items.end(), text); it != items.end())
    portBaud.SetItemIndex(static_cast<int>(it - items.begin()));
}

// --- Restarts and the receiver clock ---

void ReceiverSettings::ButtonFuctryClick() {
  // The factory reset clears every setting of the receiver: asked first, No by default.
  const MessageResult answer = svc_.Message(
      svc_.Msg("Factory reset: every setting of the receiver returns to the factory values "
               "and its stored position and satellite data are cleared.\r\n\r\nExecutes?",
               "工場出荷時の状態に戻します: 受信機の設定はすべて初期値に戻り、"
               "位置と衛星のデータは消去されます。\r\n\r\n実行しますか?"),
      MessageKind::Warning, MessageButtons::YesNo);
  if (answer == MessageResult::Yes) Restart("$PMTK104", true);
}

void ReceiverSettings::Restart(const char* command, bool factory) {
  // The display is cleared even when the port is closed.
  C("LabelFixTime").SetText("");
  C("Memo1").ClearLines();
  live_.ClearDisplay();
  if (PortOpen()) {
    CommandChannel& ch = *svc_.channel;
    ch.WaitNotBusy(kBusyWaitPasses);
    // Only the factory reset waits for an acknowledgement; hot, warm and cold restarts are sent
    // without waiting.
    if (factory)
      ch.SendWithAck(command);
    else
      ch.SendCommand(command);
    // Starts the time-to-first-fix measurement in LiveFix.
    live_.FixTimerStart = svc_.clock.NowUtc();
  }
  // A factory reset re-arms the clock correction from the RTCfix option, which is on when no
  // settings are loaded, whether or not the port was open.
  if (factory) armed_ = RtcFixOption();
}

void ReceiverSettings::RtcUpdate() {
  BusyCursor cursor(svc_.screen);
  CommandChannel& ch = *svc_.channel;
  // Sends the computer's UTC, pauses 500 ms, then performs a hot restart.
  ch.SendCommand(RtcCommand(svc_.clock.NowUtc()));
  ch.PumpDelay(500);
  ch.SendCommand("$PMTK101");
}

void ReceiverSettings::CorrectClock() {
  // Disarms first, so one arming gives at most one correction.
  armed_ = false;
  RtcUpdate();
  svc_.Message(svc_.Msg("Fixed GPS RTC timer", "GPS RTC timer を更新しました"),
               MessageKind::Information);
}

void ReceiverSettings::OnReceiverDate(double receiverUtc) {
  // Acts only while armed and while the serial-port panel is showing.
  if (!armed_ || !C("PanelConect").Showing()) return;
  if (!RolloverSuspected(receiverUtc, svc_.clock.NowUtc())) return;
  // Disarmed before posting, so further RMC sentences that arrive before the posted task runs post
  // nothing more.
  armed_ = false;
  // The update waits and sends; it runs once the sentence that showed the date is done.
  svc_.loop.Post([this] { CorrectClock(); });
}

void ReceiverSettings::ReceiverClockCorrection() {
  if (!armed_) return;
  const double utc = svc_.state.ReceiverUtc;
  // An unknown receiver date (0 or less) is corrected as well as a suspected rollover.
  if (utc <= 0 || RolloverSuspected(utc, svc_.clock.NowUtc())) CorrectClock();
}

// --- Installation ---

void InstallReceiver(Services& svc, LiveFix& live, ReceiverSettings& settings) {
  // The lambdas capture `live` and `settings` by reference, so both must outlive every hook and
  // handler set here.
  svc.hooks.LiveSentence = [&live](int index, const FieldArray& f) { live.LiveSentence(index, f); };
  svc.hooks.AgeingStep = [&live] { live.AgeingStep(); };
  svc.hooks.ReceiverClockCorrection = [&settings] { settings.ReceiverClockCorrection(); };
  live.ReceiverDateSeen = [&settings](double utc) { settings.OnReceiverDate(utc); };

  Form& f = svc.main;
  f["ButtonNMEAset"].OnClick = [&settings] { settings.ButtonNMEAsetClick(); };
  f["ButtonRefresh"].OnClick = [&settings] { settings.ButtonRefreshClick(); };
  f["ButtonNMEA_set"].OnClick = [&settings] { settings.ButtonNMEA_setClick(); };
  f["ButtonNMEAdef"].OnClick = [&settings] { settings.ButtonNMEAdefClick(); };
  for (const char* s : kSentences) {
    const std::string name(s);
    // `name` is captured by value because the loop's string ends with each pass.
    f["ComboBox" + name].OnChange = [&settings, name] { settings.RateComboChange(name); };
    f["CheckBox" + name].OnClick = [&settings, name] { settings.SentenceCheckClick(name); };
  }
  f["ComboBoxBaud2"].OnChange = [&settings] { settings.ComboBoxBaud2Select(); };
  f["ButtonHot"].OnClick = [&settings] { settings.ButtonHotClick(); };
  f["ButtonWarm"].OnClick = [&settings] { settings.ButtonWarmClick(); };
  f["ButtonCold"].OnClick = [&settings] { settings.ButtonColdClick(); };
  f["ButtonFuctry"].OnClick = [&settings] { settings.ButtonFuctryClick(); };
  f["ButtonRTC"].OnClick = [&settings] { settings.ButtonRTCClick(); };
}

}  // namespace quarnel
