#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "holux/holux.h"
#include "platform/locale.h"
#include "support/engine_rig.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

using test::EngineRig;

sim::LoggerOptions BinaryLogger(std::vector<int> tracks, std::string model = "M241Plus") {
  sim::LoggerOptions o;
  o.formatCode = 7;
  o.binaryModel = std::move(model);
  o.tracks = std::move(tracks);
  o.logging = false;  // the stored tracks stay as they are during a test
  return o;
}

// A binary-mode logger connected to a whole engine, the log panel shown.
struct HoluxRig : EngineRig {
  // `rows`: catalogue rows that replace the defaults of their keys.
  explicit HoluxRig(const sim::LoggerOptions& o, const std::vector<CatalogueRow>& rows = {})
      : EngineRig(o) {
    if (!rows.empty()) engine.models.LoadCatalogue(rows);
    OnTrackSelection(nullptr);
    connected = Connect();
    engine.window.ShowPanel(MainPanel::LogDownload);
  }
  sim::HoluxLogger& Device() { return *Logger().Holux(); }
  const std::vector<sim::HoluxTrack>& Truth() { return Device().Tracks(); }
  // What the user does in the track selection window; it is then closed with OK unless `user`
  // closed it.
  void OnTrackSelection(std::function<void(TrackSelector&)> user) {
    dialogs.onShowWindow = [this, user](Form& f, bool) {
      if (&f != &H().selector.Window()) return;
      if (user) user(H().selector);
      if (f.Visible()) H().selector.ButtonOKClick();
    };
  }
  // Runs `action` once, in the loop, as soon as `when` holds.
  void Once(std::function<bool()> when, std::function<void()> action) {
    auto fired = std::make_shared<bool>(false);
    loop.AddTimer(1, [=] {
      if (!*fired && when()) {
        *fired = true;
        action();
      }
    });
  }
  std::vector<std::string> SentHolux() {
    std::vector<std::string> out;
    for (const std::string& line : C("Memo1").Lines())
      if (line.rfind("< $PHLX", 0) == 0) out.push_back(line.substr(2, line.find('*') - 2));
    return out;
  }
  bool connected = false;
};

// The records of the store are the points of the chosen tracks, in order, as logged.
void ExpectPointsOf(const RecordStore& store, const std::vector<sim::HoluxTrack>& truth,
                    const std::vector<int>& rows) {
  std::vector<std::pair<int, sim::HoluxPoint>> want;
  for (int row : rows)
    for (const sim::HoluxPoint& p : truth[static_cast<size_t>(row)].points)
      want.push_back({row, p});
  const RecordList got = store.Records();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    const auto& [row, p] = want[i];
    const LogRecord& r = got[i];
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(r.TrackNumber, row + 1);
    EXPECT_NEAR(r.Time, static_cast<double>(p.utcMs) / 86400000.0 + kUnixEpochDays, 1e-8);
    EXPECT_EQ(r.Latitude, static_cast<double>(p.latitude));
    EXPECT_EQ(r.Longitude, static_cast<double>(p.longitude));
    EXPECT_EQ(r.Height, p.heightM);
    EXPECT_NEAR(r.Speed, p.SpeedKmh(), 1e-9);
    EXPECT_EQ(r.Rcr, (p.status & 0x10) != 0 ? 8 : 0);  // the row's status mask is 10
  }
}

TEST(HoluxEngine, AppliedBinaryRowSetsTheContentMaskAndReportsAnIncompleteLayout) {
  EngineRig rig;
  rig.engine.models.LoadCatalogue({{"DefaultBin", "Short,10,7,1,,,,0|1,5|U4,F4|86400"}});
  rig.engine.identification.ApplyModel("DefaultBin");
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(rig.dialogs.messages[0].text.rfind("Description of the GPS data structure", 0), 0u);
  EXPECT_EQ(rig.engine.state.LogFormatMask, 0x5);  // time and latitude have positions
  EXPECT_EQ(rig.engine.state.StatusMask, 0x10);

  rig.engine.identification.ApplyModel("M241Plus");
  EXPECT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.engine.state.LogFormatMask, 0x0002003D);
}

