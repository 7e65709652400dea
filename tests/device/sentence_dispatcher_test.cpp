#include "device/sentence_dispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/virtual_rig.h"

namespace quarnel {
namespace {

using test::VirtualRig;

// The sentence as the receive assembler hands it over: framed, then trimmed of CR LF.
std::string Line(std::string_view body) {
  const std::string framed = FrameSentence(body);
  return std::string(TrimControl(framed));
}

class DispatcherTest : public ::testing::Test {
 protected:
  void Dispatch(std::string_view body) { rig.device.dispatcher.DispatchSentence(Line(body)); }
  Control& C(std::string_view name) { return rig.main[name]; }
  VirtualRig rig;
  MainState& st = rig.state;
};

// ---------------------------------------------------------------------------------------------
// Numbering

TEST(SentenceIndexOfTest, EveryTableEntryHasItsOrdinal) {
  // Cut the table at its "$" marks: the n-th address (from 0) must number as n.
  std::vector<std::string> entries;
  std::string_view table = kSentenceIdTable;
  size_t start = 0;
  while (true) {
    const size_t next = table.find('$', start + 1);
    if (next == std::string_view::npos) break;
    entries.emplace_back(table.substr(start, next - start));
    start = next;
  }
  ASSERT_EQ(entries.size(), 67u);
  for (size_t n = 0; n < entries.size(); ++n) {
    SCOPED_TRACE(entries[n]);
    // The first 37 addresses are six characters long, the rest eight (nine for the last).
    const size_t length = n < 37 ? 6 : n < 66 ? 8 : 9;
    EXPECT_EQ(entries[n].size(), length);
    EXPECT_EQ(SentenceIndexOf(entries[n]), static_cast<int>(n));
  }
}

TEST(SentenceIndexOfTest, PartialAndUnknownAddresses) {
  EXPECT_EQ(SentenceIndexOf("$GP"), 1);     // first match is "$GPGGA"
  EXPECT_EQ(SentenceIndexOf("$PMTK"), 37);  // first match is "$PMTK001"
  EXPECT_EQ(SentenceIndexOf("$ZZZZZ"), -1);
  EXPECT_EQ(SentenceIndexOf(""), -1);
  EXPECT_EQ(SentenceIndexOf("$GPGGA,"), -1);
}

// ---------------------------------------------------------------------------------------------
// History and GSA renumbering

class LiveSentenceTest : public DispatcherTest {
 protected:
  void SetUp() override {
    rig.hooks.LiveSentence = [this](int index, const FieldArray& f) {
      live.push_back(index);
      addresses.push_back(f[1]);
    };
  }
  std::vector<int> live;
  std::vector<std::string> addresses;
};

TEST_F(LiveSentenceTest, GnGsaBurstAfterGgaIsGpsOtherAndThird) {
  Dispatch("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  Dispatch("$GNGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1");
  Dispatch("$GNGSA,A,3,65,66,,,,,,,,,,,2.5,1.3,2.1");
  Dispatch("$GNGSA,A,3,01,02,,,,,,,,,,,2.5,1.3,2.1");
  Dispatch("$GNGSA,A,3,03,,,,,,,,,,,,2.5,1.3,2.1");
  EXPECT_EQ(live, (std::vector<int>{1, 9, 11, 67, 67}));
  EXPECT_EQ(addresses.back(), "$GNGSA");
  EXPECT_EQ(st.ProbeVerdict, 3);
  EXPECT_EQ(st.CurrentSentenceIndex, 10);  // the history keeps the table index
  EXPECT_EQ(st.LastSentenceIndex, 10);
  EXPECT_EQ(st.PrevSentenceIndex, 10);
}

TEST_F(LiveSentenceTest, GnGsaAfterGpGsaIsOtherSystem) {
  Dispatch("$GPGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1");
  Dispatch("$GNGSA,A,3,65,66,,,,,,,,,,,2.5,1.3,2.1");
  EXPECT_EQ(live, (std::vector<int>{9, 11}));
}

TEST_F(LiveSentenceTest, BadChecksumRepeatsThePreviousIndexInTheHistory) {
  st.AckOk = false;
  st.AckFailed = true;
  Dispatch("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  Dispatch("$GNGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1");
  // A damaged GNGSA and a damaged acknowledgement: no handler runs, but each counts in the
  // history as a repeat of the last valid sentence.
  rig.device.dispatcher.DispatchSentence("$GNGSA,A,3,65,66,,,,,,,,,,,2.5,1.3,2.1*00");
  rig.device.dispatcher.DispatchSentence("$PMTK001,182,2,3*00");
  EXPECT_FALSE(st.AckOk);
  EXPECT_TRUE(st.AckFailed);
  EXPECT_EQ(st.CurrentSentenceIndex, 10);
  EXPECT_EQ(st.LastSentenceIndex, 10);
  EXPECT_EQ(st.PrevSentenceIndex, 10);
  Dispatch("$GNGSA,A,3,01,02,,,,,,,,,,,2.5,1.3,2.1");
  EXPECT_EQ(live, (std::vector<int>{1, 9, 67}));
}

TEST_F(LiveSentenceTest, ProbeVerdictByLiveSentence) {
  struct Case {
    const char* body;
    int index;
    uint8_t verdict;
  };
  const Case cases[] = {
      {"$GNRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,,,A", 8, 3},
      {"$GAGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 30, 3},
      {"$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00", 12, 3},
      {"$GNGNS,123519,4807.038,N,01131.000,E,AA,10,0.9,545.4,46.9,,", 14, 3},
      {"$BDGSA,A,3,04,05,,,,,,,,,,,2.5,1.3,2.1", 19, 3},
      // Satellites of another system say nothing about the port.
      {"$GLGSV,1,1,02,65,30,120,40,66,40,200,35", 13, 1},
      {"$GBGSV,1,1,01,01,30,120,40", 26, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    live.clear();
    st.ProbeVerdict = 1;
    Dispatch(c.body);
    EXPECT_EQ(live, std::vector<int>{c.index});
    EXPECT_EQ(st.ProbeVerdict, c.verdict);
  }
}

TEST_F(LiveSentenceTest, KnownSentenceWithoutHandlerOnlyShiftsHistory) {
  Dispatch("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  st.ProbeVerdict = 1;
  st.AckOk = false;
  live.clear();
  Dispatch("$GPGLL,4916.45,N,12311.12,W,225444,A");
  EXPECT_TRUE(live.empty());
  EXPECT_EQ(st.ProbeVerdict, 1);
  EXPECT_FALSE(st.AckOk);
  EXPECT_EQ(st.LastSentenceIndex, 3);
  EXPECT_EQ(st.PrevSentenceIndex, 1);
}

TEST_F(LiveSentenceTest, UnknownAddressIsIgnoredWithoutShift) {
  Dispatch("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  Dispatch("$PSRF150,1");
  Dispatch("");
  EXPECT_EQ(st.LastSentenceIndex, 1);
  EXPECT_EQ(st.PrevSentenceIndex, 0);
}

TEST_F(LiveSentenceTest, ErrorInHandlerEndsQuietlyWithoutShift) {
  rig.hooks.LiveSentence = [](int, const FieldArray&) { throw std::runtime_error("bad field"); };
  st.ProbeVerdict = 1;
  Dispatch("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  EXPECT_EQ(st.ProbeVerdict, 3);  // what ran before the error stays
  EXPECT_EQ(st.CurrentSentenceIndex, 1);
  EXPECT_EQ(st.LastSentenceIndex, 0);
}

// ---------------------------------------------------------------------------------------------
// "$PMTK001" acknowledgements

struct AckFlags {
  bool ok, failed, rejected, blockOk, blockFailed;
  int acked;
  bool operator==(const AckFlags&) const = default;
};

AckFlags Read(const MainState& s) {
  return {s.AckOk, s.AckFailed, s.AckRejected, s.BlockAckOk, s.BlockFailed, s.AckedSinceFlush};
}

void Write(MainState& s, const AckFlags& f) {
  s.AckOk = f.ok;
  s.AckFailed = f.failed;
  s.AckRejected = f.rejected;
  s.BlockAckOk = f.blockOk;
  s.BlockFailed = f.blockFailed;
  s.AckedSinceFlush = f.acked;
}

TEST_F(DispatcherTest, AcknowledgementFlags) {
  // A start pattern that any write would disturb.
  const AckFlags start{false, true, true, false, true, 5};
  struct Case {
    const char* body;
    AckFlags expected;
  };
  const Case cases[] = {
      {"$PMTK001,220,3", start},
      {"$PMTK001,182,10,3", {true, false, false, false, true, 5}},
      {"$PMTK001,182,2,3", {true, false, false, false, true, 5}},
      {"$PMTK001,182,6,2", {false, true, false, false, true, 5}},
      {"$PMTK001,182,4,1", {false, false, true, false, true, 5}},
      {"$PMTK001,182,12,0", {false, false, true, false, true, 5}},
      {"$PMTK001,182,7,3", {false, true, true, true, false, 6}},
      {"$PMTK001,182,7,2", {false, true, true, false, true, 5}},
      {"$PMTK001,182,7,0", {false, true, true, false, false, 5}},
      {"$PMTK001,182,8,3", start},
      {"$PMTK001,182,0,3", start},
      {"$PMTK001,182,,3", start},
      {"$PMTK001,314,3", {true, false, false, false, true, 5}},
      {"$PMTK001,300,2", {false, true, false, false, true, 5}},
      {"$PMTK001,301,0", {false, false, true, false, true, 5}},
      {"$PMTK001,253,3", {true, false, true, false, true, 5}},  // AckRejected left as it was
      {"$PMTK001,-1,0", start},
      {"$PMTK001,-1,1", {false, false, true, false, true, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Write(st, start);
    Dispatch(c.body);
    EXPECT_EQ(Read(st), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// "$PMTK182" replies

TEST_F(DispatcherTest, LogStatusBits) {
  st.ProbeVerdict = 1;
  Dispatch("$PMTK182,3,7,6");
  EXPECT_EQ(st.LogStatusFlags, 6);
  EXPECT_EQ(C("LabelLogStatus").Text(), "Log Started");
  EXPECT_FALSE(C("ButtonStartLog").Enabled());
  EXPECT_TRUE(C("ButtonStopLog").Enabled());
  EXPECT_EQ(C("LabelLogMethod").Text(), "Stop");
  EXPECT_EQ(st.ProbeVerdict, 6);

  Dispatch("$PMTK182,3,7,0");
  EXPECT_EQ(st.LogStatusFlags, 0);
  EXPECT_EQ(C("LabelLogStatus").Text(), "Log Stopped");
  EXPECT_TRUE(C("ButtonStartLog").Enabled());
  EXPECT_FALSE(C("ButtonStopLog").Enabled());
  EXPECT_EQ(C("LabelLogMethod").Text(), "Over write");
}

TEST_F(DispatcherTest, AutoLogCriteria) {
  struct Case {
    bool m1000;
    const char* body;
    const char* edit;
    const char* check;
    const char* label;
    const char* text;
    bool checked;
    const char* labelText;
  };
  const Case cases[] = {
      {false, "$PMTK182,3,3,50", "EditByTime", "CheckBoxByTime", "LabelLogTime", "5.0", true,
       "5.0 Sec."},
      {false, "$PMTK182,3,3,0", "EditByTime", "CheckBoxByTime", "LabelLogTime", "0.0", false,
       "0.0 Sec."},
      {true, "$PMTK182,3,3,1234", "EditByTime", "CheckBoxByTime", "LabelLogTime", "123.4", true,
       "123.4 Sec."},
      {false, "$PMTK182,3,4,1230", "EditByDistance", "CheckBoxByDistance", "LabelLogDistance",
       "123.0", true, "123.0 m"},
      {true, "$PMTK182,3,4,1230", "EditByDistance", "CheckBoxByDistance", "LabelLogDistance", "123",
       true, "123 m"},
      // The check box follows the text shown: 0.4 m rounds to "0" on the M-1000 family.
      {true, "$PMTK182,3,4,4", "EditByDistance", "CheckBoxByDistance", "LabelLogDistance", "0",
       false, "0 m"},
      {false, "$PMTK182,3,4,4", "EditByDistance", "CheckBoxByDistance", "LabelLogDistance", "0.4",
       true, "0.4 m"},
      {false, "$PMTK182,3,5,1000", "EditBySpeed", "CheckBoxBySpeed", "LabelLogSpeed", "100.0", true,
       "100.0 km/h"},
      {true, "$PMTK182,3,5,1000", "EditBySpeed", "CheckBoxBySpeed", "LabelLogSpeed", "100", true,
       "100 km/h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body + std::string(c.m1000 ? " (M-1000)" : ""));
    st.HoluxM1000 = c.m1000;
    C(c.check).SetChecked(!c.checked);
    st.ProbeVerdict = 1;
    Dispatch(c.body);
    EXPECT_EQ(C(c.edit).Text(), c.text);
    EXPECT_EQ(C(c.check).Checked(), c.checked);
    EXPECT_EQ(C(c.label).Text(), c.labelText);
    EXPECT_EQ(st.ProbeVerdict, 6);
  }
}

TEST_F(DispatcherTest, LoggerValueReplies) {
  std::string failMap;
  rig.hooks.ShowFailSectors = [&](const std::string& map) { failMap = map; };
  const std::string map = std::string(60, 'F') + "7EFF";  // sector 240 and 247 failed

  Dispatch("$PMTK182,3,2,8002003F");
  Dispatch("$PMTK182,3,8,00800000");
  Dispatch("$PMTK182,3,9,C22015C2");
  Dispatch("$PMTK182,3,10,1A2B");
  Dispatch("$PMTK182,3,11," + map);
  Dispatch("$PMTK182,3,12,105");

  EXPECT_EQ(st.LogFormatMask, static_cast<int32_t>(0x8002003F));
  EXPECT_EQ(C("LabelRecPoint").Text(), "00800000");
  EXPECT_EQ(st.RecordPointer, 0x800000);
  EXPECT_EQ(C("LabelFlashID").Text(), "C22015C2");
  EXPECT_EQ(st.RecordCount, 0x1A2B);
  EXPECT_EQ(st.FailSectorMap[0], 0xFF);
  EXPECT_EQ(st.FailSectorMap[30], 0x7E);
  EXPECT_EQ(st.FailSectorMap[31], 0xFF);
  EXPECT_EQ(failMap, map);
  EXPECT_EQ(C("LabelLogVersion").Text(), "1.05");
  EXPECT_EQ(st.ProbeVerdict, 6);
}

TEST_F(DispatcherTest, ShortReadReplyKeepsProbeVerdict) {
  st.ProbeVerdict = 3;
  st.AckOk = false;
  Dispatch("$PMTK182,8,00FF0000,FFFF");
  EXPECT_EQ(st.LastSectorProbe, 65535);
  EXPECT_TRUE(st.AckOk);
  EXPECT_EQ(st.ProbeVerdict, 3);
}

// ---------------------------------------------------------------------------------------------
// Release, receiver configuration and TSI replies

TEST_F(DispatcherTest, ReleaseReplyIdentifies) {
  std::string seenLine;
  bool binaryDuringHook = true;
  rig.hooks.IdentifyFromRelease = [&](const FieldArray& f, const std::string& line) {
    seenLine = line;
    binaryDuringHook = st.BinaryMode;
    EXPECT_EQ(f[2], "AXN_1.30_2013");
  };
  st.BinaryMode = true;
  const std::string line = Line("$PMTK705,AXN_1.30_2013,0001,,1.0");
  rig.device.dispatcher.DispatchSentence(line);
  EXPECT_EQ(seenLine, line);
  EXPECT_FALSE(binaryDuringHook);
  EXPECT_TRUE(st.AckOk);
  EXPECT_EQ(st.ProbeVerdict, 6);
  EXPECT_TRUE(st.DeviceIdentified);
}

TEST_F(DispatcherTest, ReceiverSettingReplies) {
  Dispatch("$PMTK500,1000,0,0,0,0");
  EXPECT_EQ(C("EditPeriod").Text(), "1000");
  EXPECT_EQ(st.ProbeVerdict, 6);

  const std::pair<const char*, const char*> dgps[] = {{"$PMTK501,1", "RadioButtonRTCM"},
                                                      {"$PMTK501,2", "RadioButtonWAAS"},
                                                      {"$PMTK501,0", "RadioButtonNoDGPS"},
                                                      {"$PMTK513,1", "RadioButtonEnable"},
                                                      {"$PMTK513,0", "RadioButtonDisable"}};
  for (const auto& [body, radio] : dgps) {
    SCOPED_TRACE(body);
    st.AckOk = false;
    Dispatch(body);
    EXPECT_TRUE(C(radio).Checked());
    EXPECT_TRUE(st.AckOk);
  }
}

TEST_F(DispatcherTest, NmeaOutputReplyFillsRatesAndCheckBoxes) {
  C("CheckBoxGLL").SetChecked(true);
  C("CheckBoxZDA").SetChecked(false);
  st.ProbeVerdict = 1;
  // GLL RMC VTG GGA GSA GSV, eleven unused rates, ZDA, one more.
  Dispatch("$PMTK514,0,1,0,1,5,5,0,0,0,0,0,0,0,0,0,0,0,2,0");
  const std::pair<const char*, const char*> expected[] = {{"GLL", "0"}, {"RMC", "1"}, {"VTG", "0"},
                                                          {"GGA", "1"}, {"GSA", "5"}, {"GSV", "5"},
                                                          {"ZDA", "2"}};
  for (const auto& [name, rate] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(C(std::string("ComboBox") + name).Text(), rate);
    EXPECT_EQ(C(std::string("CheckBox") + name).Checked(), std::string(rate) != "0");
  }
  EXPECT_TRUE(st.AckOk);
  EXPECT_EQ(st.ProbeVerdict, 6);
}

TEST_F(DispatcherTest, TsiAndStartupReplies) {
  std::vector<std::string> profile;
  rig.hooks.TwoSetLogSettings = [&](const std::string& a, const std::string& b) {
    profile = {a, b};
  };
  Dispatch("$PTSI760,1,AA,BB");
  EXPECT_TRUE(st.AckOk);
  EXPECT_TRUE(profile.empty());
  Dispatch("$PTSI760,2,0A0B,0C0D");
  EXPECT_EQ(profile, (std::vector<std::string>{"0A0B", "0C0D"}));

  for (const char* body : {"$PTSI002,1", "$PMTK010,001", "$PMTK011,MTKGPS"}) {
    SCOPED_TRACE(body);
    st.AckOk = false;
    Dispatch(body);
    EXPECT_TRUE(st.AckOk);
  }
  for (const char* body : {"$PTSI001,1", "$HOLUX001,1"}) {
    SCOPED_TRACE(body);
    st.AckOk = false;
    Dispatch(body);
    EXPECT_FALSE(st.AckOk);
    EXPECT_EQ(st.LastSentenceIndex, SentenceIndexOf(std::string_view(body).substr(0, 8)));
  }
}

// ---------------------------------------------------------------------------------------------
// "$PMTK707" AGPS status

TEST_F(DispatcherTest, AgpsStatusWithoutData) {
  C("ButtonAGPS").SetVisible(false);
  C("LabelTTL").SetText("old");
  st.AgpsJustUploaded = true;
  Dispatch("$PMTK707,0,0,0,0,0,0,0,0,0");
  EXPECT_TRUE(C("ButtonAGPS").Visible());
  EXPECT_EQ(st.AgpsSetCount, 0);
  EXPECT_EQ(C("LabelAGPSremain").Text(), "No AGPS data");
  EXPECT_EQ(C("LabelTTL").Text(), "");
  EXPECT_TRUE(st.AgpsJustUploaded);  // the handler ended before clearing it
}

TEST_F(DispatcherTest, AgpsStatusWithData) {
  // GPS week 2300 begins on Sunday 2024-02-04 (day 29226 + 2300 x 7 = 45326). The last set
  // starts 583200 s later, 6.75 days: 2024-02-10 18:00, and is valid for 6 h more, to
  // 2024-02-11 00:00 (day 45333). Span: 7.0 days.
  const std::string ttl =
      "AGPS of time to live: 2024/02/04 00:00 to 2024/02/11 00:00 UTC (7.0days, 28rec)";
  struct Case {
    double now;  // UTC day number
    int expectedSets;
    bool justUploaded;
    const char* remain;
  };
  const Case cases[] = {
      // 2024-02-08 12:00: 45333 - 45330.5 = 2.5 days left.
      {45330.5, 0, false, "Remained: 2.5 days"},
      // Fewer sets than the upload sent, right after an upload.
      {45330.5, 56, true, "Data update is not completely. Please reset and update again."},
      // The same shortfall long after an upload is not reported.
      {45330.5, 56, false, "Remained: 2.5 days"},
      // 2024-02-12 00:00: one day past the end.
      {45334.0, 0, true, "AGPS data is out of date. Please update again (-1.0 days)."},
      // Exactly at the end counts as out of date.
      {45333.0, 0, false, "AGPS data is out of date. Please update again (0.0 days)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remain);
    rig.clock.SetUtc(c.now);
    st.AgpsExpectedSets = c.expectedSets;
    st.AgpsJustUploaded = c.justUploaded;
    Dispatch("$PMTK707,28,2300,0,2300,583200,0,0,0,0");
    EXPECT_EQ(st.AgpsSetCount, 28);
    EXPECT_DOUBLE_EQ(st.AgpsStart, 45326.0);
    EXPECT_DOUBLE_EQ(st.AgpsEnd, 45332.75);
    EXPECT_EQ(C("LabelTTL").Text(), ttl);
    EXPECT_EQ(C("LabelAGPSremain").Text(), c.remain);
    EXPECT_FALSE(st.AgpsJustUploaded);
  }
}

// ---------------------------------------------------------------------------------------------
// Holux replies

TEST_F(DispatcherTest, HoluxReplies) {
  struct Case {
    const char* body;
    std::function<void(VirtualRig&)> check;
    bool ackOk = true;
  };
  const Case cases[] = {
      {"$PHLX859", [](VirtualRig& r) { EXPECT_TRUE(r.state.HoluxStreamOpen); }},
      {"$PHLX860", [](VirtualRig& r) { EXPECT_FALSE(r.state.HoluxStreamOpen); }},
      {"$PHLX863", [](VirtualRig&) {}},
      {"$PHLX873", [](VirtualRig&) {}},
      {"$PHLX866,0,5,100",
       [](VirtualRig& r) {
         EXPECT_TRUE(r.main["RadioButtonByTime"].Checked());
         EXPECT_EQ(r.main["LabelLogStatus"].Text(), "by Time");
         EXPECT_EQ(r.main["LabelLogTime"].Text(), "5");
         EXPECT_EQ(r.main["ComboBoxByTimeHLX"].Text(), "5");
         EXPECT_EQ(r.main["LabelLogDistance"].Text(), "100");
         EXPECT_EQ(r.main["ComboBoxByDistancsHLX"].Text(), "100");
       }},
      {"$PHLX866,1,15,50",
       [](VirtualRig& r) {
         EXPECT_TRUE(r.main["RadioButtonByDistance"].Checked());
         EXPECT_FALSE(r.main["RadioButtonByTime"].Checked());
         EXPECT_EQ(r.main["LabelLogStatus"].Text(), "by Distance");
         EXPECT_EQ(r.main["ComboBoxByTimeHLX"].Text(), "15");
         EXPECT_EQ(r.main["ComboBoxByDistancsHLX"].Text(), "50");
       }},
      {"$PHLX867", [](VirtualRig& r) { EXPECT_TRUE(r.state.HoluxSettingsAck); }},
      {"$PHLX870", [](VirtualRig& r) { EXPECT_TRUE(r.state.HoluxEraseDone); }, false},
      {"$PHLX872,1,0",
       [](VirtualRig& r) { EXPECT_EQ(r.main["LabelLogMethod"].Text(), "Over write"); }},
      {"$PHLX872,0,1", [](VirtualRig& r) { EXPECT_EQ(r.main["LabelLogMethod"].Text(), "Stop"); }},
      {"$PHLX900,842,3", [](VirtualRig& r) { EXPECT_TRUE(r.state.HoluxLogSetOk); }},
      {"$PHLX900,842,2", [](VirtualRig& r) { EXPECT_FALSE(r.state.HoluxLogSetOk); }},
      {"$PHLX900,702,3", [](VirtualRig&) {}, false},
      {"$PHLX900,703,3", [](VirtualRig&) {}, false},
      {"$PHLX901,4096", [](VirtualRig& r) { EXPECT_EQ(r.state.HoluxTransferSize, 4096); }},
      {"$PHLX902,0,1024,FFEE",
       [](VirtualRig& r) {
         EXPECT_EQ(r.state.HoluxChunkLength, 1024);
         EXPECT_EQ(r.state.HoluxChunkChecksum, 0xFFEE);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    st.AckOk = false;
    Dispatch(c.body);
    c.check(rig);
    EXPECT_EQ(st.AckOk, c.ackOk);
  }
}

TEST_F(DispatcherTest, HoluxIdentityRepliesWithoutIdentificationCode) {
  const std::string product = Line("$PHLX852,GR-245,HOLUX");
  rig.device.dispatcher.DispatchSentence(product);
  EXPECT_EQ(st.ProductName, "GR-245");
  EXPECT_EQ(st.ProductInfo, product);
  EXPECT_TRUE(st.AckOk);

  C("LabelGpsType").SetText("M-241");
  Dispatch("$PHLX861,104");
  EXPECT_EQ(st.FirmwareVersion, "104");
  EXPECT_EQ(C("LabelLogVersion").Text(), "1.04");
  EXPECT_EQ(C("LabelGpsType").Text(), "M-241 Ver1.04");
  Dispatch("$PHLX861,105");  // the version is appended only once
  EXPECT_EQ(C("LabelGpsType").Text(), "M-241 Ver1.04");
  EXPECT_EQ(C("LabelLogVersion").Text(), "1.05");
}

TEST_F(DispatcherTest, HoluxIdentityRepliesGoToIdentificationCode) {
  std::string productLine;
  std::string version;
  rig.hooks.OnProductReply = [&](const FieldArray&, const std::string& line) {
    productLine = line;
  };
  rig.hooks.OnVersionReply = [&](const FieldArray& f) { version = f[2]; };
  Dispatch("$PHLX852,GR-245,HOLUX");
  Dispatch("$PHLX861,104");
  EXPECT_EQ(productLine, Line("$PHLX852,GR-245,HOLUX"));
  EXPECT_EQ(version, "104");
  EXPECT_EQ(C("LabelLogVersion").Text(), "1.04");
}

TEST_F(DispatcherTest, HoluxMemoryReply) {
  struct Case {
    bool oldM241Plus;
    int entriesPerBlock;
    const char* displayName;  // nullptr: no display-name entry installed
    int downloadSize;
    bool identified;
  };
  const Case cases[] = {
      {false, 0, "M-241", 40, false},
      {true, 32, "M-241 Plus Ver1.02", 32, false},
      {true, 36, "M-241 Plus Ver1.02", 36, false},
      {true, 64, "M-241 Plus Ver1.02", 40, false},
      {true, 200, "M-241 Plus Ver1.02", 32, false},  // out of range reads as 32
      {true, 0, "M-241 Plus Ver1.02", 32, false},
      {false, 0, "Unknown GPS", 40, true},
      {false, 0, nullptr, 40, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldM241Plus << " " << c.entriesPerBlock << " "
                                    << (c.displayName ? c.displayName : "(none)"));
    VirtualRig r;
    int memoryReplies = 0;
    r.hooks.IsOldM241Plus = [&] { return c.oldM241Plus; };
    r.hooks.HoluxEntriesPerBlock = [&] { return c.entriesPerBlock; };
    if (c.displayName) r.hooks.DeviceDisplayName = [&] { return std::string(c.displayName); };
    r.hooks.OnHoluxMemoryReply = [&](const FieldArray& f) {
      ++memoryReplies;
      EXPECT_EQ(f[2], "40");
    };
    r.device.dispatcher.DispatchSentence(Line("$PHLX601,40"));
    EXPECT_EQ(r.state.HoluxRecordPoint, 40);
    EXPECT_EQ(r.state.HoluxDownloadSize, c.downloadSize);
    EXPECT_EQ(r.main["LabelRecPoint"].Text(), "40");
    EXPECT_EQ(memoryReplies, c.identified ? 1 : 0);
    EXPECT_EQ(r.state.BinaryMode, c.identified);
    EXPECT_EQ(r.state.DeviceIdentified, c.identified);
    EXPECT_TRUE(r.state.AckOk);
  }
}

}  // namespace
}  // namespace quarnel
