/*
 * Tests the receiver settings in two layers: first the pure value helpers (period and rate
 * normalisation, the notes SET shows, the rollover check and the clock command text), then the
 * settings panel driven against an in-process virtual logger through a VirtualRig. The fixture
 * installs LiveFix and ReceiverSettings on the rig's services. Any test that talks to the logger
 * must call Connect first, because Logger() dereferences the logger it creates. Tests act through
 * simulated clicks and selections, then check the commands the logger recorded, its resulting
 * state, the dialogs raised and what the panel shows after its refresh.
 */
#include "receiver/receiver_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lib/in_process_link.h"
#include "platform/locale.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

using test::VirtualRig;

// ---------------------------------------------------------------------------------------------
// Pure pieces

TEST(ReceiverSettingsValuesTest, PeriodAndRateNormalisation) {
  struct Case {
    const char* text;
    int value;
  };
  // The expected values show the period rules: below 100 becomes 100, above 10000 becomes 10000, a
  // negative number takes its magnitude (-200 gives 200), a fraction is cut (250.9 gives 250) and
  // text that is no number gives 100.
  for (const Case& c : {Case{"50", 100}, Case{"-200", 200}, Case{"abc", 100}, Case{"1000", 1000},
                        Case{"250.9", 250}, Case{"20000", 10000}})
    EXPECT_EQ(NormalisePeriod(c.text), c.value) << c.text;
  // Rates are kept to 0..5 and rounded half up (2.4 gives 2, 2.5 gives 3); negative or non-numeric
  // text gives 0.
  for (const Case& c :
       {Case{"7", 5}, Case{"2.4", 2}, Case{"2.5", 3}, Case{"-1", 0}, Case{"x", 0}, Case{"0", 0}})
    EXPECT_EQ(NormaliseRate(c.text), c.value) << c.text;
}

TEST(ReceiverSettingsValuesTest, NotesSayWhatSetChanged) {
  struct Case {
    const char* text;
    const char* note;
  };
  // A valid period yields no note, even with spaces around it; each other case names the reason
  // and the value actually set.
  for (const Case& c : {
           Case{"1000", ""},
           Case{" 1000 ", ""},
           Case{"50", "Period 50 is below the logger's minimum: set to 100."},
           Case{"20000", "Period 20000 is above the logger's maximum: set to 10000."},
           Case{"abc", "Period \"abc\" is not a number: set to 100."},
           Case{"-200", "Period -200 is not a whole positive number: set to 200."},
           Case{"250.9", "Period 250.9 is not a whole positive number: set to 250."},
       })
    EXPECT_EQ(PeriodNote(c.text, NormalisePeriod(c.text), true), c.note) << c.text;
  EXPECT_EQ(RateNote("GSV", "7", NormaliseRate("7"), true),
            "GSV rate 7 is not one of 0 to 5: set to 5.");
  EXPECT_EQ(RateNote("GSV", "2", 2, true), "");
  // With the last argument false the same note comes in the other language's wording.
  EXPECT_EQ(PeriodNote("50", 100, false),
            "測位周期 50 はロガーの最小値未満です: 100 に設定しました。");
}

