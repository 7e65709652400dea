// Unattended runs (/A, /D, /Q) of the whole engine against the virtual logger in virtual time:
// each case checks the run's exit status, what is on disk, and what the logger still holds. The
// log is never erased unless every record it held is safely saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "device/auto_run.h"
#include "platform/paths.h"
#include "support/engine_rig.h"
#include "support/stored_log.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::EngineRig;
using test::StoredLog;

// Answers as nobody at the screen would: OK, No, Cancel.
class NobodyDialogs {
 public:
  static MessageResult Answer(MessageButtons buttons) {
    switch (buttons) {
      case MessageButtons::YesNo:
        return MessageResult::No;
      case MessageButtons::YesNoCancel:
        return MessageResult::Cancel;
      default:
        return MessageResult::Ok;
    }
  }
};

struct UnattendedRig : EngineRig {
  UnattendedRig(const sim::LoggerOptions& o, const AutoSwitches& sw) : EngineRig(o) {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    dir = fs::path(TempDir()) / ("quarnel_unattended_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    engine.hooks.SaveSettings = [] {};
    engine.hooks.FreeRecordStore = [] {};  // the records are looked at after the run
    engine.hooks.QuitApplication = [this] { quit = true; };
    engine.settings.values.SaveFolder = (dir / "out").string();
    fs::create_directories(dir / "out");
    for (const char* box : {"CheckBoxCSVO", "CheckBoxNMEAO", "CheckBoxRawLog"})
      C(box).SetChecked(true);
    C("ComboBoxPort").SetText("COM1");
    C("ComboBoxBaud").SetText("115200");
    engine.window.ShowPanel(MainPanel::LogDownload);
    // The erase window runs its work and closes itself; the track selection is never shown to
    // an unattended run (it would be answered with every track).
    dialogs.onShowWindow = [this](Form& f, bool modal) {
      if (!modal) return;
      ++windowsShown;
      if (&f == &H().selector.Window()) {
        H().selector.ButtonOKClick();
        return;
      }
      RunUntil([&] { return !f.Visible(); }, 120'000);
      if (f.Visible()) f.Close();
    };
    ApplySwitches(sw, engine.state);
    engine.device.run.Begin(sw.scanAndDownload, sw.autoErase, sw.autoAgps, sw.quitWhenDone);
    engine.Start();
  }
  ~UnattendedRig() { fs::remove_all(dir); }

  // Runs until the program would end (it closed itself, or nothing is left to do after a
  // failure); the exit status of the run.
  int Run(int64_t limitMs = 3'600'000) {
    const int64_t start = loop.NowMs();
    ended = RunUntil([this] { return quit || (!engine.Busy() && !engine.state.QuitWhenDone); },
                     limitMs);
    elapsedMs = loop.NowMs() - start;
    return engine.device.run.ExitStatus();
  }
  std::vector<std::string> Saved() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Monitor() const {
    std::string all;
    for (const std::string& line : engine.main["Memo1"].Lines()) all += line + "\n";
    return all;
  }

  fs::path dir;
  bool quit = false;
  bool ended = false;
  int windowsShown = 0;
  int64_t elapsedMs = 0;
};

AutoSwitches Switches(bool download, bool erase) {
  AutoSwitches s;
  s.scanAndDownload = download;
  s.autoErase = erase;
  s.quitWhenDone = true;
  return s;
}

sim::LoggerOptions Binary(std::vector<int> tracks, std::string model = "M241Plus") {
  sim::LoggerOptions o;
  o.formatCode = 7;
  o.binaryModel = std::move(model);
  o.tracks = std::move(tracks);
  o.logging = false;
  return o;
}

bool HasSuffix(const std::vector<std::string>& names, const std::string& tail) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
    return n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0;
  });
}

TEST(UnattendedRun, CompleteDownloadIsSavedThenErased) {
  UnattendedRig r(StoredLog(3000), Switches(true, true));
  EXPECT_EQ(r.Run(), kExitDone);
  EXPECT_TRUE(r.quit);
  const auto saved = r.Saved();
  EXPECT_TRUE(HasSuffix(saved, ".csv") && HasSuffix(saved, ".nmea") && HasSuffix(saved, ".bin"));
  EXPECT_FALSE(HasSuffix(saved, "-incomplete.csv"));
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 0u);
}

