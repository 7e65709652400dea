/*
 * Tests saving and converting a downloaded log. The fixture builds Services on a virtual clock, an
 * in-memory port, scripted dialogs and a store of two fixes, then InstallSaving connects the
 * LogSaver to them. Each test scripts its answers first: fileAnswers for the file dialogs and
 * answers for the message boxes. It then calls Save, the SaveLog hook or a button click, and
 * checks the files in a per-test folder, their text, the status label and what the dialogs were
 * shown. Free tests cover file names from time patterns, converter argument splitting and reading
 * the export options from the panel.
 */
#include "export/log_saver.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/form_main.h"
#include "device/auto_run.h"
#include "device/services.h"
#include "export/csv_writer.h"
#include "export/nmea_writer.h"
#include "platform/locale.h"
#include "platform/memory_port.h"
#include "platform/paths.h"
#include "platform/port_directory.h"
#include "platform/process.h"
#include "platform/virtual_event_loop.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

// This is the fixture's FlushFormatMask, so every expected CSV header below lists exactly these
// columns after INDEX, followed by the device name column.
constexpr int32_t kMask = 0x0000003F;  // UTC, VALID, latitude, longitude, height, speed

// Remembers what each save dialog was opened with.
class RecordingDialogs : public ScriptedDialogs {
 public:
  // Copies of the parameters each save dialog was opened with, so tests can check the proposed
  // name and starting folder.
  std::vector<FileDialogParams> saveDialogs;
  // Open dialogs are recorded separately; only choosing a converter program should open one.
  std::vector<FileDialogParams> openDialogs;
  // The copy is taken before the scripted base answers, so it holds what the saver proposed and
  // not the file the script picks.
  bool SaveFile(FileDialogParams& params) override {
    saveDialogs.push_back(params);
    return ScriptedDialogs::SaveFile(params);
  }
  // Recorded the same way, so a test can assert that a conversion never asked for a program.
  bool OpenFile(FileDialogParams& params) override {
    openDialogs.push_back(params);
    return ScriptedDialogs::OpenFile(params);
  }
};

// Binary mode keeps CR LF intact for the exact text comparisons. A file that cannot be opened
// yields an empty string, which the tests use as "nothing written".
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Binary mode writes the text byte for byte; this plants "old" files that a save must keep or
// replace.
void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Splits on '\n' only, so lines written with CR LF keep their CR; the tests only count these lines
// or read the converter's '\n'-separated argument file.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Services on a virtual clock nine hours ahead of UTC, a record store of two fixes, and a
// fresh folder to save into.
class SaverTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, so no two tests share one. It is removed first, so
  // leftovers from an earlier run never show up in FilesInDir.
  SaverTest() {
    dir_ = fs::path(TempDir()) /
           ("quarnel_saver_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Services is constructed in the member list without settings and records, so these two
    // pointers are filled in here.
    svc.settings = &settings;
    svc.records = &records;
    FillMainFormItems(main);
    // Both names below go into the CSV header: the mask picks the columns and the display name
    // titles the last one.
    main["PanelLog"].SetVisible(true);  // the panel of the save controls is in front
    state.FlushFormatMask = kMask;
    state.GpsDisplayName = "i-Blue 747";
    LogRecord r;
    // 03:04:05 UTC. The clock's nine-hour offset makes this 12:04:05 local, which is the default
    // file name the tests expect.
    r.Time = EncodeDateTime({2024, 5, 1, 3, 4, 5, 0});
    // Valid 2 is written as "SPS" in the VALID column.
    r.Valid = 2;
    r.Latitude = 35.5;
    r.Longitude = 139.25;
    r.Height = 40;
    r.Speed = 18.52;
    records.Append(r);
    // Times are day counts, so 1/86400 adds one second (03:04:06).
    r.Time += 1.0 / 86400;
    records.Append(r);
    // Done last, after the form, state and store are filled, so the saver is installed on a
    // complete setup.
    InstallSaving(svc, saver);
  }
  ~SaverTest() override { fs::remove_all(dir_); }

  // Full path of a file in this test's folder, in the form the dialogs return.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Sorted, so the expected lists do not depend on directory iteration order.
  std::vector<std::string> FilesInDir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Status() { return main["LabelStatus"].Text(); }

  fs::path dir_;
  // The last argument is the offset from UTC as a fraction of a day: 9/24 = 0.375, nine hours.
  VirtualClock clock{46000.5, 1000, 9.0 / 24};
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  FixedPortDirectory ports{{}};
  RecordingDialogs dialogs;
  Screen screen;
  Form main{"FormMain", "Quarnel", kMainFormBounds, MainFormTable()};
  MainState state;
  EngineHooks hooks;
  Settings settings;
  RecordStore records;
  // Members are built in declaration order, so Services is constructed after every member it
  // refers to.
  Services svc{state, main, screen, clock, loop, port, ports, dialogs, hooks};
  AutoRun run{state};
  // The assignment runs inside a member initializer, so svc.run points at run before saver is
  // constructed. The bool is always true and exists only to carry the assignment.
  bool runWired = (svc.run = &run) != nullptr;
  // Declared last, so it is built from a fully wired Services.
  LogSaver saver{svc};
};