// 7168 days is 1024 weeks. The cases expect true from 7167.1 to 7168.9 days behind and for two
// full rollovers, and false at 7166.9, 7169.5, a ten-day gap and no gap.
TEST(ReceiverSettingsValuesTest, RolloverTest) {
  const double now = EncodeDateTime({2024, 5, 1, 12, 0, 0, 0});
  struct Case {
    double behind;  // days
    bool suspected;
  } cases[] = {
      {7168, true},    {7168.9, true},  {7167.1, true}, {2 * 7168, true},
      {7166.9, false}, {7169.5, false}, {10, false},    {0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RolloverSuspected(now - c.behind, now), c.suspected) << c.behind;
  // A receiver time of 0 counts as unknown, so no rollover is suspected.
  EXPECT_FALSE(RolloverSuspected(0, now));  // unknown receiver time
  // The expected text has unpadded fields and no checksum, e.g. 09:05:07 becomes 9,5,7.
  EXPECT_EQ(RtcCommand(EncodeDateTime({2024, 5, 1, 9, 5, 7, 0})), "$PMTK335,2024,5,1,9,5,7");
}

// ---------------------------------------------------------------------------------------------
// Against the virtual logger

class ReceiverSettingsTest : public ::testing::Test {
 protected:
  // The baud combos get kBaudTable as text so ItemOf can find rates by name. InstallReceiver comes
  // last, after the settings pointer and the form items are in place.
  ReceiverSettingsTest() {
    rig.svc.settings = &settings;
    FillMainFormItems(rig.main);
    std::vector<std::string> bauds;
    for (int b : kBaudTable) bauds.push_back(std::to_string(b));
    rig.main["ComboBoxBaud"].SetItems(bauds);
    rig.main["ComboBoxBaud2"].SetItems(bauds);
    InstallReceiver(rig.svc, live, receiver);
  }

  // Powers a virtual logger on the line, with the program's clock on the logger's true time, and
  // opens the port at 115200.
  void Connect(sim::LoggerOptions options = {}) {
    // The rig clock counts days. startUtcMs is divided by 86400000 ms per day, so 43200000 ms adds
    // half a day to kUnixEpochDays.
    rig.clock.SetUtc(kUnixEpochDays + static_cast<double>(options.startUtcMs) / 86400000.0);
    logger_ = std::make_unique<sim::InProcessLogger>(rig.loop, rig.port, options);
    ASSERT_TRUE(rig.Open(115200));
    // Pumping 1.5 s lets the logger's first sentences arrive and be parsed before the test acts.
    rig.Pump(1500);
  }
  sim::VirtualLogger& Logger() { return logger_->Logger(); }
  Control& C(const char* name) { return rig.main[name]; }
  // Commands the logger received that start with `prefix`.
  std::vector<std::string> Received(const std::string& prefix) {
    std::vector<std::string> out;
    // compare(0, prefix.size(), prefix) == 0 tests for a prefix. Stored commands still carry their
    // checksum, so callers match on the text before it.
    for (const std::string& c : Logger().Commands())
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
  int ItemOf(const char* combo, const std::string& text) {
    const auto& items = C(combo).Items();
    // When the text is missing, this returns items.size(), which is not a valid index.
    return static_cast<int>(std::find(items.begin(), items.end(), text) - items.begin());
  }

  VirtualRig rig;
  Settings settings;
  LiveFix live{rig.svc};
  ReceiverSettings receiver{rig.svc, live};
  // Stays null until Connect runs.
  std::unique_ptr<sim::InProcessLogger> logger_;
};

// No Connect here, so the port is closed and the panel must stay hidden.
TEST_F(ReceiverSettingsTest, NmeaSettingNeedsAnOpenPort) {
  C("ButtonNMEAset").UserClick();
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, "Please open the serial port.");
  EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Warning);
  EXPECT_FALSE(C("PanelNMEA").Visible());
}