TEST(HoluxEngine, TrackInformationReadGivesEveryTrackAndTheMemoryShare) {
  HoluxRig rig(BinaryLogger({10, 300, 1}));
  ASSERT_TRUE(rig.connected);
  ASSERT_TRUE(rig.engine.state.BinaryMode);
  rig.C("CheckBoxLogData").SetChecked(true);
  HoluxTransfer& t = rig.H().transfer;

  // A poll leaves the logger streaming NMEA and ignores a damaged block.
  rig.Device().CorruptNextBlocks(1);
  EXPECT_EQ(t.ReadTrackInformation(true), 311);
  EXPECT_FALSE(rig.Device().TransferMode());
  EXPECT_EQ(rig.Device().BlocksRepeated(), 0);

  // The read of a download opens transfer mode.
  EXPECT_EQ(t.ReadTrackInformation(false), 311);
  EXPECT_TRUE(rig.Device().TransferMode());
  EXPECT_TRUE(rig.engine.state.HoluxStreamOpen);
  const auto& truth = rig.Truth();
  ASSERT_EQ(t.Tracks().size(), truth.size());
  for (size_t i = 0; i < truth.size(); ++i) {
    const TrackEntry& e = t.Tracks()[i];
    EXPECT_NEAR(e.start, static_cast<double>(truth[i].StartMs()) / 86400000.0 + kUnixEpochDays,
                1e-8);
    EXPECT_EQ(e.duration, truth[i].DurationS());
    EXPECT_EQ(static_cast<uint32_t>(e.reference), truth[i].reference);
    EXPECT_EQ(e.points, static_cast<int32_t>(truth[i].points.size()));
  }
  // 256 + 512 + 256 allocated points of 253952.
  EXPECT_EQ(rig.C("LabelLogCount").Text(), "311 (0.4%)");
  EXPECT_EQ(rig.C("Memo1").Lines().back().substr(0, 6), ">> FF ");
  EXPECT_FALSE(rig.engine.state.HoluxBusy);
  EXPECT_TRUE(rig.dialogs.messages.empty());
}

TEST(HoluxEngine, DownloadOfChosenTracksIsSavedAsCsvWithTrackNumbersAndAuxColumns) {
  // The catalogue row of the logger names two auxiliary values of its records.
  const std::string row =
      "M-241 Plus,10,7,1,,,,0|1,5,9,13,15,18,19.1:Heading,17:Sats|U4,F4,F4,S2,U2,U1,U2,U1|"
      "86400,,,,10,,10,|36526,,,,,,,|17,21,29,33|U4,U4,U4,U4|86400,,,|36526,,,";
  sim::LoggerOptions o = BinaryLogger({100, 3, 70});
  HoluxRig rig(o, {{"M241Plus", row}});
  ASSERT_TRUE(rig.connected);
  ASSERT_TRUE(rig.engine.state.BinaryMode);
  rig.OnTrackSelection([](TrackSelector& s) {
    s.Window()["ListView1"].UserSetItemChecked(1, false);  // the middle track is not wanted
  });
  const auto dir =
      std::filesystem::temp_directory_path() / ("quarnel-holux-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  rig.dialogs.fileAnswers.push_back((dir / "tracks.csv").string());
  ASSERT_TRUE(rig.Download());

  for (auto& m : rig.dialogs.messages) ADD_FAILURE() << m.text;
  ExpectPointsOf(rig.engine.records, rig.Truth(), {0, 2});
  EXPECT_EQ(rig.engine.state.DecodedRecords, 170);
  EXPECT_EQ(rig.C("LabelProgress").Text(), "100.0% (170 / 170)");
  EXPECT_TRUE(rig.C("ButtonSave").Enabled());
  EXPECT_FALSE(rig.Device().TransferMode());  // transfer mode was left
  const sim::HoluxPoint& first = rig.Truth()[0].points[0];
  EXPECT_NEAR(rig.engine.records.Records()[0].Aux[0], first.headingTenths / 10.0, 1e-9);
  EXPECT_EQ(rig.engine.records.Records()[0].Aux[1], first.satellites);

  std::ifstream csv(dir / "tracks.csv");
  ASSERT_TRUE(csv.good());
  std::string header;
  std::getline(csv, header);
  EXPECT_NE(header.find("TRACK"), std::string::npos) << header;
  EXPECT_NE(header.find("Heading"), std::string::npos) << header;
  EXPECT_NE(header.find("Sats"), std::string::npos) << header;
  int lines = 0;
  for (std::string line; std::getline(csv, line);)
    if (!line.empty() && line != "\r") ++lines;
  EXPECT_EQ(lines, 170);
  std::filesystem::remove_all(dir);
}

// Blocks damaged on the way: repeated, or accepted when the logger gives no checksum or the user
// asked for a rescue. The damage hits the first point of a block (its latitude), so only the
// repeats give every point right.
TEST(HoluxEngine, DamagedPointBlocksAreRepeatedUnlessUncheckedOrRescued) {
  struct Case {
    const char* name;
    int damaged;
    bool noChecksum;
    bool rescue;
    int repeats;
  };
  for (const Case& c : {Case{"checked", 3, false, false, 3}, Case{"no checksum", 2, true, false, 0},
                        Case{"rescue", 2, false, true, 0}}) {
    SCOPED_TRACE(c.name);
    sim::LoggerOptions o = BinaryLogger({100, 40});
    o.blockNoChecksum = c.noChecksum;
    HoluxRig rig(o);
    ASSERT_TRUE(rig.connected);
    rig.C("CheckBoxRescue").SetChecked(c.rescue);
    // Damage the first point blocks, once the track information has been read.
    rig.OnTrackSelection([&](TrackSelector&) { rig.Device().CorruptNextBlocks(c.damaged); });
    rig.dialogs.fileAnswers.push_back("");  // no file is saved
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.Device().BlocksRepeated(), c.repeats);
    if (c.repeats > 0) {
      ExpectPointsOf(rig.engine.records, rig.Truth(), {0, 1});
    } else {
      // Taken as they came: the first point of the damaged block is wrong.
      ASSERT_EQ(rig.engine.records.Count(), 140u);
      EXPECT_NE(rig.engine.records.Records()[0].Latitude,
                static_cast<double>(rig.Truth()[0].points[0].latitude));
    }
    EXPECT_EQ(rig.C("LabelErr").Text(), c.repeats ? "CRC error! 3" : "");
    EXPECT_EQ(rig.C("LabelStatus").Text(), "Save canceled.");
    for (auto& m : rig.dialogs.messages) ADD_FAILURE() << m.text;
  }
}