// Letters inside <> are copied as they are, even pattern letters ("<hh>hh" gives "hh12"). Outside
// them yyyy, mm, dd, hh, nn and ss become digits, while '.', ':', '/', '*', '?', '|' and '\' are
// dropped.
TEST(FileNameFromTime, PatternLiteralsAndForbiddenCharacters) {
  const double t = EncodeDateTime({2024, 5, 1, 12, 4, 5, 0});
  const struct {
    const char* pattern;
    const char* name;
  } cases[] = {
      {"yyyy-mm-dd_hh-nn-ss", "2024-05-01_12-04-05"},
      {"<Log>yyyymmdd", "Log20240501"},
      {"hh:nn", "1204"},
      {"yyyy.mm.dd", "20240501"},
      {"<a/b*c?|d\\e>_hh", "abcde_12"},
      {"yyyy/mm/dd", "20240501"},
      {"<hh>hh", "hh12"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNameFromTime(t, c.pattern), c.name) << c.pattern;
}

// The name comes from the first record's time: local (+9 h) by default, UTC when UTC_Time is set.
TEST_F(SaverTest, DefaultNameUsesLocalTimeUnlessUtcIsChosen) {
  EXPECT_EQ(saver.DefaultFileName(), "2024-05-01_12-04-05");
  settings.UTC_Time = true;
  EXPECT_EQ(saver.DefaultFileName(), "2024-05-01_03-04-05");
  // Rounded to whole seconds.
  records.Clear();
  LogRecord r;
  // 03:04:05.600 rounds up to 03:04:06 in the name.
  r.Time = EncodeDateTime({2024, 5, 1, 3, 4, 5, 600});
  records.Append(r);
  EXPECT_EQ(saver.DefaultFileName(), "2024-05-01_03-04-06");
}

// The dialog proposes the default name in the last save folder. The chosen name's extension is
// dropped and both outputs use the stem; the folder of the choice becomes SaveFolder.
TEST_F(SaverTest, DialogChoiceWritesBothFilesWithoutItsExtension) {
  main["CheckBoxNMEAO"].SetChecked(true);
  settings.SaveFolder = "/somewhere";
  dialogs.fileAnswers = {Path("track.nmea")};
  saver.Save();

  ASSERT_EQ(dialogs.saveDialogs.size(), 1u);
  EXPECT_EQ(dialogs.saveDialogs[0].fileName, "2024-05-01_12-04-05");
  EXPECT_EQ(dialogs.saveDialogs[0].initialDir, "/somewhere");
  EXPECT_EQ(settings.SaveFolder, dir_.string());
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"track.csv", "track.nmea"}));
  // The CSV shows UTC times, while the default name was local. Each row ends with an empty cell
  // under the device name title.
  EXPECT_EQ(ReadAll(Path("track.csv")),
            "INDEX,TIME,VALID,LATITUDE,LONGITUDE,HEIGHT,SPEED,i-Blue 747\r\n"
            "1,2024/05/01 03:04:05,SPS,35.5000000,139.2500000,40.000,18.520,\r\n"
            "2,2024/05/01 03:04:06,SPS,35.5000000,139.2500000,40.000,18.520,\r\n");
  const std::string nmea = ReadAll(Path("track.nmea"));
  EXPECT_NE(nmea.find("$GPGGA,"), std::string::npos);
  EXPECT_EQ(nmea.substr(nmea.size() - 2), "\r\n");
  // The status joins the two file names with "&&".
  EXPECT_EQ(Status(), "Log saved: track.csv && track.nmea in " + dir_.string());
  // With both outputs written, the CSV is the saved file that later conversions read.
  EXPECT_EQ(saver.SavedFileName(), Path("track.csv"));
  EXPECT_TRUE(main["ButtonToKML"].Enabled());
  EXPECT_EQ(screen.Cursor(), CursorKind::Default);
}

