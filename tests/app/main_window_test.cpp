// The main window's logic on the window model: start-up, panel switching, the top-row buttons,
// the device-kind adjustments and the Japanese hints.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/engine.h"
#include "common/form_main.h"
#include "device/device_link.h"
#include "platform/dialogs.h"
#include "platform/memory_port.h"
#include "platform/port_directory.h"
#include "platform/virtual_event_loop.h"
#include "support/test_engine.h"

namespace quarnel {
namespace {

// An engine in virtual time on a memory port that nothing answers.
struct EngineFixture {
  // english goes into the platform; false gives the Japanese locale that the hint tests use.
  explicit EngineFixture(bool english = true)
      : engine(Platform{clock, loop, port, ports, dialogs, english}) {}
  // The error_code overload keeps a missing folder from throwing in the destructor.
  ~EngineFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // The first activation with a settings file of its own in a temporary folder.
  void Activate(const AutoSwitches& switches = {}) {
    std::filesystem::create_directories(dir);
    // The folder must exist before Activate, which creates the settings file inside it.
    engine.Activate({(dir / "quarnel.ini").string()}, switches);
  }
  bool Open() {
    engine.main["ComboBoxPort"].SetText("COM1");
    // Opens at 115200 through the device link. Nothing answers on the memory port, so this shows
    // only that the port opened, never that a logger was found.
    return engine.device.link.OpenPort(115200) == OpenResult::Opened;
  }
  Control& C(const char* name) { return engine.main[name]; }