TEST(HoluxEngine, FourDamagedBlocksInARowEndWithNoResponse) {
  HoluxRig rig(BinaryLogger({100}));
  ASSERT_TRUE(rig.connected);
  rig.OnTrackSelection([&](TrackSelector&) { rig.Device().CorruptNextBlocks(4); });
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.Device().BlocksRepeated(), 3);
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, "Log data could not be received.");
  EXPECT_EQ(rig.engine.records.Count(), 0u);
  EXPECT_FALSE(rig.C("ButtonSave").Enabled());
  rig.RunUntil([&] { return !rig.Device().TransferMode(); }, 1000);
  EXPECT_FALSE(rig.Device().TransferMode());
}

// With "Rescue" a download that loses blocks keeps what arrived: a lost block of track entries
// leaves the tracks read so far, a lost point block the points stored so far, which can be saved.
TEST(HoluxEngine, RescueKeepsTheTracksAndPointsReceivedBeforeALostBlock) {
  std::vector<int> tracks(40, 2);  // two blocks of track entries
  tracks.back() = 300;             // the last track needs several point blocks
  HoluxRig rig(BinaryLogger(tracks));
  ASSERT_TRUE(rig.connected);
  rig.C("CheckBoxRescue").SetChecked(true);
  sim::HoluxLogger& device = rig.Device();
  // The second block of track entries of the download never comes.
  int blocksBefore = -1;
  rig.Once([&] { return rig.engine.state.OperationBusy; },
           [&] { blocksBefore = device.BlocksSent(); });
  rig.Once([&] { return blocksBefore >= 0 && device.BlocksSent() == blocksBefore + 1; },
           [&] { device.DropNextBlocks(1); });
  int rowsShown = 0;
  rig.OnTrackSelection([&](TrackSelector& s) { rowsShown = s.RowCount(); });
  rig.dialogs.fileAnswers.push_back("");
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rowsShown, 32);
  ExpectPointsOf(rig.engine.records, rig.Truth(),
                 {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                  16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  for (auto& m : rig.dialogs.messages) ADD_FAILURE() << m.text;
}

TEST(HoluxEngine, RescueLeavesThePointsOfALostBlockSaveable) {
  HoluxRig rig(BinaryLogger({300}));
  ASSERT_TRUE(rig.connected);
  rig.C("CheckBoxRescue").SetChecked(true);
  sim::HoluxLogger& device = rig.Device();
  rig.Once([&] { return rig.engine.records.Count() >= 64; }, [&] { device.DropNextBlocks(100); });
  ASSERT_TRUE(rig.Download());
  // The points received are kept as an incomplete result, offered for saving.
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text,
            "The download is incomplete:\r\nLog data of track 1 could not be received.\r\n"
            "\r\nSave the 64 records received?");
  EXPECT_EQ(rig.engine.records.Count(), 64u);
  EXPECT_TRUE(rig.C("ButtonSave").Enabled());
}