TEST_F(SaverTest, NmeaOnlyStatusAndSavedFile) {
  main["CheckBoxNMEAO"].SetChecked(true);
  main["CheckBoxCSVO"].SetChecked(false);
  // A name with no extension gets ".nmea" when only NMEA is checked.
  dialogs.fileAnswers = {Path("only")};
  saver.Save();
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"only.nmea"}));
  EXPECT_EQ(Status(), "Log saved: only.nmea in " + dir_.string());
  EXPECT_EQ(saver.SavedFileName(), Path("only.nmea"));
}

TEST_F(SaverTest, CancelledDialogWritesNothing) {
  // No file answer is scripted, so the dialog comes back cancelled.
  saver.Save();
  EXPECT_EQ(Status(), "Save canceled.");
  EXPECT_TRUE(FilesInDir().empty());
  EXPECT_FALSE(main["ButtonToKML"].Enabled());
}

// The expected texts show the question's layout: each existing path indented two spaces and joined
// by CR LF, while a lone NMEA path appears without the indent.
TEST_F(SaverTest, OverwriteQuestionListsExistingFiles) {
  main["CheckBoxNMEAO"].SetChecked(true);
  const struct {
    std::vector<const char*> existing;
    std::string list;
  } cases[] = {
      {{"a.csv"}, "  " + Path("a.csv")},
      {{"a.nmea"}, Path("a.nmea")},
      {{"a.csv", "a.nmea"}, "  " + Path("a.csv") + "\r\n  " + Path("a.nmea")},
  };
  for (const auto& c : cases) {
    for (const char* f : c.existing) WriteText(dir_ / f, "old");
    // Cleared each round so only this case's question is counted.
    dialogs.messages.clear();
    dialogs.answers = {MessageResult::Cancel};
    // The choice is a.csv, but with NMEA checked a.nmea is a target too and is checked for
    // existence.
    dialogs.fileAnswers = {Path("a.csv")};
    saver.Save();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "File exists :\r\n" + c.list + " \r\n\n Overwrite?");
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(dialogs.messages[0].buttons, MessageButtons::YesNoCancel);
    EXPECT_EQ(Status(), "Save canceled.");
    // Cancel keeps each planted file. They are removed so the next case starts from an empty
    // folder.
    for (const char* f : c.existing) {
      EXPECT_EQ(ReadAll(dir_ / f), "old");
      fs::remove(dir_ / f);
    }
    EXPECT_TRUE(FilesInDir().empty());
  }
}

