// Recorded serial sessions replayed against the whole engine in virtual time. Each session in
// tests/data/replay (NAME.session: the program's lines, the logger's replies, with timing) is
// played by a ReplayPeer while the engine runs the session's switches; what the engine made of
// it (status lines, unattended messages, the run's outcome, the saved CSV) must equal
// NAME.check. A change in the command order or in the handling of a reply shows as a diff.
//
// The sessions here were recorded from the virtual logger through RecordingPort; one from a
// real logger, written in the same plain-text form by any serial sniffer, is added as a file
// with a "# run:" line naming its switches. QUARNEL_REPLAY_UPDATE=1 records the virtual
// logger's sessions again and rewrites their check files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/main_window.h"
#include "lib/in_process_link.h"
#include "platform/dialogs.h"
#include "platform/memory_port.h"
#include "platform/paths.h"
#include "platform/port_directory.h"
#include "platform/serial_session.h"
#include "platform/virtual_event_loop.h"
#include "support/replay_peer.h"
#include "support/stored_log.h"
#include "support/test_engine.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;

const fs::path kSessions = fs::path(QUARNEL_SOURCE_DIR) / "tests/data/replay";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The switches of a session's "# run: /A /Q" line.
AutoSwitches SessionSwitches(const std::string& text) {
  AutoSwitches sw;
  const size_t at = text.find("# run:");
  if (at == std::string::npos) return sw;
  std::istringstream words(text.substr(at + 6, text.find('\n', at) - at - 6));
  for (std::string w; words >> w;) ParseSwitch(w, sw);
  return sw;
}

// The unattended program's engine on an in-memory line, every byte of which passes through a
// RecordingPort. Runs the switches until the program would end.
struct SessionRun {
  explicit SessionRun(const std::string& name) {
    // A folder of each test's own: the tests may run side by side.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = fs::path(TempDir()) / ("quarnel_replay_" + test + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    engine.hooks.SaveSettings = [] {};
    engine.hooks.QuitApplication = [this] { quit = true; };
    engine.settings.values.SaveFolder = (dir / "out").string();
    engine.main["CheckBoxCSVO"].SetChecked(true);
    engine.window.ShowPanel(MainPanel::LogDownload);
    engine.SetTextOutput([this](EngineText kind, const std::string& text) {
      if (kind == EngineText::Status && (said.empty() || said.back() != "status: " + text))
        said.push_back("status: " + text);
      else if (kind == EngineText::Error)
        said.push_back("error: " + text);
      else if (kind == EngineText::Monitor &&
               (text.rfind("[", 0) == 0 || text.rfind("Automatic ", 0) == 0))
        said.push_back("monitor: " + text);
    });
  }
  ~SessionRun() { fs::remove_all(dir); }

  // What the engine made of the session: the check file's text.
  std::string Run(const AutoSwitches& sw) {
    ApplySwitches(sw, engine.state);
    engine.device.run.Begin(sw.scanAndDownload, sw.autoErase, sw.autoAgps, sw.quitWhenDone);
    engine.Start();
    engine.OpenNamedPort("/dev/virtual0", 115200);
    loop.RunUntil([this] { return quit || engine.AutomaticRunStopped(); }, 600'000,
                  [this](bool& done) { engine.Idle(done); });
    std::string out;
    // The run's own folder is named as OUT, so that the text does not depend on where it ran.
    const std::string folder = (dir / "out").string();
    for (std::string line : said) {
      for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder))
        line.replace(at, folder.size(), "OUT");
      out += line + "\n";
    }
    out += "logger status: " + engine.main["LabelLogCount"].Text() + "\n";
    out += "exit status: " + std::to_string(engine.ExitStatus()) + "\n";
    for (const std::string& line : engine.Problems()) out += "problem: " + line + "\n";
    std::vector<fs::path> saved;
    for (const auto& e : fs::directory_iterator(dir / "out")) saved.push_back(e.path());
    std::sort(saved.begin(), saved.end());
    for (const fs::path& file : saved) {
      out += "saved: " + file.filename().string() + " (" + std::to_string(fs::file_size(file)) +
             " bytes)\n";
      if (file.extension() != ".csv") continue;  // the records once, as text
      std::istringstream lines(ReadAll(file));
      for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += "  " + line + "\n";
      }
    }
    return out;
  }

  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  std::vector<SessionEvent> recorded;
  RecordingPort recorder{port, [this] { return loop.NowMs(); },
                         [this](const SessionEvent& e) { recorded.push_back(e); }};
  FixedPortDirectory ports{{{1, "/dev/virtual0", "Virtual logger"}}};
  ScriptedDialogs dialogs;
  test::TestEngine engine{Platform{clock, loop, recorder, ports, dialogs, true, {}, true}};
  fs::path dir;
  bool quit = false;
  std::vector<std::string> said;
};

// The outcome of replaying `sessionText`, with where the program left the session.
std::string Replay(const std::string& name, const std::string& sessionText) {
  std::vector<SessionEvent> events;
  std::string error;
  EXPECT_TRUE(ParseSession(sessionText, events, error)) << name << ": " << error;
  SessionRun run(name);
  test::ReplayPeer peer(run.loop, run.port, events);
  std::string out = run.Run(SessionSwitches(sessionText));
  for (const std::string& d : peer.Differences()) out += "replay: " + d + "\n";
  return out;
}