TEST(HoluxEngine, CancelDuringThePointsLeavesTransferModeAndSavesNothing) {
  HoluxRig rig(BinaryLogger({2000}));
  ASSERT_TRUE(rig.connected);
  rig.Once([&] { return rig.engine.records.Count() > 0; },
           [&] { rig.C("ButtonCancel").UserClick(); });
  ASSERT_TRUE(rig.Download());
  EXPECT_EQ(rig.C("LabelStatus").Text(), "Canceled");
  EXPECT_FALSE(rig.C("ButtonCancel").Enabled());
  EXPECT_GT(rig.engine.records.Count(), 0u);
  EXPECT_LT(rig.engine.records.Count(), 2000u);
  EXPECT_EQ(rig.engine.state.DecodedRecords, 0);
  EXPECT_TRUE(rig.dialogs.messages.empty());
  rig.RunUntil([&] { return !rig.Device().TransferMode(); }, 1000);
  EXPECT_FALSE(rig.Device().TransferMode());
}

TEST(HoluxEngine, TrackSelectionCancelledOrEmptyEndsCanceled) {
  struct Case {
    const char* name;
    std::function<void(TrackSelector&)> user;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"cancel", [](TrackSelector& s) { s.Window()["ButtonCan"].UserClick(); }, {}},
      {"nothing checked",
       [](TrackSelector& s) {
         for (int i = 0; i < s.RowCount(); ++i)
           s.Window()["ListView1"].UserSetItemChecked(i, false);
       },
       {"No valid data."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HoluxRig rig(BinaryLogger({5, 6}));
    ASSERT_TRUE(rig.connected);
    rig.OnTrackSelection(c.user);
    ASSERT_TRUE(rig.Download());
    EXPECT_EQ(rig.C("LabelStatus").Text(), "Canceled");
    EXPECT_EQ(rig.engine.records.Count(), 0u);
    std::vector<std::string> shown;
    for (auto& m : rig.dialogs.messages) shown.push_back(m.text);
    EXPECT_EQ(shown, c.messages);
    rig.RunUntil([&] { return !rig.Device().TransferMode(); }, 1000);
    EXPECT_FALSE(rig.Device().TransferMode());
  }
}

TEST(HoluxEngine, SkipOneTrackTakesASingleTrackWithoutAsking) {
  HoluxRig rig(BinaryLogger({7}));
  ASSERT_TRUE(rig.connected);
  rig.engine.settings.values.SkipOneTrack = true;
  bool asked = false;
  rig.OnTrackSelection([&](TrackSelector&) { asked = true; });
  rig.dialogs.fileAnswers.push_back("");
  ASSERT_TRUE(rig.Download());
  EXPECT_FALSE(asked);
  ExpectPointsOf(rig.engine.records, rig.Truth(), {0});
}

TEST(HoluxEngine, LoggerThatKeepsStreamingNmeaIsNotRead) {
  sim::LoggerOptions o = BinaryLogger({5});
  o.ignoreTransferMode = true;
  HoluxRig rig(o);
  ASSERT_TRUE(rig.connected);
  ASSERT_TRUE(rig.Download());
  std::vector<std::string> shown;
  for (auto& m : rig.dialogs.messages) shown.push_back(m.text);
  EXPECT_EQ(shown,
            (std::vector<std::string>{"Could not stop the NMEA sentence.", "No valid data."}));
  EXPECT_EQ(rig.engine.records.Count(), 0u);
  EXPECT_FALSE(rig.engine.state.HoluxBusy);
}

TEST(HoluxEngine, TrackInformationThatNeverComesEndsWithNoValidData) {
  sim::LoggerOptions o = BinaryLogger({5});
  o.dropBlocks = 1000;
  HoluxRig rig(o);
  ASSERT_TRUE(rig.connected);
  ASSERT_TRUE(rig.Download());
  std::vector<std::string> shown;
  for (auto& m : rig.dialogs.messages) shown.push_back(m.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"Track information could not be received.",
                                             "No valid data."}));
  EXPECT_EQ(rig.engine.records.Count(), 0u);
}