TEST_F(SaverTest, OverwriteAnswers) {
  // Yes replaces the file.
  WriteText(dir_ / "track.csv", "old");
  // Yes overwrites track.csv in place.
  dialogs.answers = {MessageResult::Yes};
  dialogs.fileAnswers = {Path("track.csv")};
  saver.Save();
  EXPECT_NE(ReadAll(dir_ / "track.csv"), "old");
  EXPECT_EQ(Status(), "Log saved: track.csv in " + dir_.string());

  // No shows the dialog again; the second choice is written, the first file stays.
  WriteText(dir_ / "track.csv", "old");
  // No reopens the save dialog, which then takes the second scripted name.
  dialogs.answers = {MessageResult::No};
  dialogs.fileAnswers = {Path("track.csv"), Path("other.csv")};
  saver.Save();
  EXPECT_EQ(ReadAll(dir_ / "track.csv"), "old");
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"other.csv", "track.csv"}));
  EXPECT_EQ(Status(), "Log saved: other.csv in " + dir_.string());

  // No, then cancelling the dialog.
  dialogs.answers = {MessageResult::No};
  dialogs.fileAnswers = {Path("track.csv")};
  saver.Save();
  EXPECT_EQ(ReadAll(dir_ / "track.csv"), "old");
  EXPECT_EQ(Status(), "Save canceled.");
}

// An incomplete download in the window: the dialog proposes a name no file has, and a file
// chosen that exists is never replaced; the next free name is offered instead.
TEST_F(SaverTest, AnIncompleteResultNeverReplacesAFile) {
  // Reporting the download step as incomplete marks the log as incomplete for the saver.
  run.DownloadStarting();
  run.Report(AutoStep::Download, Outcome::Incomplete, "1 range of 2,048 bytes could not be read");
  settings.SaveFolder = dir_.string();
  // name.csv already exists, so the dialog proposes name-2, the first free name.
  const std::string name = saver.DefaultFileName() + kIncompleteSuffix;
  WriteText(dir_ / (name + ".csv"), "old");
  dialogs.fileAnswers = {Path(name + "-2.csv")};
  saver.Save();
  ASSERT_EQ(dialogs.saveDialogs.size(), 1u);
  EXPECT_EQ(dialogs.saveDialogs[0].fileName, name + "-2");
  // The chosen file is new, so no question is asked.
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_NE(ReadAll(dir_ / (name + "-2.csv")), "");

  // The user picks the existing file: Yes saves under the next free name, the file stays.
  dialogs.fileAnswers = {Path(name + ".csv")};
  dialogs.answers = {MessageResult::Yes};
  saver.Save();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_NE(dialogs.messages[0].text.find("Save as " + name + "-3 instead?"), std::string::npos)
      << dialogs.messages[0].text;
  EXPECT_EQ(ReadAll(dir_ / (name + ".csv")), "old");
  EXPECT_TRUE(fs::exists(dir_ / (name + "-3.csv")));

  // Cancel saves nothing.
  dialogs.messages.clear();
  dialogs.fileAnswers = {Path(name + ".csv")};
  dialogs.answers = {MessageResult::Cancel};
  saver.Save();
  EXPECT_EQ(Status(), "Save canceled.");
  EXPECT_EQ(ReadAll(dir_ / (name + ".csv")), "old");
}

TEST_F(SaverTest, AutomaticModeSavesWithoutDialogAndLeavesTheEraseToTheRun) {
  // With the run begun and its download reported done, the SaveLog hook saves under the default
  // name straight into SaveFolder, with no dialog.
  state.ScanAndDownload = true;
  state.AutoErase = true;
  run.Begin(true, true, false, false);
  run.Report(AutoStep::Download, Outcome::Done);
  settings.SaveFolder = dir_.string();  // without a trailing "/"
  hooks.SaveLog();
  EXPECT_TRUE(dialogs.saveDialogs.empty());
  // The folder and the name are joined with a separator even though SaveFolder has no trailing
  // slash.
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"2024-05-01_12-04-05.csv"}));
  EXPECT_FALSE(state.ScanAndDownload);
  EXPECT_TRUE(state.AutoErase);  // the idle step erases next

  // No erase after a rescue download.
  state.ScanAndDownload = state.AutoErase = state.QuitWhenDone = true;
  // Rescue mode clears AutoErase when saving, so the run will not erase afterwards.
  state.RescueMode = true;
  hooks.SaveLog();
  EXPECT_FALSE(state.AutoErase);
}