// The sessions recorded from the virtual logger: name, switches, the logger.
struct Seed {
  const char* name;
  const char* run;
  sim::LoggerOptions logger;
};

std::vector<Seed> Seeds() {
  return {
      {"download", "/A /Q", test::StoredLog(40)},
      {"erase", "/D /Q", test::StoredLog(40)},
  };
}

// Records `seed` from the virtual logger: the session's text and what the engine made of it.
std::pair<std::string, std::string> Record(const Seed& seed) {
  SessionRun run(std::string(seed.name) + "_recording");
  sim::InProcessLogger logger(run.loop, run.port, seed.logger);
  std::string out = run.Run(SessionSwitches(std::string("# run: ") + seed.run + "\n"));
  std::string session =
      std::string("# Recorded from the virtual logger.\n# run: ") + seed.run + "\n";
  for (const SessionEvent& e : run.recorded) session += FormatSessionEvent(e) + "\n";
  return {session, out};
}

TEST(Replay, RecordingTheVirtualLoggerAndReplayingItGiveTheSameResult) {
  const bool update = std::getenv("QUARNEL_REPLAY_UPDATE") != nullptr;
  for (const Seed& seed : Seeds()) {
    SCOPED_TRACE(seed.name);
    const auto [session, live] = Record(seed);
    EXPECT_EQ(Replay(seed.name, session), live);
    if (update) {
      std::ofstream(kSessions / (std::string(seed.name) + ".session"), std::ios::binary) << session;
      std::ofstream(kSessions / (std::string(seed.name) + ".check"), std::ios::binary) << live;
    }
  }
}

TEST(Replay, EachStoredSessionGivesItsCheckedResult) {
  int sessions = 0;
  for (const auto& entry : fs::directory_iterator(kSessions)) {
    if (entry.path().extension() != ".session") continue;
    ++sessions;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    fs::path check = entry.path();
    check.replace_extension(".check");
    ASSERT_TRUE(fs::exists(check));
    EXPECT_EQ(Replay(name, ReadAll(entry.path())), ReadAll(check));
  }
  EXPECT_GT(sessions, 0);
}

// Two of the program's commands swapped in the recording: the replay says where the program
// left the session, and the result differs from the check file.
TEST(Replay, AChangedCommandOrderShowsAsADifference) {
  const std::string text = ReadAll(kSessions / "download.session");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const auto sent = [&](size_t i) { return lines[i].find(" > ") != std::string::npos; };
  std::vector<size_t> commands;
  for (size_t i = 0; i < lines.size(); ++i)
    if (sent(i)) commands.push_back(i);
  ASSERT_GE(commands.size(), 2u);
  // The first pair of different commands, each keeping its own time.
  size_t a = 0;
  while (a + 1 < commands.size() &&
         lines[commands[a]].substr(lines[commands[a]].find(' ')) ==
             lines[commands[a + 1]].substr(lines[commands[a + 1]].find(' ')))
    ++a;
  ASSERT_LT(a + 1, commands.size());
  std::string& first = lines[commands[a]];
  std::string& second = lines[commands[a + 1]];
  const std::string firstTime = first.substr(0, first.find(' '));
  const std::string secondTime = second.substr(0, second.find(' '));
  std::swap(first, second);
  first = firstTime + first.substr(first.find(' '));
  second = secondTime + second.substr(second.find(' '));
  std::string swapped;
  for (const std::string& line : lines) swapped += line + "\n";

  const std::string out = Replay("download_swapped", swapped);
  EXPECT_NE(out.find("replay: program did"), std::string::npos) << out;
  EXPECT_NE(out, ReadAll(kSessions / "download.check"));
}

// The session text keeps every byte and refuses lines that are not events.
TEST(Replay, SessionTextRoundTripsAndRefusesMalformedLines) {
  const std::vector<SessionEvent> events = {
      {0, SessionEvent::Kind::Port, "open 115200"},
      {12, SessionEvent::Kind::Sent, "$PMTK182,2,8*33"},
      {40, SessionEvent::Kind::Received, std::string("a\\b\x01\xff", 5)},
      {41, SessionEvent::Kind::Received, ""},
  };
  std::string text = "# a comment\n";
  for (const SessionEvent& e : events) text += FormatSessionEvent(e) + "\r\n";
  std::vector<SessionEvent> back;
  std::string error;
  ASSERT_TRUE(ParseSession(text, back, error)) << error;
  ASSERT_EQ(back.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(back[i].ms, events[i].ms);
    EXPECT_EQ(back[i].kind, events[i].kind);
    EXPECT_EQ(back[i].text, events[i].text);
  }
  for (const char* bad : {"12 ? x", "x1 > y", "> y", "12 >y"}) {
    EXPECT_FALSE(ParseSession(std::string("0 * open 9600\n") + bad + "\n", back, error)) << bad;
    EXPECT_EQ(error.rfind("line 2:", 0), 0u) << error;
  }
}

}  // namespace
}  // namespace quarnel