// The once-a-second status poll reads the track information, except on an old M-241 Plus with
// more than 32 tracks, which only answers one block of entries: there it only asks for the count.
TEST(HoluxEngine, StatusPollOfAnOldM241PlusWithMoreThan32TracksOnlyCountsTracks) {
  struct Case {
    const char* model;
    int tracks;
    bool readsEntries;
    const char* countText;
  };
  for (const Case& c : {Case{"M241PlusOld", 33, false, "Over 64 (3.2%)"},
                        Case{"M241Plus", 33, true, "66 (3.3%)"}}) {
    SCOPED_TRACE(c.model);
    HoluxRig rig(BinaryLogger(std::vector<int>(static_cast<size_t>(c.tracks), 2), c.model));
    ASSERT_TRUE(rig.connected);
    rig.C("CheckBoxCommand").SetChecked(true);
    rig.C("Memo1").ClearLines();
    rig.RunUntil([] { return false; }, 3000);
    const std::vector<std::string> sent = rig.SentHolux();
    ASSERT_FALSE(sent.empty());
    const bool entries = std::find(sent.begin(), sent.end(), "$PHLX702,0,33") != sent.end();
    EXPECT_EQ(entries, c.readsEntries);
    if (!c.readsEntries) {
      for (const std::string& s : sent) EXPECT_EQ(s, "$PHLX701");
    }

    // The track information of a download: 32 entries at most on the old firmware.
    EXPECT_GT(rig.H().transfer.ReadTrackInformation(false), 0);
    EXPECT_EQ(rig.H().transfer.Tracks().size(), c.readsEntries ? 33u : 32u);
    EXPECT_EQ(rig.C("LabelLogCount").Text(), c.countText);
  }
}

TEST(HoluxEngine, ElapsedTimeShowsTheRemainingTimeFromFiveSeconds) {
  EXPECT_EQ(ElapsedRemainingText(5.0, 250, 1000), "Elapsed time: 0:05 (Remaining 0:15)");
  EXPECT_EQ(ElapsedRemainingText(4.9, 250, 1000), "Elapsed time: 0:05");
  EXPECT_EQ(ElapsedRemainingText(65.4, 0, 1000), "Elapsed time: 1:05");
  EXPECT_EQ(ElapsedRemainingText(600.0, 500, 1000), "Elapsed time: 10:00 (Remaining 10:00)");
}

// --- Track selection window ---

struct SelectorFixture {
  SelectorFixture() {
    InstallTrackSelector(selector);
    rig.clock.SetLocalOffsetDays(9.0 / 24.0);  // a PC nine hours ahead of UTC
  }
  // Shows the window modally; `user` acts on it while it is open.
  bool Show(const std::function<void(TrackSelector&)>& user) {
    rig.state.HoluxDownloadSize = static_cast<int32_t>(tracks.size());
    rig.dialogs.onShowWindow = [this, user](Form&, bool) { user(selector); };
    return selector.ShowModal();
  }
  std::vector<std::string> Rows() { return selector.Window()["ListView1"].Items(); }
  std::vector<bool> Checks() {
    std::vector<bool> out;
    for (int i = 0; i < selector.RowCount(); ++i) out.push_back(selector.Checked(i));
    return out;
  }

  test::VirtualRig rig;
  TrackList tracks{
      {EncodeDate(2024, 5, 1) + 15.0 / 24.0, 90061, 0, 12},  // 1 day 1 h 1 min 1 s
      {EncodeDate(2024, 5, 3), 3599, 4096, 0},               // no points
      {EncodeDate(2024, 5, 4) + 0.5, 60, 8192, 1500},
  };
  TrackSelector selector{rig.svc, tracks};
};