// The save fails: nothing is erased, the run fails and says why.
struct SaveFailure {
  const char* name;
  const char* systemText;  // empty: the folder itself is wrong
  bool folderIsFile;
};

class FailedSave : public ::testing::TestWithParam<SaveFailure> {};

TEST_P(FailedSave, LeavesTheLoggerUntouched) {
  UnattendedRig r(StoredLog(3000), Switches(true, true));
  const SaveFailure& f = GetParam();
  const fs::path out = r.dir / "out";
  if (f.folderIsFile) {
    fs::remove_all(out);
    std::ofstream(out) << "a file";
  } else if (*f.systemText == '\0') {
    fs::remove_all(out);
  } else {
    const std::string text = f.systemText;
    r.engine.saver.writeFile = [text](const std::string&, std::string_view, std::string* error) {
      *error = text;
      return false;
    };
  }
  EXPECT_EQ(r.Run(), kExitFailed);
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 3000u);
  for (const std::string& c : r.Logger().Commands()) EXPECT_NE(c, "$PMTK182,6,1");
  if (!f.folderIsFile && fs::exists(out)) {
    EXPECT_TRUE(r.Saved().empty());
  }
  const std::string reason = *f.systemText != '\0' ? f.systemText
                             : f.folderIsFile      ? "Not a directory"
                                                   : "No such file or directory";
  EXPECT_NE(r.Monitor().find("Log Write error!! "), std::string::npos) << r.Monitor();
  EXPECT_NE(r.Monitor().find(reason), std::string::npos) << r.Monitor();
  EXPECT_NE(r.Monitor().find("The log was not erased"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave,
                         ::testing::Values(SaveFailure{"FolderMissing", "", false},
                                           SaveFailure{"FolderIsAFile", "", true},
                                           SaveFailure{"ReadOnly", "Read-only file system", false},
                                           SaveFailure{"DiskFull", "No space left on device",
                                                       false}),
                         [](const auto& p) { return std::string(p.param.name); });

// A disk that fills up while a file is written piece by piece: the save fails with the system's
// reason, nothing is left in the folder (no half file under the name, no temporary file) and
// the log is not erased.
TEST(UnattendedRun, DiskFillingUpDuringTheSaveLeavesNoFile) {
  UnattendedRig r(StoredLog(3000), Switches(true, true));
  const fs::path out = r.dir / "out";
  // Only root can mount a small file system of its own to fill up; the CSV needs far more.
  if (std::system(
          ("mount -t tmpfs -o size=64k tmpfs '" + out.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "cannot mount a small file system (needs root)";
  const int status = r.Run();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) left.push_back(e.path().filename());
  std::system(("umount '" + out.string() + "'").c_str());
  EXPECT_EQ(status, kExitFailed);
  EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
  EXPECT_NE(r.Monitor().find("No space left on device"), std::string::npos) << r.Monitor();
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 3000u);
  for (const std::string& c : r.Logger().Commands()) EXPECT_NE(c, "$PMTK182,6,1");
}

// A link that damages lines, one of them on every attempt: that line stays a hole after its
// repeats, the result is saved under a name of its own, the log is not erased and the run says
// incomplete, naming the range.
TEST(UnattendedRun, LossyLinkSavesIncompleteAndKeepsTheLog) {
  sim::LoggerOptions o = StoredLog(6000);
  o.checksumErrorRate = 0.06;
  o.badLineAddress = 0x10800;
  o.seed = 3;
  UnattendedRig r(o, Switches(true, true));
  EXPECT_EQ(r.Run(), kExitIncomplete);
  EXPECT_GT(r.engine.state.SkippedBlocks, 0);
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 6000u);
  const auto saved = r.Saved();
  EXPECT_TRUE(HasSuffix(saved, "-incomplete.csv")) << ::testing::PrintToString(saved);
  EXPECT_NE(r.Monitor().find("Skip: 0x010800-0x010FFF (2,048 bytes)"), std::string::npos)
      << r.Monitor();
}

TEST(UnattendedRun, IncompleteResultNeverReplacesEarlierFiles) {
  sim::LoggerOptions o = StoredLog(6000);
  o.badLineAddress = 0x10800;
  std::string name;
  {
    UnattendedRig clean(StoredLog(6000), Switches(true, false));
    ASSERT_EQ(clean.Run(), kExitDone);
    for (const std::string& n : clean.Saved())
      if (n.size() > 4 && n.substr(n.size() - 4) == ".csv") name = n.substr(0, n.size() - 4);
  }
  ASSERT_FALSE(name.empty());
  UnattendedRig r(o, Switches(true, false));
  const fs::path out = r.dir / "out";
  for (const std::string& file : {name + ".csv", name + "-incomplete.csv"})
    std::ofstream(out / file) << "earlier";
  EXPECT_EQ(r.Run(), kExitIncomplete);
  std::ifstream a(out / (name + ".csv")), b(out / (name + "-incomplete.csv"));
  std::string ta, tb;
  std::getline(a, ta);
  std::getline(b, tb);
  EXPECT_EQ(ta, "earlier");
  EXPECT_EQ(tb, "earlier");
  EXPECT_TRUE(fs::exists(out / (name + "-incomplete-2.csv")))
      << ::testing::PrintToString(r.Saved());
  EXPECT_NE(r.Monitor().find("saved as"), std::string::npos);
}

// Not one good line in the first block: the block is repeated, then the download ends.
TEST(UnattendedRun, NoGoodLineInTheFirstBlockEndsTheRun) {
  sim::LoggerOptions o = StoredLog(3000);
  o.checksumErrorRate = 1;
  UnattendedRig r(o, Switches(true, true));
  EXPECT_EQ(r.Run(600'000), kExitFailed);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(r.Saved().empty());
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 3000u);
  EXPECT_NE(r.Monitor().find("No line of the block at 0x000000"), std::string::npos);
}

// The logger falls silent mid-download with the line up (out of radio range), or the link is
// lost: the download ends in bounded time, the leading records are saved exactly as incomplete,
// nothing is erased.
struct LinkTrouble {
  const char* name;
  bool hangUp;       // the line goes down; otherwise the logger falls silent
  int64_t boundMs;   // the whole run, the download before the trouble included
  const char* said;  // what the monitor says
};

class TroubleMidDownload : public ::testing::TestWithParam<LinkTrouble> {};

TEST_P(TroubleMidDownload, EndsInBoundedTimeAndKeepsTheLeadingRecords) {
  const LinkTrouble& t = GetParam();
  sim::LoggerOptions o = StoredLog(6000);
  (t.hangUp ? o.hangUpAfterBytes : o.freezeAfterBytes) = 150'000;
  UnattendedRig r(o, Switches(true, true));
  EXPECT_EQ(r.Run(), kExitIncomplete);
  EXPECT_LT(r.elapsedMs, t.boundMs);
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 6000u);
  EXPECT_TRUE(HasSuffix(r.Saved(), "-incomplete.csv"));
  EXPECT_TRUE(HasSuffix(r.Saved(), "-incomplete.bin"));
  EXPECT_NE(r.Monitor().find(t.said), std::string::npos) << r.Monitor();
  const size_t got = r.engine.records.Count();
  EXPECT_GT(got, 1000u);
  // The records kept are the logger's first ones, exactly.
  const auto& truth = r.Logger().Flash().Logged();
  ASSERT_LE(got, truth.size());
  for (size_t i = 0; i < got; ++i) {
    const LogRecord& rec = r.engine.records.Records()[i];
    ASSERT_NEAR(rec.Latitude, truth[i].fix.latitude, 1e-6) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TroubleMidDownload,
    ::testing::Values(LinkTrouble{"FrozenLogger", false, 120'000, "The logger stopped answering."},
                      LinkTrouble{"LostLink", true, 30'000, "The link to the logger was lost"}),
    [](const auto& p) { return std::string(p.param.name); });

// Damaged flash inside the written log (a real logger's worn sector reads back as zeros): the
// records around it are saved under the incomplete name, the run ends with status 2 and nothing
// is erased.
TEST(UnattendedRun, DamagedFlashInsideTheLogIsIncompleteAndErasesNothing) {
  UnattendedRig r(StoredLog(6000), Switches(true, true));
  r.Logger().Flash().Damage(0x10400, 0x400);
  EXPECT_EQ(r.Run(), kExitIncomplete);
  EXPECT_EQ(r.Logger().Flash().RecordCount(), 6000u);
  EXPECT_TRUE(HasSuffix(r.Saved(), "-incomplete.csv"));
  EXPECT_NE(r.Monitor().find("damaged flash inside the log: 0x0103"), std::string::npos)
      << r.Monitor();
}

// The same for a binary-mode logger: the points received before the trouble are saved as
// incomplete, exactly the logger's first ones, and nothing is erased.
class BinaryTroubleMidDownload : public ::testing::TestWithParam<LinkTrouble> {};

TEST_P(BinaryTroubleMidDownload, KeepsThePointsReceived) {
  const LinkTrouble& t = GetParam();
  sim::LoggerOptions o = Binary({1500, 1500, 1500});
  (t.hangUp ? o.hangUpAfterBytes : o.freezeAfterBytes) = 60'000;
  UnattendedRig r(o, Switches(true, true));
  EXPECT_EQ(r.Run(), kExitIncomplete);
  EXPECT_LT(r.elapsedMs, t.boundMs);
  EXPECT_EQ(r.Logger().Holux()->TrackCount(), 3);
  EXPECT_TRUE(HasSuffix(r.Saved(), "-incomplete.csv")) << ::testing::PrintToString(r.Saved());
  EXPECT_NE(r.Monitor().find(t.said), std::string::npos) << r.Monitor();
  std::vector<sim::HoluxPoint> truth;
  for (const sim::HoluxTrack& track : r.Logger().Holux()->Tracks())
    truth.insert(truth.end(), track.points.begin(), track.points.end());
  const RecordList got = r.engine.records.Records();
  EXPECT_GT(got.size(), 100u);
  ASSERT_LT(got.size(), truth.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].Latitude, static_cast<double>(truth[i].latitude)) << i;
    ASSERT_EQ(got[i].Longitude, static_cast<double>(truth[i].longitude)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryTroubleMidDownload,
    ::testing::Values(LinkTrouble{"FrozenLogger", false, 120'000, "could not be received"},
                      LinkTrouble{"LostLink", true, 30'000,
                                  "The link to the logger was lost during track"}),
    [](const auto& p) { return std::string(p.param.name); });

// SIGINT or SIGTERM in the middle of a download (the headless program stops the engine from
// outside): the download ends at once with what it received, saved under the incomplete name
// (the logger's first records, exactly), and nothing is erased.
TEST(UnattendedRun, StopFromOutsideSavesWhatWasReceivedAndErasesNothing) {
  struct Case {
    const char* name;
    sim::LoggerOptions logger;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"mtk", StoredLog(6000), "Stopped by SIGTERM at 0x"},
      {"binary", Binary({1500, 1500, 1500}), "Stopped by SIGTERM during track"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnattendedRig r(c.logger, Switches(true, true));
    int64_t stoppedAt = -1;
    r.loop.AddTimer(1, [&] {
      if (stoppedAt < 0 && r.engine.state.DecodedRecords > 1000) {
        stoppedAt = r.loop.NowMs();
        r.engine.StopFromOutside("Stopped by SIGTERM");
      }
    });
    r.Run();
    ASSERT_GE(stoppedAt, 0);
    EXPECT_LT(r.loop.NowMs() - stoppedAt, 5000);
    EXPECT_TRUE(HasSuffix(r.Saved(), "-incomplete.csv")) << ::testing::PrintToString(r.Saved());
    EXPECT_NE(r.Monitor().find(c.said), std::string::npos) << r.Monitor();
    EXPECT_EQ(r.Monitor().find("$PMTK182,6,1"), std::string::npos);
    EXPECT_EQ(r.Monitor().find("$PHLX839"), std::string::npos);
    const RecordList got = r.engine.records.Records();
    std::vector<std::pair<double, double>> truth;
    if (r.Logger().Holux() != nullptr) {
      EXPECT_EQ(r.Logger().Holux()->TrackCount(), 3);
      for (const sim::HoluxTrack& track : r.Logger().Holux()->Tracks())
        for (const sim::HoluxPoint& p : track.points) truth.push_back({p.latitude, p.longitude});
    } else {
      EXPECT_EQ(r.Logger().Flash().RecordCount(), 6000u);
      for (const auto& rec : r.Logger().Flash().Logged())
        truth.push_back({rec.fix.latitude, rec.fix.longitude});
    }
    EXPECT_GT(got.size(), 1000u);
    ASSERT_LT(got.size(), truth.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_NEAR(got[i].Latitude, truth[i].first, 1e-6) << i;
      ASSERT_NEAR(got[i].Longitude, truth[i].second, 1e-6) << i;
    }
  }
}

TEST(UnattendedRun, BinaryLoggerRefusingTransferModeFails) {
  sim::LoggerOptions o = Binary({50, 60});
  o.ignoreTransferMode = true;
  UnattendedRig r(o, Switches(true, true));
  EXPECT_EQ(r.Run(), kExitFailed);
  EXPECT_EQ(r.Logger().Holux()->TrackCount(), 2);
  EXPECT_TRUE(r.Saved().empty());
}

// An empty log is nothing to download: the run ends by itself, done, with no box and no window
// waiting for a click (the questions of the run go to the monitor); with /D there is nothing to
// erase either.
TEST(UnattendedRun, EmptyLogEndsAsNothingToDownloadWithoutAClick) {
  struct Case {
    const char* name;
    sim::LoggerOptions logger;
    bool erase;
  };
  for (const Case& c :
       {Case{"MTK /A /Q", StoredLog(0), false}, Case{"MTK /A /D /Q", StoredLog(0), true},
        Case{"binary /A /D /Q", Binary({}), true}}) {
    UnattendedRig r(c.logger, Switches(true, c.erase));
    EXPECT_EQ(r.Run(), kExitDone) << c.name;
    EXPECT_TRUE(r.quit) << c.name;
    EXPECT_TRUE(r.dialogs.messages.empty()) << c.name << ": " << r.dialogs.messages[0].text;
    EXPECT_EQ(r.windowsShown, 0) << c.name;
    EXPECT_TRUE(r.Saved().empty()) << c.name;
    EXPECT_NE(r.Monitor().find("nothing to download"), std::string::npos) << c.name;
    EXPECT_TRUE(r.engine.device.run.Problems().empty()) << c.name;
  }
}

// An old M-241 Plus lists 32 of its 40 tracks: what is read is saved, the rest is reported, and
// the logger is not erased.
TEST(UnattendedRun, OldM241PlusWithMoreTracksThanItListsIsNotErased) {
  UnattendedRig r(Binary(std::vector<int>(40, 20), "M241PlusOld"), Switches(true, true));
  EXPECT_EQ(r.Run(), kExitIncomplete);
  EXPECT_EQ(r.Logger().Holux()->TrackCount(), 40);
  EXPECT_TRUE(HasSuffix(r.Saved(), "-incomplete.csv"));
  EXPECT_NE(r.Monitor().find("8 of 40 tracks were left unread"), std::string::npos) << r.Monitor();
  EXPECT_EQ(r.windowsShown, 0);
}

// The status poll at connection loses a block; the unattended download still runs, takes every
// track without showing the selection, and saves.
TEST(UnattendedRun, BinaryStatusPollLosingABlockDoesNotStopTheRun) {
  UnattendedRig r(Binary({50, 60}), Switches(true, false));
  r.Logger().Holux()->DropNextBlocks(1);
  EXPECT_EQ(r.Run(), kExitDone);
  EXPECT_EQ(r.windowsShown, 0);
  EXPECT_EQ(r.engine.records.Count(), 110u);
  EXPECT_TRUE(HasSuffix(r.Saved(), ".csv"));
}

TEST(UnattendedRun, NoLoggerGivesItsOwnStatus) {
  UnattendedRig r(StoredLog(10), Switches(true, true));
  r.logger.reset();  // nothing answers on the port
  EXPECT_EQ(r.Run(), kExitNoLogger);
  EXPECT_TRUE(r.Saved().empty());
}

TEST(AutoRun, ExitStatusAndRequests) {
  MainState st;
  AutoRun run(st);
  const auto start = [&](bool download, bool erase) {
    st.ScanAndDownload = download;
    st.AutoErase = erase;
    st.QuitWhenDone = true;
    run.Begin(download, erase, false, true);
  };
  start(true, true);
  EXPECT_EQ(run.ExitStatus(), kExitFailed);  // nothing ran yet
  run.Report(AutoStep::Download, Outcome::Done);
  run.Report(AutoStep::Save, Outcome::Done);
  EXPECT_TRUE(st.AutoErase);
  EXPECT_FALSE(st.ScanAndDownload);
  run.Report(AutoStep::Erase, Outcome::Done);
  EXPECT_EQ(run.ExitStatus(), kExitDone);
  EXPECT_TRUE(st.QuitWhenDone);

  start(true, true);
  run.Report(AutoStep::Download, Outcome::Incomplete, "gap");
  EXPECT_FALSE(st.AutoErase);
  EXPECT_TRUE(st.ScanAndDownload);  // what came is still saved
  run.Report(AutoStep::Save, Outcome::Done);
  EXPECT_EQ(run.ExitStatus(), kExitIncomplete);

  start(true, true);
  run.Report(AutoStep::Download, Outcome::Done);
  run.Report(AutoStep::Save, Outcome::Failed, "disk full");
  EXPECT_FALSE(st.AutoErase);
  EXPECT_FALSE(st.QuitWhenDone);
  EXPECT_EQ(run.ExitStatus(), kExitFailed);

  start(true, false);
  run.Report(AutoStep::Connect, Outcome::NoLogger);
  EXPECT_EQ(run.ExitStatus(), kExitNoLogger);

  // An empty log: nothing to save and nothing to erase; the run is done and quits.
  start(true, true);
  run.Report(AutoStep::Download, Outcome::Nothing, "the log is empty");
  EXPECT_FALSE(st.ScanAndDownload);
  EXPECT_FALSE(st.AutoErase);
  EXPECT_TRUE(st.QuitWhenDone);
  EXPECT_EQ(run.ExitStatus(), kExitDone);

  // The requests are cleared by the run alone, also for a step that reported nothing.
  start(false, true);
  run.StepOver(AutoStep::Erase);
  EXPECT_FALSE(st.AutoErase);
  EXPECT_EQ(run.ExitStatus(), kExitFailed);
  EXPECT_EQ(run.Problems(), std::vector<std::string>{"erase: not done"});

  // Steps the user started in the window: only the download's outcome is kept (for naming).
  MainState window;
  AutoRun none(window);
  std::vector<std::string> said;
  none.announce = [&](const std::string& line) { said.push_back(line); };
  none.Begin(false, false, false, false);
  none.Report(AutoStep::Download, Outcome::Incomplete, "link lost");
  none.Report(AutoStep::Save, Outcome::Failed, "Save canceled.");
  none.Report(AutoStep::Erase, Outcome::Failed, "time over");
  EXPECT_TRUE(none.DownloadIncomplete());
  EXPECT_TRUE(said.empty());
  EXPECT_TRUE(none.Problems().empty());
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// Blocks that come late or damaged are asked for again within the repeats: every point of
// every track arrives.
TEST(UnattendedRun, BinaryBlocksLostOrDamagedAreAskedForAgain) {
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    for (const bool drop : {true, false}) {
      sim::LoggerOptions o = Binary({120, 5, 300});
      o.seed = seed;
      (drop ? o.dropBlockRate : o.corruptBlockRate) = drop ? 0.1 : 0.3;
      UnattendedRig r(o, Switches(true, false));
      EXPECT_EQ(r.Run(), kExitDone)
          << "seed " << seed << (drop ? " drop" : " corrupt") << "\n"
          << r.Monitor().substr(r.Monitor().size() > 3000 ? r.Monitor().size() - 3000 : 0);
      EXPECT_EQ(r.engine.records.Count(), 425u) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

TEST(UnattendedRun, BinaryTrackWithoutPointsBetweenTwoOthers) {
  UnattendedRig r(Binary({50, 0, 60}), Switches(true, false));
  EXPECT_EQ(r.Run(), kExitDone) << r.Monitor();
  EXPECT_EQ(r.engine.records.Count(), 110u);
}

}  // namespace
}  // namespace quarnel
