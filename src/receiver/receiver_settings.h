// Receiver control: the "NMEA setting" panel (which sentences the receiver sends and how often,
// its fix period, DGPS source, SBAS and baud rate), the restarts and the clock update of the
// serial-port panel, and the automatic correction of a receiver clock that fell back by the GPS
// week-number rollover (1024 weeks).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/single_run.h"
#include "device/services.h"
#include "receiver/live_fix.h"

namespace quarnel {

// The fix period of the panel's text: the absolute value, truncated, limited to 100 ... 10000
// milliseconds; a text that is not a number counts as 0 (giving 100).
int NormalisePeriod(std::string_view text);
// An output rate of a rate box: rounded half up, limited to 0 ... 5; not a number gives 0.
int NormaliseRate(std::string_view text);
// What SET tells about a period or rate it changed ("Period 50 is below the logger's minimum:
// set to 100."), in English or Japanese; empty when the text already was the value set.
std::string PeriodNote(std::string_view text, int period, bool english);
std::string RateNote(std::string_view sentence, std::string_view text, int rate, bool english);
// True when a receiver date-time `receiverUtc` lies a multiple of 1024 weeks (within about a
// day) behind `nowUtc`; both in days.
bool RolloverSuspected(double receiverUtc, double nowUtc);
// "$PMTK335,yyyy,m,d,h,n,s" for a UTC date-time.
std::string RtcCommand(double utc);

class ReceiverSettings {
 public:
  ReceiverSettings(Services& svc, LiveFix& live);
  ReceiverSettings(const ReceiverSettings&) = delete;
  ReceiverSettings& operator=(const ReceiverSettings&) = delete;

  // --- Handlers ---
  void ButtonNMEAsetClick();
  void ButtonRefreshClick();
  void ButtonNMEA_setClick();
  void ButtonNMEAdefClick();
  // ComboBoxGGAChange and its siblings; `sentence` is "GGA", "GLL", "GSA", "GSV", "RMC",
  // "VTG" or "ZDA".
  void RateComboChange(std::string_view sentence);
  // CheckBoxGGAClick and its siblings.
  void SentenceCheckClick(std::string_view sentence);
  void ComboBoxBaud2Select();
  void ButtonHotClick() { Restart("$PMTK101", false); }
  void ButtonWarmClick() { Restart("$PMTK102", false); }
  void ButtonColdClick() { Restart("$PMTK103", false); }
  // Asks first (a warning with Yes and No; No by default), then restarts with "$PMTK104".
  void ButtonFuctryClick();
  void ButtonRTCClick() { RtcUpdate(); }

  // Queries the receiver's output rates, fix period, DGPS source and SBAS use ("$PMTK414",
  // "$PMTK400", "$PMTK401", "$PMTK413"), each after the previous one was answered; the replies
  // fill the panel.
  void PanelRefresh();
  // Sets the receiver clock from the computer's UTC clock, then a hot restart.
  void RtcUpdate();

  // The automatic clock correction: armed from the RTCfix option when a receiver has been
  // opened and identified and after a factory reset; disarmed after one correction.
  void ArmClockCorrection(bool on) { armed_ = on; }
  bool ClockCorrectionArmed() const { return armed_; }
  // An RMC with a readable date: corrects the clock when it shows the rollover.
  void OnReceiverDate(double receiverUtc);
  // After a download whose dates had to be moved by 1024 weeks.
  void ReceiverClockCorrection();

  // The panel for the connected model: binary-mode loggers (format codes 7 to 10) cannot choose
  // their sentences and have no "Default"; Holux layouts 1 and 3 keep their baud rate.
  void AdjustForDevice();

  // The baud rate the port runs at (the text of ComboBoxBaud while the port is closed).
  int CurrentBaud() const;

  // Shows PanelNMEA; when empty, the panel is shown here (other panels hidden, their buttons
  // enabled, the panel's own button disabled).
  std::function<void()> ShowNmeaPanel;

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  void Restart(const char* command, bool factory);
  void CorrectClock();
  bool PortOpen() const { return svc_.port.IsOpen(); }
  bool RtcFixOption() const { return svc_.settings ? svc_.settings->RTCfix : true; }

  Services& svc_;
  LiveFix& live_;
  bool armed_ = false;
  SingleRun set_;
};

// Fills the engine hooks of the live monitor and the receiver control (LiveSentence,
// AgeingStep, ReceiverClockCorrection) and the handlers of their controls.
void InstallReceiver(Services& svc, LiveFix& live, ReceiverSettings& settings);

}  // namespace quarnel