TEST_F(SaverTest, QuietModeNeverAsks) {
  // With /A: an existing file is replaced without a question.
  state.ScanAndDownload = state.QuitWhenDone = true;
  run.Begin(true, false, false, true);
  // A trailing slash in the folder is accepted too.
  settings.SaveFolder = dir_.string() + "/";
  WriteText(dir_ / "2024-05-01_12-04-05.csv", "old");
  saver.Save();
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_NE(ReadAll(dir_ / "2024-05-01_12-04-05.csv"), "old");

  // Without /A nothing is saved.
  state.QuitWhenDone = true;
  // This file answer goes unused: the save is cancelled and track.csv is never created.
  dialogs.fileAnswers = {Path("track.csv")};
  saver.Save();
  EXPECT_EQ(Status(), "Save canceled.");
  EXPECT_FALSE(fs::exists(dir_ / "track.csv"));
}

TEST_F(SaverTest, FailedWriteKeepsTheOldFile) {
  WriteText(dir_ / "track.csv", "old");
  state.ScanAndDownload = true;
  dialogs.answers = {MessageResult::Yes};
  settings.SaveFolder = dir_.string();
  // A pattern made only of a <> literal makes the default name "track", so the save targets the
  // planted track.csv.
  settings.Time_format = "<track>";
  // The new file cannot grow past 8 bytes.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  saver.Save();
  // The limit and the handler are restored before any assertion, so a failure cannot leave them in
  // place for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);

  ASSERT_EQ(dialogs.messages.size(), 2u);  // the overwrite question, then the error
  EXPECT_EQ(dialogs.messages[1].text,
            "Log Write error!!\r\n" + Path("track.csv") + ": File too large");
  EXPECT_EQ(dialogs.messages[1].kind, MessageKind::Error);
  // A failed write clears ScanAndDownload, and the old file is left as it was.
  EXPECT_FALSE(state.ScanAndDownload);
  EXPECT_EQ(ReadAll(dir_ / "track.csv"), "old");
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"track.csv"}));  // no temporary file left
  EXPECT_EQ(screen.Cursor(), CursorKind::Default);
}

TEST_F(SaverTest, ConversionWritesKmzAndGpxBesideTheSaveWithoutAnyProgram) {
  // With no program at this path, the conversion writes the files itself.
  settings.KARTOVEX = Path("missing/KARTOVEX.EXE");  // the default: no such program here
  dialogs.fileAnswers = {Path("track.csv")};
  saver.Save();
  main["ButtonToKML"].UserClick();
  EXPECT_TRUE(dialogs.openDialogs.empty());
  // -1 means no converter process was started.
  EXPECT_EQ(saver.LastConverterPid(), -1);
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"track.csv", "track.gpx", "track.kmz"}));
  // The KMZ begins with the ZIP local file header signature.
  EXPECT_EQ(ReadAll(Path("track.kmz")).substr(0, 4), std::string("PK\x03\x04"));
  EXPECT_NE(ReadAll(Path("track.gpx")).find("<trkpt"), std::string::npos);
  EXPECT_EQ(Status(), "Converted: track.gpx && track.kmz in " + dir_.string());

  // Only the kinds checked among GPX, KML and KMZ when any is; the filter group holds.
  main["CheckBoxKMLO"].SetChecked(true);
  // Every record fails a minimum of four satellites, so nothing is converted.
  main["EditMinSats"].SetText("4");  // no record holds a satellite count
  main["ButtonToKML"].UserClick();
  EXPECT_EQ(Status(), "No record passed the filter: nothing converted.");
  main["EditMinSats"].SetText("");
  main["ButtonToKML"].UserClick();
  EXPECT_EQ(Status(), "Converted: track.kml in " + dir_.string());
  EXPECT_NE(ReadAll(Path("track.kml")).find("<gx:Track>"), std::string::npos);
}