TEST_F(ReceiverSettingsTest, SetWritesThePanelAndTheRefreshShowsTheReceiver) {
  Connect();
  C("ButtonNMEAset").UserClick();
  ASSERT_TRUE(C("PanelNMEA").Showing());
  EXPECT_FALSE(C("PanelConect").Visible());
  // The refresh shows the receiver's power-on state.
  EXPECT_EQ(C("EditPeriod").Text(), "1000");
  EXPECT_TRUE(C("RadioButtonWAAS").Checked());
  EXPECT_TRUE(C("RadioButtonEnable").Checked());
  EXPECT_EQ(C("ComboBoxGSV").Text(), "1");

  C("ComboBoxGGA").UserSelect(2);
  C("CheckBoxGSV").UserClick();  // unchecking sets the rate to 0
  EXPECT_EQ(C("ComboBoxGSV").Text(), "0");
  C("ComboBoxZDA").UserSelect(0);  // "0" on an unchecked sentence checks it ...
  EXPECT_TRUE(C("CheckBoxZDA").Checked());
  C("ComboBoxVTG").UserSelect(3);
  EXPECT_TRUE(C("CheckBoxVTG").Checked());
  C("EditPeriod").UserSetText("50");
  C("RadioButtonRTCM").UserClick();
  C("RadioButtonDisable").UserClick();
  C("ButtonNMEA_set").UserClick();

  // ... and SET sends 0 for it. Period limited to 100.
  EXPECT_EQ(Received("$PMTK314,").at(0),
            "$PMTK314,0,1,3,2,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0*" +
                NmeaChecksum("$PMTK314,0,1,3,2,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0"));
  // Rates follow the field order of PMTK314. In the command above, index 2 (VTG) is 3, index 3
  // (GGA) is 2, index 5 (GSV) is 0 and index 17 (ZDA) is 0.
  const sim::OutputRates& rates = Logger().Rates();
  EXPECT_EQ(rates[0], 0);   // GLL
  EXPECT_EQ(rates[2], 3);   // VTG
  EXPECT_EQ(rates[3], 2);   // GGA
  EXPECT_EQ(rates[5], 0);   // GSV
  EXPECT_EQ(rates[17], 0);  // ZDA
  EXPECT_EQ(Logger().FixPeriodMs(), 100);
  // SET tells what it changed and that the receiver took it, in one box.
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  // Notes come first, period then rates, followed by the confirmation, all joined by CRLF in one
  // Information box.
  EXPECT_EQ(rig.dialogs.messages[0].text,
            "Period 50 is below the logger's minimum: set to 100.\r\n"
            "ZDA needs a rate above 0: it stays off.\r\n"
            "NMEA settings sent: period 100 ms.");
  EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Information);
  // The RTCM radio maps to DGPS mode 1 and Disable turns SBAS off; the defaults checked later are
  // mode 2 with SBAS on.
  EXPECT_EQ(Logger().DgpsMode(), 1);
  EXPECT_FALSE(Logger().Sbas());

  // The refresh after SET shows what the receiver now holds.
  EXPECT_EQ(C("EditPeriod").Text(), "100");
  EXPECT_EQ(C("ComboBoxGGA").Text(), "2");
  EXPECT_EQ(C("ComboBoxVTG").Text(), "3");
  EXPECT_FALSE(C("CheckBoxGSV").Checked());
  EXPECT_FALSE(C("CheckBoxZDA").Checked());
  EXPECT_TRUE(C("RadioButtonRTCM").Checked());
  EXPECT_TRUE(C("RadioButtonDisable").Checked());
  // A default cursor and a cleared CommandBusy show that SET's wait ended.
  EXPECT_EQ(rig.screen.Cursor(), CursorKind::Default);
  EXPECT_FALSE(rig.state.CommandBusy);
}

// A second click on SET while it waits for the receiver is ignored: each command goes once.
TEST_F(ReceiverSettingsTest, SecondClickWhileSetRunsIsIgnored) {
  Connect();
  C("ButtonNMEAset").UserClick();
  // The scheduled click fires 20 ms in, while the first SET is waiting inside the loop for
  // acknowledgements; a single PMTK314 and PMTK301 prove it was dropped.
  rig.loop.ScheduleIn(20, [&] { C("ButtonNMEA_set").UserClick(); });
  C("ButtonNMEA_set").UserClick();
  EXPECT_EQ(Received("$PMTK314,").size(), 1u);
  EXPECT_EQ(Received("$PMTK301,").size(), 1u);
  EXPECT_EQ(rig.screen.Cursor(), CursorKind::Default);
  EXPECT_FALSE(rig.state.CommandBusy);
}

TEST_F(ReceiverSettingsTest, DefaultRestoresTheReceiverInItsOrder) {
  Connect();
  C("ButtonNMEAset").UserClick();
  C("EditPeriod").UserSetText("500");
  C("RadioButtonNoDGPS").UserClick();
  C("RadioButtonDisable").UserClick();
  C("CheckBoxGGA").UserClick();
  C("ButtonNMEA_set").UserClick();
  ASSERT_EQ(Logger().FixPeriodMs(), 500);
  ASSERT_EQ(Logger().Rates()[3], 0);
  const size_t before = Logger().Commands().size();

  C("ButtonNMEAdef").UserClick();
  // Only the commands sent after `before` are kept, so the earlier SET does not count; the offset
  // is cast to the iterator's signed difference.
  std::vector<std::string> sent(Logger().Commands().begin() + static_cast<long>(before),
                                Logger().Commands().end());
  ASSERT_GE(sent.size(), 4u);
  // The text up to '*' drops the checksum, so the order and the arguments can be compared
  // directly.
  EXPECT_EQ(sent[0].substr(0, sent[0].find('*')), "$PMTK300,1000,0,0,0,0");
  EXPECT_EQ(sent[1].substr(0, sent[1].find('*')), "$PMTK301,2");
  EXPECT_EQ(sent[2].substr(0, sent[2].find('*')), "$PMTK313,1");
  EXPECT_EQ(sent[3].substr(0, sent[3].find('*')), "$PMTK314,-1");
  EXPECT_EQ(Logger().Rates(), sim::DefaultOutputRates());
  EXPECT_EQ(Logger().FixPeriodMs(), 1000);
  EXPECT_EQ(Logger().DgpsMode(), 2);
  EXPECT_TRUE(Logger().Sbas());
  // All four acknowledged: the panel was refreshed.
  EXPECT_EQ(C("EditPeriod").Text(), "1000");
  EXPECT_TRUE(C("CheckBoxGGA").Checked());
  EXPECT_TRUE(C("RadioButtonWAAS").Checked());
  EXPECT_TRUE(C("RadioButtonEnable").Checked());
}