TEST(TrackSelector, RowsShowLocalStartTimesDurationsAndCheckTracksWithPoints) {
  SelectorFixture f;
  EXPECT_TRUE(f.Show([](TrackSelector& s) { s.ButtonOKClick(); }));
  EXPECT_EQ(f.selector.Window()["ListView1"].Text(), "Track\tStart time\tTime length\tPoints");
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{
                          "1\t2024/05/02 00:00:00\t1 01:01:01\t12",
                          "2\t2024/05/03 09:00:00\t00:59:59\t0",
                          "3\t2024/05/04 21:00:00\t00:01:00\t1500",
                      }));
  EXPECT_EQ(f.Checks(), (std::vector<bool>{true, false, true}));
}

TEST(TrackSelector, ToggleKeepsEmptyTracksUncheckedUtcRewritesStartsCancelWins) {
  SelectorFixture f;
  std::vector<std::vector<bool>> afterToggles;
  std::vector<std::string> utcRows;
  const bool ok = f.Show([&](TrackSelector& s) {
    Form& w = s.Window();
    w["ButtonToggle"].UserClick();
    afterToggles.push_back(f.Checks());
    w["ButtonToggle"].UserClick();
    afterToggles.push_back(f.Checks());
    w["CheckBoxByUTC"].UserClick();
    utcRows = f.Rows();
    w["ButtonCan"].UserClick();
  });
  EXPECT_FALSE(ok);  // Cancel, although tracks are checked
  ASSERT_EQ(afterToggles.size(), 2u);
  EXPECT_EQ(afterToggles[0], (std::vector<bool>{false, false, false}));
  EXPECT_EQ(afterToggles[1], (std::vector<bool>{true, false, true}));
  ASSERT_EQ(utcRows.size(), 3u);
  EXPECT_EQ(utcRows[0], "1\t2024/05/01 15:00:00\t1 01:01:01\t12");
  EXPECT_EQ(f.Checks(), (std::vector<bool>{true, false, true}));  // the UTC switch keeps checks
}

TEST(TrackSelector, SmallScreenLimitsTheHeightAndKeepsTheWindowInsideTheWorkArea) {
  SelectorFixture f;
  f.rig.dialogs.workArea = {0, 0, 1024, 300};
  f.rig.main.SetBounds({600, 150, 600, 500});  // centring would put the window off the area
  Rect tall = f.selector.Window().Bounds();
  tall.height = 900;  // a height remembered from a larger screen
  f.selector.Window().SetBounds(tall);
  f.Show([](TrackSelector& s) { s.ButtonOKClick(); });

  Form& w = f.selector.Window();
  const Rect r = w.Bounds();
  EXPECT_EQ(r.height, 300);
  EXPECT_EQ(r.width, 379);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.Right(), 1024);
  EXPECT_EQ(w["ListView1"].Bounds().height, 300 - 48);
  const int toggleTop = w["ButtonToggle"].Bounds().top;
  EXPECT_EQ(w["ButtonToggle"].Bounds().Bottom(), 300 - 8);
  EXPECT_EQ(w["ButtonOK"].Bounds().top, toggleTop);
  EXPECT_EQ(w["ButtonCan"].Bounds().top, toggleTop);
  EXPECT_EQ(w["CheckBoxByUTC"].Bounds().top, toggleTop + 4);
  EXPECT_EQ(w.Focused(), "ButtonOK");

  // Resizing is held to the range 183 .. work area.
  f.selector.UserResize(100);
  EXPECT_EQ(w.Bounds().height, 183);
  EXPECT_EQ(w["ListView1"].Bounds().height, 183 - 48);
}

TEST(TrackSelector, LastColumnFillsTheListLessTheScrollBarWhenRowsOverflow) {
  SelectorFixture f;
  f.Show([](TrackSelector& s) { s.ButtonOKClick(); });
  // 379 wide list: 20 + 45 + 120 + 100 for the other columns, 4 for the border.
  EXPECT_EQ(f.selector.ColumnWidths()[4], 379 - 285 - 4);
  f.tracks.resize(40, TrackEntry{EncodeDate(2024, 5, 5), 10, 0, 5});
  f.Show([](TrackSelector& s) { s.ButtonOKClick(); });
  EXPECT_EQ(f.selector.RowCount(), 40);
  EXPECT_EQ(f.selector.ColumnWidths()[4], 379 - 285 - 4 - 17);
}

}  // namespace
}  // namespace quarnel