// The records chosen in the track view are what Save and KMZ/GPX write, said in the status; a
// choice made on another log (the store changed since) is not applied.
TEST_F(SaverTest, TheTrackViewsChoiceIsWhatSaveAndConversionWrite) {
  // Flags per record in store order: only the second fix is chosen. ChosenFixes returns (chosen,
  // total), here 1 of 2.
  saver.ChooseRecords({false, true});
  EXPECT_EQ(saver.ChosenFixes(), (std::pair<size_t, size_t>{1, 2}));
  dialogs.fileAnswers = {Path("part.csv")};
  saver.Save();
  // INDEX restarts at 1 for the chosen record.
  EXPECT_EQ(ReadAll(Path("part.csv")),
            "INDEX,TIME,VALID,LATITUDE,LONGITUDE,HEIGHT,SPEED,i-Blue 747\r\n"
            "1,2024/05/01 03:04:06,SPS,35.5000000,139.2500000,40.000,18.520,\r\n");
  EXPECT_EQ(Status(), "Log saved (1 of 2 records selected): part.csv in " + dir_.string());
  main["ButtonToKML"].UserClick();
  const std::string gpx = ReadAll(Path("part.gpx"));
  EXPECT_EQ(gpx.find("03:04:05"), std::string::npos);
  EXPECT_NE(gpx.find("03:04:06"), std::string::npos);

  // The log changed: the choice no longer holds and the whole log is saved.
  LogRecord r = records.Records().back();
  r.Time += 1.0 / 86400;
  // Any change to the store drops the choice, and ChosenFixes returns {0, 0}.
  records.Append(r);
  EXPECT_EQ(saver.ChosenFixes(), (std::pair<size_t, size_t>{0, 0}));
  dialogs.fileAnswers = {Path("whole.csv")};
  saver.Save();
  // A header line plus all three records.
  EXPECT_EQ(Lines(ReadAll(Path("whole.csv"))).size(), 4u);
  EXPECT_EQ(Status(), "Log saved: whole.csv in " + dir_.string());
}

TEST_F(SaverTest, ConversionBeforeAnySaveNeverReplacesAFile) {
  settings.SaveFolder = dir_.string();
  WriteText(dir_ / "2024-05-01_12-04-05.kmz", "mine");
  // Enabled by hand, since no save has run yet. The conversion then uses the default name in
  // SaveFolder.
  main["ButtonToKML"].SetEnabled(true);  // as when a download's log is decoded
  main["ButtonToKML"].UserClick();
  EXPECT_EQ(ReadAll(dir_ / "2024-05-01_12-04-05.kmz"), "mine");
  // The existing .kmz makes both new files take the -2 name, so the GPX and KMZ stay a pair.
  EXPECT_EQ(FilesInDir(),
            (std::vector<std::string>{"2024-05-01_12-04-05-2.gpx", "2024-05-01_12-04-05-2.kmz",
                                      "2024-05-01_12-04-05.kmz"}));
}

TEST_F(SaverTest, ConvertAfterSaveWritesWhatTheSaveDidNot) {
  main["CheckBoxKARTOVEX"].SetChecked(true);
  main["CheckBoxGPXO"].SetChecked(true);
  main["CheckBoxRawLog"].SetChecked(false);
  dialogs.fileAnswers = {Path("t")};
  saver.Save();
  // The save wrote the CSV and the GPX; the conversion adds nothing the save wrote (GPX is the
  // checked conversion kind), so no file is written twice and the status is the save's.
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"t.csv", "t.gpx"}));
  EXPECT_EQ(Status(), "Log saved: t.csv && t.gpx in " + dir_.string());

  // With GPX unchecked the save writes only the CSV, and the conversion adds its default GPX and
  // KMZ.
  main["CheckBoxGPXO"].SetChecked(false);
  dialogs.fileAnswers = {Path("u")};
  saver.Save();
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"t.csv", "t.gpx", "u.csv", "u.gpx", "u.kmz"}));
}