TEST_F(ReceiverSettingsTest, RestartsSendTheirCommandAndTimeTheFirstFix) {
  Connect();
  // The restart handlers are called directly rather than through simulated clicks.
  receiver.ButtonHotClick();
  receiver.ButtonWarmClick();
  rig.Pump(100);
  EXPECT_EQ(Received("$PMTK101").size(), 1u);
  EXPECT_EQ(Received("$PMTK102").size(), 1u);

  // Moving the period to 500 makes the factory reset's restore visible at the later check of 1000.
  C("EditPeriod").SetText("500");
  receiver.ButtonNMEA_setClick();
  ASSERT_EQ(Logger().FixPeriodMs(), 500);
  // Disarming first means an armed state after the reset can only come from the reset itself. The
  // monitor line likewise shows whether the reset clears the monitor.
  receiver.ArmClockCorrection(false);
  rig.svc.Monitor("line");
  // The factory reset asks first: No sends nothing, Yes resets.
  rig.dialogs.messages.clear();
  // The queued No answers the first confirmation. With the queue empty, the second click goes
  // ahead and resets.
  rig.dialogs.answers.push_back(MessageResult::No);
  C("ButtonFuctry").UserClick();
  rig.Pump(100);
  EXPECT_TRUE(Received("$PMTK104").empty());
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(rig.dialogs.messages[0].buttons, MessageButtons::YesNo);
  C("ButtonFuctry").UserClick();
  EXPECT_EQ(Received("$PMTK104").size(), 1u);
  EXPECT_TRUE(rig.MonitorLines().empty() || rig.MonitorLines().front() != "line");
  EXPECT_EQ(Logger().FixPeriodMs(), 1000);       // the factory reset restored the receiver
  EXPECT_TRUE(receiver.ClockCorrectionArmed());  // armed again from RTCfix
  EXPECT_NE(live.FixTimerStart, 0);

  // The receiver restarts and reports fixes again: the time to the first fix is shown once.
  rig.Pump(4000);
  // rfind(..., 0) == 0 tests for a prefix; "00:0" means the first fix came within ten seconds.
  EXPECT_EQ(C("LabelFixTime").Text().rfind("Fix time 00:0", 0), 0u) << C("LabelFixTime").Text();
  EXPECT_EQ(live.FixTimerStart, 0);

  // The cold restart clears the fix label and time at once, before the pumped command reaches the
  // logger.
  C("ButtonCold").UserClick();
  EXPECT_EQ(C("LabelFixTime").Text(), "");
  EXPECT_EQ(C("EditTime").Text(), "");
  rig.Pump(100);
  EXPECT_EQ(Received("$PMTK103").size(), 1u);
}

TEST_F(ReceiverSettingsTest, BaudChangeReopensThePortAtTheNewRate) {
  Connect();
  C("ButtonNMEAset").UserClick();
  const size_t commands = Logger().Commands().size();

  // The current rate again: nothing is asked or sent.
  C("ComboBoxBaud2").UserSelect(ItemOf("ComboBoxBaud2", "115200"));
  EXPECT_TRUE(rig.dialogs.messages.empty());
  EXPECT_EQ(Logger().Commands().size(), commands);

  // No: nothing sent, the idle step puts the port's rate back.
  rig.dialogs.answers.push_back(MessageResult::No);
  C("ComboBoxBaud2").UserSelect(ItemOf("ComboBoxBaud2", "9600"));
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, "Change to 9600bps ?");
  EXPECT_EQ(rig.dialogs.messages[0].buttons, MessageButtons::YesNo);
  // BaudTextSync asks the idle step to put the combo back. No idle step runs here, so the test
  // clears the flag itself.
  EXPECT_TRUE(rig.state.BaudTextSync);
  EXPECT_TRUE(Received("$PMTK251").empty());
  rig.state.BaudTextSync = false;

  // Yes.
  C("ComboBoxBaud2").UserSelect(ItemOf("ComboBoxBaud2", "38400"));
  EXPECT_EQ(Received("$PMTK251,38400").size(), 1u);
  EXPECT_EQ(Logger().Baud(), 38400);
  EXPECT_EQ(rig.port.Baud(), 38400);
  EXPECT_TRUE(rig.port.IsOpen());
  EXPECT_EQ(C("ComboBoxBaud").Text(), "38400");
  EXPECT_EQ(receiver.CurrentBaud(), 38400);

  // Program and receiver understand each other at the new rate.
  EXPECT_TRUE(rig.device.channel.SendWithAck("$PMTK400"));
  rig.state.GgaFresh = 0;
  rig.Pump(1500);
  EXPECT_EQ(rig.state.GgaFresh, 3);
}