  // The name carries the process id, so separate test processes use separate folders; fixtures in
  // one process share this path.
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quarnel-window-" + std::to_string(getpid()));
  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  // A single port, numbered 1.
  FixedPortDirectory ports{{{1, "/dev/virtual0", "Virtual logger"}}};
  ScriptedDialogs dialogs;
  test::TestEngine engine;
};

// Returns the name of the one visible main panel, or nullptr when none is visible. A second
// visible panel fails the test, but the loop goes on and returns the last one found.
const char* VisiblePanel(Form& f) {
  const char* found = nullptr;
  for (const char* p : {"PanelSet", "PanelConect", "PanelLog", "PanelNMEA", "PanelAGPS"}) {
    if (f[p].Visible()) {
      EXPECT_EQ(found, nullptr) << "two panels visible: " << found << ", " << p;
      found = p;
    }
  }
  return found;
}

TEST(MainWindowTest, EveryControlTheWindowLogicNamesIsInTheTable) {
  Form form("FormMain", "Quarnel", kMainFormBounds, MainFormTable());
  std::vector<std::string> names;
  // Hint names come first, so the hinted iterator below can split them from the extra names.
  for (const auto& [name, hint] : kJapaneseHints) names.emplace_back(name);
  for (const char* n : {"Image2",
                        "Label_Speed",
                        "Label_FlashID",
                        "Labe_FailSector",
                        "ButtonNMEAdef",
                        "GroupBoxMethod",
                        "Label_RecordPoint",
                        "Label_Status",
                        "LabelLogStatus",
                        "LabelRecPoint",
                        "CheckBoxGGA",
                        "ComboBoxZDA",
                        "GroupBoxFixmode",
                        "GroupBoxUTC",
                        "GroupBoxNavigation",
                        "GroupBoxDifferential",
                        "GroupBoxDOP",
                        "GroupBoxSteliteInformation",
                        "GroupBoxOther",
                        "GroupBoxRecordingMode",
                        "LabelBitmask"})
    names.emplace_back(n);
  // Find gives nullptr for a name that the form table lacks.
  for (const std::string& n : names) EXPECT_NE(form.Find(n), nullptr) << n;
  // One row per control, but CheckBoxTrackNum twice (next to each other, with the same text).
  const auto hinted = names.begin() + static_cast<std::ptrdiff_t>(kJapaneseHints.size());
  // The set drops the repeated name, so it holds one fewer name than there are rows.
  EXPECT_EQ(std::set<std::string>(names.begin(), hinted).size(), kJapaneseHints.size() - 1);
  std::vector<size_t> trackNum;
  for (size_t i = 0; i < kJapaneseHints.size(); ++i)
    if (std::string(kJapaneseHints[i].first) == "CheckBoxTrackNum") trackNum.push_back(i);
  ASSERT_EQ(trackNum.size(), 2u);
  // The two rows must sit next to each other and carry the same text.
  EXPECT_EQ(trackNum[1], trackNum[0] + 1);
  EXPECT_STREQ(kJapaneseHints[trackNum[0]].second, kJapaneseHints[trackNum[1]].second);
}

TEST(MainWindowTest, CreateFixesTheSizeAndPutsTheNmeaBoxUnderTheCsvBox) {
  EngineFixture f;
  Form& m = f.engine.main;
  // Create sets the caption before any activation.
  EXPECT_EQ(m.Caption(), CurrentVersionTag());
  // The lowest control (ButtonHot) ends 8 pixels above the client bottom; Exit ends at the
  // right edge.
  const Rect hot = m["ButtonHot"].Bounds();
  // The formula adds PanelConect's top, so ButtonHot's bounds count from that panel.
  EXPECT_EQ(m.Bounds().height, m["PanelConect"].Bounds().top + hot.Bottom() + 8);
  EXPECT_EQ(m.Bounds().width, m["ButtonExit"].Bounds().Right());
  const Rect csv = m["CheckBoxCSVO"].Bounds();
  const Rect nmea = m["CheckBoxNMEAO"].Bounds();
  EXPECT_EQ(nmea.left, csv.left);
  // The NMEA box shares the CSV box's left edge and starts at its bottom edge.
  EXPECT_EQ(nmea.top, csv.Bottom());
}

TEST(MainWindowTest, FirstActivationLoadsShowsFillsAndTakesTheSwitchesOnce) {
  EngineFixture f;
  AutoSwitches s;
  s.scanAndDownload = true;
  s.quitWhenDone = true;
  f.Activate(s);
  Form& m = f.engine.main;
  EXPECT_TRUE(m.Visible());
  // Activation creates the settings file when none exists.
  EXPECT_TRUE(std::filesystem::exists(f.dir / "quarnel.ini"));
  EXPECT_EQ(m.Focused(), "ButtonOpenRs");
  EXPECT_TRUE(f.engine.state.ScanAndDownload);
  EXPECT_TRUE(f.engine.state.QuitWhenDone);
  // The scan-and-download switch also raises a scan request.
  EXPECT_TRUE(f.engine.state.ScanRequest);
  for (const char* box : {"ComboBoxBaud", "ComboBoxBaud2"}) {
    const auto& items = m[box].Items();
    // Both rate boxes hold the 13 rates from 300 up to 921600.
    ASSERT_EQ(items.size(), 13u) << box;
    EXPECT_EQ(items.front(), "300");
    EXPECT_EQ(items.back(), "921600");
    // A non-negative index means the box's text matched one of the listed rates.
    EXPECT_GE(m[box].ItemIndex(), 0) << box << " keeps its rate: " << m[box].Text();
  }
  EXPECT_EQ(m["ComboBoxPort"].DropDownWidth(), kPortDropDownWidth);

  // Later activations do nothing.
  f.engine.state.ScanRequest = false;
  // A second Activate with no switches leaves the state alone: ScanRequest stays cleared and
  // QuitWhenDone stays set.
  f.engine.Activate({}, AutoSwitches{});
  EXPECT_FALSE(f.engine.state.ScanRequest);
  EXPECT_TRUE(f.engine.state.QuitWhenDone);
}

TEST(MainWindowTest, QuitAloneIsClearedAtActivation) {
  EngineFixture f;
  AutoSwitches s;
  s.quitWhenDone = true;
  f.Activate(s);
  // Quit without scan-and-download has nothing to finish after, so it is dropped and no scan is
  // requested.
  EXPECT_FALSE(f.engine.state.QuitWhenDone);
  EXPECT_FALSE(f.engine.state.ScanRequest);
}

TEST(MainWindowTest, ShowPanelShowsOnePanelAndDisablesOnlyItsButton) {
  EngineFixture f;
  Form& m = f.engine.main;
  // The fixture never activates, yet the serial-port panel is shown from creation.
  EXPECT_STREQ(VisiblePanel(m), "PanelConect");
  struct Case {
    MainPanel n;
    const char* panel;
    const char* button;
  };
  const Case cases[] = {{MainPanel::LogSettings, "PanelSet", "ButtonLogSet"},
                        {MainPanel::SerialPort, "PanelConect", "ButtonConect"},
                        {MainPanel::LogDownload, "PanelLog", "ButtonDL"},
                        {MainPanel::NmeaSettings, "PanelNMEA", "ButtonNMEAset"},
                        {MainPanel::Agps, "PanelAGPS", "ButtonAGPS"}};
  for (const Case& c : cases) {
    f.engine.window.ShowPanel(c.n);
    EXPECT_STREQ(VisiblePanel(m), c.panel);
    for (const Case& other : cases)
      EXPECT_EQ(m[other.button].Enabled(), other.button != c.button) << c.panel;
  }
  // Logging by speed is offered only to loggers that are neither M-1000 nor binary-mode.
  f.engine.state.HoluxM1000 = true;
  f.engine.window.ShowPanel(MainPanel::LogSettings);
  EXPECT_FALSE(m["CheckBoxBySpeed"].Visible());
  EXPECT_FALSE(m["EditBySpeed"].Visible());
  f.engine.state.HoluxM1000 = false;
  f.engine.window.ShowPanel(MainPanel::LogSettings);
  EXPECT_TRUE(m["Label_Spd"].Visible());
  EXPECT_EQ(m.Focused(), "");  // ShowPanel alone moves no focus
}

TEST(MainWindowTest, TopRowButtonsSwitchPanelsAndFocusTheirControl) {
  EngineFixture f;
  Form& m = f.engine.main;
  m["ButtonAGPS"].SetVisible(true);
  m["ButtonAGPS"].UserClick();
  EXPECT_STREQ(VisiblePanel(m), "PanelAGPS");
  m["ButtonConect"].UserClick();
  EXPECT_STREQ(VisiblePanel(m), "PanelConect");
  EXPECT_EQ(m.Focused(), "ButtonOpenRs");
  // While busy (wait cursor) the panel stays, the focus still moves.
  m["ButtonOpenRs"].SetEnabled(false);
  // With the wait cursor the click switches no panel. ButtonOpenRs is disabled, so the focus lands
  // on ButtonCloseRs.
  f.engine.screen.SetCursor(CursorKind::Wait);
  m["ButtonAGPS"].UserClick();
  EXPECT_STREQ(VisiblePanel(m), "PanelConect");
  EXPECT_EQ(m.Focused(), "ButtonCloseRs");
  f.engine.screen.SetCursor(CursorKind::Default);

  m["Memo1"].AddLine("line");
  // Clear empties the monitor memo.
  m["ButtonClear"].UserClick();
  EXPECT_TRUE(m["Memo1"].Lines().empty());
}

TEST(MainWindowTest, LogDownloadWithThePortClosedWarnsAndStays) {
  EngineFixture f;
  Form& m = f.engine.main;
  // Set first, so the test can see the click clear it: with the port closed, the logger counts as
  // not detected.
  f.engine.state.LoggerDetected = true;
  m["ButtonDL"].UserClick();
  ASSERT_EQ(f.dialogs.messages.size(), 1u);
  EXPECT_EQ(f.dialogs.messages[0].text, "Please open the serial port.");
  EXPECT_EQ(f.dialogs.messages[0].kind, MessageKind::Warning);
  EXPECT_FALSE(f.engine.state.LoggerDetected);
  EXPECT_STREQ(VisiblePanel(m), "PanelConect");
}

TEST(MainWindowTest, LogDownloadWithASilentDeviceShowsTheErrorAndStays) {
  EngineFixture f;
  Form& m = f.engine.main;
  // The port opens, but nothing on the memory port answers the probe for the log size.
  ASSERT_TRUE(f.Open());
  m["ButtonDL"].UserClick();
  ASSERT_EQ(f.dialogs.messages.size(), 1u);
  EXPECT_EQ(f.dialogs.messages[0].text, "Number of Log bytes is the unresponses.");
  // The timed-out probe gives an error box, not a warning, and the panel does not change.
  EXPECT_EQ(f.dialogs.messages[0].kind, MessageKind::Error);
  EXPECT_STREQ(VisiblePanel(m), "PanelConect");

  // A logger already detected needs no probe.
  f.dialogs.messages.clear();
  // With LoggerDetected set, the click sends no probe, shows no message and shows the log panel.
  f.engine.state.LoggerDetected = true;
  m["ButtonDL"].UserClick();
  EXPECT_TRUE(f.dialogs.messages.empty());
  EXPECT_STREQ(VisiblePanel(m), "PanelLog");
  EXPECT_EQ(m.Focused(), "CheckBoxNSEW");  // Download is disabled
}

TEST(MainWindowTest, JapaneseLocaleGivesJapaneseHintsAndMessagesButEnglishCaptions) {
  EngineFixture f(false);
  f.Activate();
  Form& m = f.engine.main;
  EXPECT_EQ(m["ButtonCold"].Hint(), "コールドスタート");
  EXPECT_EQ(m["ButtonRsScan"].Hint(), "GPSの接続されたポートを探索して接続する");
  EXPECT_EQ(m["ComboBoxBlocks"].Hint(), "読取りブロックサイズを設定する");
  EXPECT_EQ(m["ButtonCold"].Text(), "Cold start");
  EXPECT_EQ(m["ButtonDL"].Text(), "Log Download");
  // Every row of the hint table must reach its control.
  for (const auto& [name, hint] : kJapaneseHints) {
    EXPECT_EQ(m[name].Hint(), hint) << name;
  }
  // Messages follow the locale too: with the port closed, the warning comes in Japanese.
  m["ButtonDL"].UserClick();
  ASSERT_FALSE(f.dialogs.messages.empty());
  EXPECT_EQ(f.dialogs.messages.back().text, "シリアルポートを開いてください。");

  // English mode keeps the design-time hints.
  EngineFixture english;
  // A fresh fixture that was never activated; ApplyLanguageHints(true) leaves the design-time
  // English hints in place.
  english.engine.window.ApplyLanguageHints(true);
  EXPECT_EQ(english.engine.main["ButtonCold"].Hint(), "Cold start");
}

TEST(MainWindowTest, BinaryModeLoggerAdjustmentsAndBack) {
  EngineFixture f(false);
  Form& main = f.engine.main;
  MainWindow& window = f.engine.window;
  // Both boxes are cleared first, so the checks below show which ones the adjustment turns on and
  // which it leaves alone.
  for (const char* box : {"CheckBoxSpeed", "CheckBoxDAGE"}) main[box].SetChecked(false);

  // true selects the binary-mode logger kind. Logging start and stop and some NMEA controls go
  // away, the track-number box appears, and the fields that kind needs get checked.
  window.AdjustForDeviceKind(true);
  EXPECT_FALSE(main["ButtonStartLog"].Visible());
  EXPECT_FALSE(main["ButtonStopLog"].Visible());
  EXPECT_FALSE(main["Image2"].Visible());
  EXPECT_FALSE(main["GroupBoxUTC"].Enabled());
  EXPECT_FALSE(main["CheckBoxGGA"].Enabled());
  EXPECT_FALSE(main["ComboBoxZDA"].Enabled());
  EXPECT_TRUE(main["CheckBoxTrackNum"].Visible());
  for (const char* box : {"CheckBoxDateTime", "CheckBoxLatitude", "CheckBoxLongitude",
                          "CheckBoxHeight", "CheckBoxSpeed"})
    EXPECT_TRUE(main[box].Checked()) << box;
  // DAGE is left as it was, still unchecked.
  EXPECT_FALSE(main["CheckBoxDAGE"].Checked());
  EXPECT_EQ(main["Label_RecordPoint"].Text(), "Track count:");
  EXPECT_EQ(main["Label_Status"].Text(), "Logging mode:");
  EXPECT_EQ(main["LabelLogStatus"].Hint(), "時間または距離");
  EXPECT_EQ(main["LabelRecPoint"].Hint(), "総トラック数");

  // false restores the controls, texts and hints of the other kind, without unchecking anything
  // already checked.
  window.AdjustForDeviceKind(false);
  EXPECT_TRUE(main["ButtonStartLog"].Visible());
  EXPECT_TRUE(main["ButtonStopLog"].Visible());
  EXPECT_TRUE(main["GroupBoxUTC"].Enabled());
  EXPECT_TRUE(main["CheckBoxGGA"].Enabled());
  EXPECT_FALSE(main["CheckBoxTrackNum"].Visible());
  EXPECT_TRUE(main["CheckBoxSpeed"].Checked());  // the choice stays for the user to change
  EXPECT_EQ(main["Label_RecordPoint"].Text(), "Record point:");
  EXPECT_EQ(main["Label_Status"].Text(), "Status:");
  EXPECT_EQ(main["LabelLogStatus"].Hint(), "ログ開始/停止状態");
  EXPECT_EQ(main["LabelRecPoint"].Hint(), "記録位置(Hex)");
}

TEST(MainWindowTest, ExitRunsTheCloseSequenceOnce) {
  EngineFixture f;
  int saves = 0;
  // The hook counts saves, so a second close sequence would show up in the count.
  f.engine.hooks.SaveSettings = [&saves] { ++saves; };
  f.engine.main["ButtonExit"].UserClick();
  EXPECT_TRUE(f.engine.device.mainLoop.Closed());
  EXPECT_TRUE(f.engine.state.Closing);
  // A direct second call after the first close must not save again.
  f.engine.window.ButtonExitClick();
  EXPECT_EQ(saves, 1);
}

}  // namespace
}  // namespace quarnel