TEST_F(SaverTest, UnreadableFilterFieldStopsTheSave) {
  const struct {
    const char* control;
    const char* text;
  } cases[] = {{"EditMaxHdop", "two"},
               {"EditMinSats", "-1"},
               {"EditFixKinds", "4d"},
               {"EditSplitGap", "soon"},
               {"EditZone", "Tokyo"}};
  for (const auto& c : cases) {
    // One unreadable field per case. It is cleared at the end of the round, so each case fails
    // only on its own text.
    main[c.control].SetText(c.text);
    dialogs.fileAnswers = {Path("f")};
    dialogs.messages.clear();
    saver.Save();
    EXPECT_TRUE(FilesInDir().empty()) << c.control;
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.control;
    // The error message quotes the text that could not be read.
    EXPECT_NE(dialogs.messages[0].text.find(std::string("\"") + c.text + "\""), std::string::npos)
        << dialogs.messages[0].text;
    main[c.control].SetText("");
  }
}

TEST_F(SaverTest, FilterGroupSplitsFilesPerDayInTheChosenZone) {
  // A third record 20 hours later: 2024-05-01 12:04 and 2024-05-02 08:04 at +09:00.
  LogRecord r = records.Records()[1];
  r.Time += 20.0 / 24;
  records.Append(r);
  // Item 1 splits the output by day in the zone typed below. Each file name gets the date appended
  // after an underscore.
  main["ComboBoxSplitFiles"].SetItemIndex(1);
  main["EditZone"].SetText("+09:00");
  main["CheckBoxRawLog"].SetChecked(false);
  dialogs.fileAnswers = {Path("d")};
  saver.Save();
  EXPECT_EQ(FilesInDir(), (std::vector<std::string>{"d_2024-05-01.csv", "d_2024-05-02.csv"}));
  // The rows show times in the chosen zone: 03:04:05 UTC becomes 12:04:05 at +09:00.
  EXPECT_NE(ReadAll(Path("d_2024-05-01.csv")).find("2024/05/01 12:04:05"), std::string::npos);
}