TEST_F(ReceiverSettingsTest, ClockBehindByTheRolloverIsCorrectedOncePerArming) {
  sim::LoggerOptions options;
  options.clockWeeksBehind1024 = true;
  Connect(options);
  ASSERT_TRUE(Logger().ClockBehind());
  ASSERT_TRUE(Received("$PMTK335").empty());  // not armed

  // Once armed, the next received time triggers exactly one correction. The correction then
  // disarms itself, reports in a dialog and hot-restarts the receiver.
  receiver.ArmClockCorrection(true);
  rig.Pump(3000);
  const std::vector<std::string> set = Received("$PMTK335");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].rfind("$PMTK335,2024,5,1,", 0), 0u) << set[0];
  EXPECT_FALSE(Logger().ClockBehind());
  EXPECT_FALSE(receiver.ClockCorrectionArmed());
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, "Fixed GPS RTC timer");
  EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Information);
  EXPECT_GE(Received("$PMTK101").size(), 1u);  // hot restart after the clock update

  // The factory reset puts the receiver clock back and arms the correction once more.
  C("ButtonFuctry").UserClick();
  EXPECT_TRUE(Logger().ClockBehind());
  rig.Pump(4000);
  // The reset re-arms the correction, so a second PMTK335 follows. Another 3 s adds none, because
  // the correction disarmed again.
  EXPECT_EQ(Received("$PMTK335").size(), 2u);
  EXPECT_FALSE(Logger().ClockBehind());
  rig.Pump(3000);
  EXPECT_EQ(Received("$PMTK335").size(), 2u);
}

TEST_F(ReceiverSettingsTest, CorrectionAfterADownloadWithMovedDates) {
  Connect();
  rig.state.ReceiverUtc = -1;  // receiver time unknown
  // The hook stands for the call made after a download. While disarmed it sends nothing, even with
  // an unknown receiver time.
  rig.hooks.ReceiverClockCorrection();
  EXPECT_TRUE(Received("$PMTK335").empty());  // not armed

  receiver.ArmClockCorrection(true);
  rig.hooks.ReceiverClockCorrection();
  EXPECT_EQ(Received("$PMTK335").size(), 1u);
  EXPECT_FALSE(receiver.ClockCorrectionArmed());

  // A receiver time that is right needs no correction.
  receiver.ArmClockCorrection(true);
  // A receiver time equal to the program clock needs no correction, so nothing is sent and the
  // arming stays.
  rig.state.ReceiverUtc = rig.clock.NowUtc();
  rig.hooks.ReceiverClockCorrection();
  EXPECT_EQ(Received("$PMTK335").size(), 1u);
  EXPECT_TRUE(receiver.ClockCorrectionArmed());
}

TEST_F(ReceiverSettingsTest, BinaryModeLoggersCannotChooseSentences) {
  // Format code 8 disables sentence choice and hides DEFAULT but enables the second baud combo;
  // code 3 reverses all three.
  rig.state.FormatCode = 8;
  receiver.AdjustForDevice();
  EXPECT_FALSE(C("CheckBoxGGA").Enabled());
  EXPECT_FALSE(C("ComboBoxZDA").Enabled());
  EXPECT_FALSE(C("ButtonNMEAdef").Visible());
  EXPECT_TRUE(C("ComboBoxBaud2").Enabled());
  rig.state.FormatCode = 3;
  receiver.AdjustForDevice();
  EXPECT_TRUE(C("CheckBoxGGA").Enabled());
  EXPECT_TRUE(C("ButtonNMEAdef").Visible());
  EXPECT_FALSE(C("ComboBoxBaud2").Enabled());
}

}  // namespace
}  // namespace quarnel
