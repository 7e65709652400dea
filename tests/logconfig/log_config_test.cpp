#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "device/command_channel.h"
#include "download/download_rig.h"
#include "logconfig/log_settings.h"
#include "logconfig/record_mask.h"
#include "logconfig/two_set_profiles.h"

namespace quarnel {
namespace {

// ---------------------------------------------------------------------------------------------
// Record size and capacity

TEST(RecordMaskTest, PerSatelliteExtraCountsOnlyWithSid) {
  EXPECT_EQ(PerSatelliteExtra(0x1C000), 0);
  EXPECT_EQ(PerSatelliteExtra(0x6000), 2);
  EXPECT_EQ(PerSatelliteExtra(0x1E000), 6);
}

TEST(RecordMaskTest, CapacityText) {
  constexpr int32_t k16MiB = 16 << 20;
  struct Case {
    CapacityInput in;
    const char* text;
  } cases[] = {
      {{k16MiB, 0x8002003F, 0, false, 0, 0}, "34 Bytes/Record  Max:493,431 Records."},
      {{k16MiB, 0x8002003F, 0, false, 1.0, 0},
       "34 Bytes/Record  Max:493,431 Records.  Time:5.7days"},
      {{2 << 20, 0x8002003F, 0, false, 0, 0}, "34 Bytes/Record  Max:61,664 Records."},
      {{2 << 20, 0x8002003F, 0, false, 0, 10},
       "34 Bytes/Record  Max:61,664 Records.  Distance:616.6km"},
      // Per-satellite fields: (F - 32) / (B + X) and (F - 544) / (B + 13 X).
      {{k16MiB, 0x8003E03F, 0, false, 1.0, 10},
       "44 to 122 Bytes/Record  Max:335,543 to 137,513 Records.  Time:3.9 to 1.6days  "
       "Distance:3355.4 to 1375.1km"},
      {{0, 0x8002003F, 0, false, 1, 0}, ""},       // flash size not known yet
      {{k16MiB, 0, 0, false, 1, 0}, ""},           // no content
      {{k16MiB, 0x80000000, 0, false, 1, 0}, ""},  // record end only
      {{k16MiB, 0x8002003F, 8, false, 1, 0}, ""},  // binary-mode logger
      {{k16MiB, 0x8002003F, 6, true, 1, 0}, ""},   // two-set logger showing smart log
      {{k16MiB, 0x8002003F, 6, false, 0, 0}, "34 Bytes/Record  Max:493,431 Records."},
  };
  for (const Case& c : cases) EXPECT_EQ(CapacityText(c.in), c.text) << c.in.mask;
}

// ---------------------------------------------------------------------------------------------
// Profile texts

TEST(TwoSetProfileTest, ParsesKeysInTheirOrder) {
  const ProfileFields p = ParseProfileText("T10D0S0A1L10H60LT50MT10HT10B1V0");
  EXPECT_EQ(p.t, "10");
  EXPECT_EQ(p.d, "0");
  EXPECT_EQ(p.a, "1");
  EXPECT_EQ(p.l, "10");
  EXPECT_EQ(p.h, "60");
  EXPECT_EQ(p.lt, "50");
  EXPECT_EQ(p.mt, "10");
  EXPECT_EQ(p.ht, "10");
  EXPECT_EQ(p.b, "1");
  EXPECT_EQ(p.v, "0");
  EXPECT_EQ(ParseProfileText("T10D0S0A1L10H60LT50MT10HT10V1").b, "");
}

TEST(TwoSetProfileTest, NormalisedTexts) {
  struct Case {
    const char* text;
    double min, max;
    int decimals;
    const char* out;
  } cases[] = {
      {"0.05", 0.1, 999, 2, "0.1"}, {"0", 0.1, 999, 2, "0.0"},     {"1.5", 1, 999, 2, "1.5"},
      {"2", 1, 999, 2, "2.0"},      {"0.25", 0.1, 999, 2, "0.25"}, {"5000", 1, 999, 2, "999.0"},
      {"x", 1, 999, 2, "0.0"},      {"60.4", 1, 999, 0, "60"},     {"1234", 1, 999, 0, "999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NormalisedText(c.text, c.min, c.max, c.decimals), c.out) << c.text;
}

// ---------------------------------------------------------------------------------------------
// The panel on the device layer with the virtual logger

struct LogConfigRig {
  explicit LogConfigRig(const sim::LoggerOptions& o = {}) : r(WithMask(o)) {
    InstallLogConfig(r.rig.svc, settings);
    settings.ProbeLogger = [] { return true; };
    r.rig.dialogs.onShowWindow = [this](Form& form, bool) {
      r.RunUntil([&] { return !form.Visible() || (form["ButtonNo"].Visible() && r.Idle()); },
                 120'000);
      if (form.Visible()) form["ButtonNo"].UserClick();
    };
  }
  // The logger starts with the record content most models have.
  static sim::LoggerOptions WithMask(sim::LoggerOptions o) {
    if (o.bitmask == 0) o.bitmask = kDefaultRecordMask;
    return o;
  }
  // Reads the logger's settings into the panel and shows it.
  void ShowPanel() {
    r.download.status.RefreshLogStatus();
    settings.PanelRefresh();
    r.rig.main["ButtonLogSet"].UserClick();
  }
  // Presses SET; returns the commands the logger received meanwhile.
  std::vector<std::string> Set() {
    const size_t before = r.Logger().Commands().size();
    r.rig.main["Button_LogSet"].UserClick();
    const auto& all = r.Logger().Commands();
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }
  static std::vector<std::string> Writes(const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (std::string c : commands) {
      c = c.substr(0, c.find('*'));
      if (c.rfind("$PMTK182,1,", 0) == 0 || c.rfind("$PMTK300", 0) == 0 ||
          c.rfind("$PTSI760,1", 0) == 0 || c.rfind("$PMTK182,6", 0) == 0)
        out.push_back(c);
    }
    return out;
  }
  Control& C(const std::string& name) { return r.rig.main[name]; }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& m : r.rig.dialogs.messages) out.push_back(m.text);
    return out;
  }

  test::DownloadRig r;
  LogSettings settings{r.rig.svc, r.download.status, r.download.control};
};

TEST(RecordContentPanelTest, SelectAllClearAllAndSatelliteBoxes) {
  LogConfigRig k;
  k.ShowPanel();
  EXPECT_EQ(k.C("LabelBitmask").Text(), "BitMask: 8002003F");
  EXPECT_EQ(k.C("Label_LogBytes").Text(), "34 Bytes/Record  Max:493,431 Records.  Time:28.6days");
  EXPECT_FALSE(k.C("CheckBoxElevation").Enabled());

  k.C("ButtonSelectAll").UserClick();
  EXPECT_EQ(k.C("LabelBitmask").Text(), "BitMask: 800FFFFF");
  EXPECT_TRUE(k.C("CheckBoxSNR").Enabled());

  // Unchecking SID keeps the per-satellite checks but drops their bits.
  k.C("CheckBoxSID").UserClick();
  EXPECT_TRUE(k.C("CheckBoxElevation").Checked());
  EXPECT_FALSE(k.C("CheckBoxElevation").Enabled());
  EXPECT_EQ(k.settings.content.MaskFromPanel(), 0x800E1FFFu);

  k.C("ButtonClearAll").UserClick();
  EXPECT_EQ(k.C("LabelBitmask").Text(), "BitMask: 00000000");
  EXPECT_EQ(k.C("Label_LogBytes").Text(), "");
  EXPECT_FALSE(k.C("CheckBoxAzimuth").Enabled());

  k.C("ButtonDefault").UserClick();
  EXPECT_EQ(k.C("LabelBitmask").Text(), "BitMask: 8002003F");
}

TEST(LogSettingsSetTest, OnlyTheChangedCriterionIsSent) {
  LogConfigRig k;
  k.ShowPanel();
  k.C("CheckBoxBySpeed").UserClick();
  k.C("EditBySpeed").UserSetText("20");
  const auto writes = LogConfigRig::Writes(k.Set());
  EXPECT_EQ(writes, std::vector<std::string>{"$PMTK182,1,5,200"});
  EXPECT_EQ(k.r.Logger().Flash().SpeedTenths(), 200);
  EXPECT_EQ(k.r.Logger().Flash().PeriodTenths(), 50);
  EXPECT_EQ(k.C("EditBySpeed").Text(), "20.0");
  EXPECT_EQ(k.Messages(), std::vector<std::string>{" Updated Completed. "});
  EXPECT_FALSE(k.r.rig.state.OperationBusy);
}

// A value SET had to bring into the logger's range is named in the result box.
TEST(LogSettingsSetTest, AValueOutOfRangeIsToldWithTheResult) {
  LogConfigRig k;
  k.ShowPanel();
  k.C("CheckBoxBySpeed").UserClick();
  k.C("EditBySpeed").UserSetText("2000");
  EXPECT_EQ(LogConfigRig::Writes(k.Set()), std::vector<std::string>{"$PMTK182,1,5,9990"});
  EXPECT_EQ(k.C("EditBySpeed").Text(), "999.0");
  const std::string name = k.C("CheckBoxBySpeed").Text();
  EXPECT_EQ(k.Messages(),
            std::vector<std::string>{" \"" + name +
                                     "\" 2000 is above the logger's maximum: set to 999.0.\r\n"
                                     " Updated Completed. "});
}

// A second click on SET while it waits for the logger is ignored: the commands go once, one
// message, and OperationBusy stays set until the one run ends.
TEST(LogSettingsSetTest, SecondClickWhileSetRunsIsIgnored) {
  LogConfigRig k;
  k.ShowPanel();
  k.C("CheckBoxBySpeed").UserClick();
  k.C("EditBySpeed").UserSetText("20");
  bool busyAtSecondClick = false;
  k.r.rig.loop.ScheduleIn(20, [&] {
    k.C("Button_LogSet").UserClick();
    busyAtSecondClick = k.r.rig.state.OperationBusy;
  });
  EXPECT_EQ(LogConfigRig::Writes(k.Set()), std::vector<std::string>{"$PMTK182,1,5,200"});
  EXPECT_TRUE(busyAtSecondClick);
  EXPECT_EQ(k.Messages(), std::vector<std::string>{" Updated Completed. "});
  EXPECT_FALSE(k.r.rig.state.OperationBusy);
}

// M-1000C: "by Time" and "by Distance" act as radio buttons, and SET sends a criterion only when
// it changed: "100" as the logger reports it and "100.0" as SET normalises it are one value.
TEST(LogSettingsSetTest, M1000cChoosesTimeOrDistanceAndSendsOnlyChanges) {
  sim::LoggerOptions o;
  o.formatCode = 2;
  o.periodTenths = 0;
  o.distanceTenths = 1000;  // by distance, 100 m
  LogConfigRig k(o);
  k.r.rig.state.HoluxM1000 = true;
  k.settings.ArrangePanel();
  k.ShowPanel();
  ASSERT_EQ(k.C("EditByDistance").Text(), "100");
  ASSERT_TRUE(k.C("CheckBoxByDistance").Checked());
  ASSERT_FALSE(k.C("CheckBoxByTime").Checked());
  auto criteria = [](const std::vector<std::string>& commands) {
    std::vector<std::string> out;
    for (std::string c : commands) {
      c = c.substr(0, c.find('*'));
      for (const char* p : {"$PHLX834", "$PMTK182,1,3", "$PMTK182,1,4", "$PMTK182,1,5"})
        if (c.rfind(p, 0) == 0) out.push_back(c);
    }
    return out;
  };
  EXPECT_EQ(criteria(k.Set()), std::vector<std::string>{});

  // Clicking the unchecked box chooses it; the other one goes off, never both.
  k.C("EditByTime").UserSetText("5");
  k.C("CheckBoxByTime").UserClick();
  EXPECT_TRUE(k.C("CheckBoxByTime").Checked());
  EXPECT_FALSE(k.C("CheckBoxByDistance").Checked());
  k.C("CheckBoxByDistance").UserClick();
  EXPECT_TRUE(k.C("CheckBoxByDistance").Checked());
  EXPECT_FALSE(k.C("CheckBoxByTime").Checked());
  k.C("CheckBoxByTime").UserClick();
  EXPECT_EQ(criteria(k.Set()), (std::vector<std::string>{"$PHLX834,0,5,0", "$PMTK182,1,4,0"}));
}

// A 747ProS that did not answer the profile query works as a standard logger: the capacity
// text takes the time from the standard auto-log group it shows.
TEST(LogSettingsSetTest, TwoSetLoggerWithoutProfilesCountsLikeAStandardOne) {
  sim::LoggerOptions o;
  o.formatCode = 6;
  LogConfigRig k(o);
  k.r.rig.state.TwoSettingSets = false;
  k.settings.ArrangePanel();
  EXPECT_TRUE(k.C("GroupBoxAutoLog").Visible());
  k.ShowPanel();
  EXPECT_EQ(k.C("Label_LogBytes").Text(), "34 Bytes/Record  Max:493,431 Records.  Time:28.6days");
}

// A logger that stops when full, met right after the port opened (status word not yet known, the
// mask reply before the status reply): the panel shows Stop, SET after changing only the period
// leaves the method alone, and a method the user picked survives the status polls until SET.
TEST(LogSettingsSetTest, RecordingMethodIsTheLoggersAndSentOnlyWhenChanged) {
  LogConfigRig k;
  ASSERT_FALSE(k.r.Logger().Flash().Overwrite());
  k.C("RadioButtonOverwrite").SetChecked(true);  // what the panel showed before
  k.C("RadioButtonOverwrite").SetTag(0);
  CommandChannel& ch = *k.r.rig.svc.channel;
  k.r.rig.state.LogStatusFlags = 0;  // as the port's opening leaves it
  k.settings.PanelRefresh();
  ch.SendWithAck("$PMTK182,2,7");
  EXPECT_TRUE(k.C("RadioButtonStop").Checked());

  k.r.rig.main["ButtonLogSet"].UserClick();
  k.C("EditByTime").UserSetText("10");
  EXPECT_EQ(LogConfigRig::Writes(k.Set()),
            (std::vector<std::string>{"$PMTK182,1,3,100", "$PMTK300,1000,0,0,0,0"}));
  EXPECT_FALSE(k.r.Logger().Flash().Overwrite());
  EXPECT_TRUE(k.C("RadioButtonStop").Checked());

  k.C("RadioButtonOverwrite").UserClick();
  ch.SendWithAck("$PMTK182,2,7");  // a status poll while the user decides
  EXPECT_TRUE(k.C("RadioButtonOverwrite").Checked());
  EXPECT_EQ(LogConfigRig::Writes(k.Set()), std::vector<std::string>{"$PMTK182,1,6,1"});
  EXPECT_TRUE(k.r.Logger().Flash().Overwrite());
  EXPECT_EQ(k.C("RadioButtonOverwrite").Tag(), 0);
}

TEST(LogSettingsSetTest, TimeCriterionSendsTenthsAndFixPeriod) {
  struct Case {
    const char* text;
    int startTenths;
    std::vector<std::string> writes;
    int tenths, periodMs;
  } cases[] = {
      {"0.25", 50, {"$PMTK182,1,3,3", "$PMTK300,250,0,0,0,0"}, 3, 250},
      {"5", 10, {"$PMTK182,1,3,50", "$PMTK300,1000,0,0,0,0"}, 50, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim::LoggerOptions o;
    o.periodTenths = c.startTenths;
    LogConfigRig k(o);
    k.ShowPanel();
    k.C("EditByTime").UserSetText(c.text);
    EXPECT_EQ(LogConfigRig::Writes(k.Set()), c.writes);
    EXPECT_EQ(k.r.Logger().Flash().PeriodTenths(), c.tenths);
    EXPECT_EQ(k.r.Logger().FixPeriodMs(), c.periodMs);
  }
}

TEST(LogSettingsSetTest, MissingCriterionOrContentStopsBeforeSending) {
  LogConfigRig k;
  k.ShowPanel();
  k.C("EditByTime").UserSetText("0");
  EXPECT_TRUE(LogConfigRig::Writes(k.Set()).empty());
  ASSERT_EQ(k.Messages().size(), 1u);
  EXPECT_EQ(k.Messages()[0].rfind(" Auto Log condition is not set .\r\n\r\n", 0), 0u);

  k.C("EditByTime").UserSetText("1");
  k.C("ButtonClearAll").UserClick();
  k.C("CheckBoxFixOnly").UserClick();
  EXPECT_TRUE(LogConfigRig::Writes(k.Set()).empty());
  ASSERT_EQ(k.Messages().size(), 2u);
  EXPECT_EQ(k.Messages()[1].rfind(" Recording item is not set.", 0), 0u);
}

TEST(LogSettingsSetTest, ContentChangeErasesOnlyWhenConfirmed) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes);
    sim::LoggerOptions o;
    o.prefillRecords = 300;
    LogConfigRig k(o);
    k.ShowPanel();
    k.r.rig.dialogs.answers.push_back(yes ? MessageResult::Yes : MessageResult::No);
    k.C("CheckBoxHeading").UserClick();
    const auto writes = LogConfigRig::Writes(k.Set());
    ASSERT_FALSE(k.Messages().empty());
    EXPECT_EQ(k.Messages()[0], "Erasing the log is necessary.  \r\n\r\nExecutes?");
    if (yes) {
      EXPECT_EQ(writes, (std::vector<std::string>{"$PMTK182,1,2,8002007F", "$PMTK182,6,1"}));
      EXPECT_EQ(k.r.Logger().Flash().Bitmask(), 0x8002007Fu);
      EXPECT_LT(k.r.Logger().Flash().RecordCount(), 50u);
      EXPECT_EQ(k.Messages().back(), " Updated Completed. ");
    } else {
      EXPECT_TRUE(writes.empty());
      EXPECT_EQ(k.Messages().size(), 1u);
      EXPECT_EQ(k.r.Logger().Flash().Bitmask(), 0x8002003Fu);
      EXPECT_GE(k.r.Logger().Flash().RecordCount(), 300u);
      EXPECT_FALSE(k.C("CheckBoxHeading").Checked());  // the panel shows the logger again
    }
    EXPECT_FALSE(k.r.rig.state.OperationBusy);
  }
}

TEST(LogSettingsSetTest, MethodChangeErasesOnlyWhenTheLastSectorIsUsed) {
  for (int probe : {65535, 0x1234}) {
    SCOPED_TRACE(probe);
    sim::LoggerOptions o;
    o.overwrite = true;
    LogConfigRig k(o);
    k.ShowPanel();
    k.r.download.status.LastSectorProbe();
    EXPECT_EQ(k.r.rig.state.LastSectorProbe, 65535);
    k.r.rig.state.LastSectorProbe = probe;
    k.r.rig.dialogs.answers.push_back(MessageResult::No);
    k.C("RadioButtonStop").UserClick();
    const auto writes = LogConfigRig::Writes(k.Set());
    if (probe == 65535) {
      EXPECT_EQ(writes, std::vector<std::string>{"$PMTK182,1,6,2"});
      EXPECT_FALSE(k.r.Logger().Flash().Overwrite());
      EXPECT_EQ(k.Messages(), std::vector<std::string>{" Updated Completed. "});
    } else {
      EXPECT_TRUE(writes.empty());
      EXPECT_TRUE(k.r.Logger().Flash().Overwrite());
      EXPECT_EQ(k.Messages().at(0), "Erasing the log is necessary.  \r\n\r\nExecutes?");
    }
  }
}

TEST(LogSettingsSetTest, TwoSetLoggerGetsBothProfiles) {
  sim::LoggerOptions o;
  o.formatCode = 6;
  LogConfigRig k(o);
  MainState& st = k.r.rig.state;
  st.TwoSettingSets = true;
  k.settings.ArrangePanel();
  EXPECT_TRUE(k.C("TabControl747ProS").Visible());
  EXPECT_FALSE(k.C("GroupBoxAutoLog").Visible());
  k.ShowPanel();

  // Smart tab: smart log with the borders the wrong way round.
  k.settings.profiles.FillTab(0, "T10D0S0A1L60H10LT50MT10HT10B1V0");
  k.settings.profiles.FillTab(1, "T20D0S0A0L10H60LT50MT10HT10V1");
  EXPECT_TRUE(k.C("Panel1c").Visible());
  EXPECT_FALSE(k.C("Panel1b").Visible());
  EXPECT_EQ(k.C("EditByTime1").Text(), "1.0");
  EXPECT_FALSE(k.C("CheckBoxByDistance1").Checked());
  EXPECT_EQ(k.C("EditLowInt1").Text(), "5.0");
  EXPECT_TRUE(k.C("CheckBoxBuzzer2").Checked());  // no B key: not "0"
  EXPECT_EQ(k.C("Label_LogBytes").Text(), "");    // the Smart tab logs by smart speed

  const auto writes = LogConfigRig::Writes(k.Set());
  EXPECT_EQ(writes,
            (std::vector<std::string>{
                "$PTSI760,1,T10D0S0A1L10H60LT50MT10HT10B1V0,T20D0S0A0L10H60LT50MT10HT10B1V1",
                "$PMTK300,1000,0,0,0,0"}));
  EXPECT_EQ(k.C("EditLowSp1").Text(), "10");  // read back from the logger
  EXPECT_EQ(k.C("EditHighSp1").Text(), "60");
  EXPECT_EQ(k.Messages(), std::vector<std::string>{" Updated Completed. "});

  // A car tab with no criterion is refused before anything is sent.
  k.C("TabControl747ProS").UserSelect(1);
  EXPECT_TRUE(k.C("Panel2a").Visible());
  EXPECT_EQ(k.C("Label_LogBytes").Text(), "34 Bytes/Record  Max:493,431 Records.  Time:11.4days");
  k.C("CheckBoxByTime2").UserClick();
  EXPECT_TRUE(LogConfigRig::Writes(k.Set()).empty());
  EXPECT_EQ(k.Messages().back().rfind(" Auto Log condition is not set (Car mode).", 0), 0u);
  k.C("CheckBoxByTime2").UserClick();
  k.C("TabControl747ProS").UserSelect(0);
  k.C("EditHighInt1").UserSetText("0");
  EXPECT_TRUE(LogConfigRig::Writes(k.Set()).empty());
  EXPECT_EQ(k.Messages().back().rfind(" Smart Log condition is not set (Smart mode).", 0), 0u);
}

TEST(LogSettingsSetTest, BinaryModeLoggerUsesHoluxCommands) {
  test::VirtualRig rig;
  test::ScriptedPeer peer(rig.loop, rig.port);
  peer.On("$PHLX842,1", {"$PHLX900,842,3"});
  peer.On("$PHLX834", {"$PHLX867"});
  RecordStore records;
  quarnel::Download d(rig.svc, records);
  LogSettings s(rig.svc, d.status, d.control);
  InstallLogConfig(rig.svc, s);
  rig.Open();
  rig.state.FormatCode = 8;
  rig.state.BinaryMode = true;
  s.ArrangePanel();
  rig.main["PanelSet"].SetVisible(true);
  EXPECT_TRUE(rig.main["GroupBoxAutoLogHLX"].Visible());
  EXPECT_FALSE(rig.main["GroupBoxNavigation"].Enabled());
  rig.main["RadioButtonStop"].UserClick();
  rig.main["RadioButtonByDistance"].SetChecked(true);
  rig.main["ComboBoxByDistancsHLX"].SetText("100");
  rig.main["Button_LogSet"].UserClick();
  std::vector<std::string> sent;
  for (std::string c : peer.Received()) {
    c = c.substr(0, c.find('*'));
    if (c.rfind("$PHLX842,1", 0) == 0 || c.rfind("$PHLX834", 0) == 0 || c == "$PMTK101")
      sent.push_back(c);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"$PHLX842,1,GR260,1", "$PHLX834,1,1,100", "$PMTK101"}));
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_EQ(rig.dialogs.messages[0].text, " Updated Completed. ");
  EXPECT_EQ(rig.main["RadioButtonOverwrite"].Tag(), 0);
}

}  // namespace
}  // namespace quarnel