TEST_F(SaverTest, ExternalConverterStartsWithAnArgumentVector) {
  // The converter records its arguments one per line.
  const std::string converter = Path("kartovex.sh");
  // The script writes each argument it received on its own line to "<script>.args", so the test
  // sees the exact argument vector.
  WriteText(converter,
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n");
  // Owner read, write and execute permissions make the script runnable.
  fs::permissions(converter, fs::perms::owner_all);
  // The quoted part must reach the program as one argument, with the quotes removed.
  settings.KARTOVEXop = "-x \"/cfg dir/my.ini\" -y";
  // Chosen in the file dialog, which shows every file.
  dialogs.fileAnswers = {converter};
  main["ButtonConverter"].UserClick();
  ASSERT_EQ(dialogs.openDialogs.size(), 1u);
  EXPECT_EQ(dialogs.openDialogs[0].filter, "All files|*");
  EXPECT_EQ(settings.KARTOVEX, converter);
  main["CheckBoxKARTOVEX"].SetChecked(true);
  main["CheckBoxQuit"].SetChecked(true);
  main["CheckBoxRawLog"].SetChecked(false);
  // A name a shell would take apart.
  const std::string chosen = Path("it's a $HOME;`x` (log).csv");
  dialogs.fileAnswers = {chosen};
  saver.Save();

  ASSERT_GT(saver.LastConverterPid(), 0);
  // Waits for the converter and checks that it exited with status 0 before its argument file is
  // read.
  EXPECT_EQ(WaitProgram(saver.LastConverterPid()), 0);
  // The order is the saved file, then the split options, then "/Q" when CheckBoxQuit is checked.
  EXPECT_EQ(Lines(ReadAll(converter + ".args")),
            (std::vector<std::string>{chosen, "-x", "/cfg dir/my.ini", "-y", "/Q"}));

  // "KMZ/GPX" runs it again on the same file, here without "/Q".
  main["CheckBoxQuit"].SetChecked(false);
  main["ButtonToKML"].UserClick();
  ASSERT_GT(saver.LastConverterPid(), 0);
  EXPECT_EQ(WaitProgram(saver.LastConverterPid()), 0);
  EXPECT_EQ(Lines(ReadAll(converter + ".args")),
            (std::vector<std::string>{chosen, "-x", "/cfg dir/my.ini", "-y"}));

  // A chosen file that is no program.
  WriteText(dir_ / "notes.txt", "text");
  // An existing file that cannot be executed: no process starts, and the status names the file.
  settings.KARTOVEX = Path("notes.txt");
  main["ButtonToKML"].UserClick();
  EXPECT_EQ(saver.LastConverterPid(), -1);
  EXPECT_EQ(Status(), "Can't execute notes.txt");

  // "No external program": the conversion starts nothing.
  main["ButtonNoConverter"].UserClick();
  EXPECT_EQ(settings.KARTOVEX, "");
  main["ButtonToKML"].UserClick();
  EXPECT_EQ(saver.LastConverterPid(), -1);
  EXPECT_EQ(Status().rfind("Converted: ", 0), 0u);
}

// Options split at blanks, and backslashes are kept. Blank-only options add nothing. "" gives an
// empty argument.
TEST(ConverterArguments, OptionsSplitAtBlanks) {
  EXPECT_EQ(ConverterArguments("/d/t.csv", "-x c:\\cfg\\my.ini -y", true),
            (std::vector<std::string>{"/d/t.csv", "-x", "c:\\cfg\\my.ini", "-y", "/Q"}));
  EXPECT_EQ(ConverterArguments("/d/t.csv", "  ", false), (std::vector<std::string>{"/d/t.csv"}));
  EXPECT_EQ(ConverterArguments("/d/t.csv", "\"\" a", false),
            (std::vector<std::string>{"/d/t.csv", "", "a"}));
}

TEST_F(SaverTest, OneOutputStaysChosen) {
  // CSV starts checked and NMEA unchecked; unchecking the only checked output checks the other
  // one.
  main["CheckBoxCSVO"].UserClick();  // CSV off, NMEA was off
  EXPECT_FALSE(main["CheckBoxCSVO"].Checked());
  EXPECT_TRUE(main["CheckBoxNMEAO"].Checked());
  main["CheckBoxNMEAO"].UserClick();  // NMEA off: CSV comes back
  EXPECT_TRUE(main["CheckBoxCSVO"].Checked());
  EXPECT_FALSE(main["CheckBoxNMEAO"].Checked());
}

TEST_F(SaverTest, OptionsFromThePanel) {
  // "9" and "x" are not accepted here: both become 6, and the combo boxes are rewritten to show 6.
  main["ComboBoxCSV"].SetText("9");
  main["ComboBoxNMEA"].SetText("x");
  main["ComboBoxAlt"].SetText("2");
  main["EditGeoid"].SetText(" 36.5 ");
  // This setting out of range gives 4 decimals in the options, while the stored setting keeps its
  // text.
  settings.CsvAltitudeDecimal = "12";
  main["CheckBoxNSEW"].SetChecked(true);
  const ExportOptions o = ReadExportOptions(main, settings);
  EXPECT_EQ(o.LatLonDecimal, 6);
  EXPECT_EQ(main["ComboBoxCSV"].Text(), "6");
  EXPECT_EQ(o.NmeaLatLonDecimal, 6);
  EXPECT_EQ(main["ComboBoxNMEA"].Text(), "6");
  EXPECT_EQ(o.NmeaAltitudeDecimal, 2);
  EXPECT_EQ(o.AltitudeDecimal, 4);
  EXPECT_EQ(settings.CsvAltitudeDecimal, "12");
  // The geoid text is trimmed of blanks.
  EXPECT_EQ(o.FixedGeoid, "36.5");
  EXPECT_TRUE(o.NSEW);
}

}  // namespace
}  // namespace quarnel
