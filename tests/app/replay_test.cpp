// Recorded serial sessions replayed against the whole engine in virtual time. Each session in
// tests/data/replay (NAME.session: the program's lines, the logger's replies, with timing) is
// played by a ReplayPeer while the engine runs the session's switches; what the engine made of
// it (status lines, unattended messages, the run's outcome, the saved CSV) must equal
// NAME.check. A change in the command order or in the handling of a reply shows as a diff.
//
// The sessions here were recorded from the virtual logger through RecordingPort; one from a
// real logger, written in the same plain-text form by any serial sniffer, is added as a file
// with a "# run:" line naming its switches. Two more header lines set up what a session needs:
// "# epo: N" an EPO file of N 6-hour segments from the present as the AGPS source, and
// "# log-set: S" no automatic run but, once the logger's status is in, the log-setting panel
// shown, its time interval set to S seconds and SET pressed. QUARNEL_REPLAY_UPDATE=1 records
// the virtual logger's sessions again and rewrites their check files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agps/epo_samples.h"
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

// The text of a session's header line "# NAME: text"; empty when there is none.
std::string Header(const std::string& text, const std::string& name) {
  const std::string tag = "# " + name + ":";
  const size_t at = text.find(tag);
  if (at == std::string::npos) return "";
  return text.substr(at + tag.size(), text.find('\n', at) - at - tag.size());
}

// The switches of a session's "# run: /A /Q" line.
AutoSwitches SessionSwitches(const std::string& text) {
  AutoSwitches sw;
  std::istringstream words(Header(text, "run"));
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

  // What the engine made of the session (its header lines say what to run): the check file's
  // text.
  std::string Run(const std::string& sessionText) {
    const AutoSwitches sw = SessionSwitches(sessionText);
    const std::string logSet = Header(sessionText, "log-set");
    if (!logSet.empty()) {
      loop.ScheduleIn(5000, [this, logSet] {
        engine.main["ButtonLogSet"].UserClick();
        engine.main["EditByTime"].SetText(logSet.substr(logSet.find_first_not_of(' ')));
        engine.main["Button_LogSet"].UserClick();
        loop.ScheduleIn(2000, [this] { finished = true; });
      });
    }
    ApplySwitches(sw, engine.state);
    engine.device.run.Begin(sw.scanAndDownload, sw.autoErase, sw.autoAgps, sw.quitWhenDone);
    engine.Start();
    if (const std::string epo = Header(sessionText, "epo"); !epo.empty()) {
      // Segments from the 6-hour window of the present on, in GPS hours.
      const auto now = static_cast<uint32_t>((clock.NowUtc() - 29226.0) * 24);
      const fs::path file = dir / "MTK7d.EPO";
      std::ofstream(file, std::ios::binary) << test::MakeEpo(now - now % 6, std::stoi(epo));
      engine.main["RadioButtonFile"].SetChecked(true);  // its panel is not shown: no user click
      engine.main["LabeledEditAGPSSouce"].SetText(file.string());
    }
    engine.OpenNamedPort("/dev/virtual0", 115200);
    loop.RunUntil(
        [&] { return quit || (logSet.empty() ? engine.AutomaticRunStopped() : finished); }, 600'000,
        [this](bool& done) { engine.Idle(done); });
    std::string out;
    // The run's own folder is named as OUT, so that the text does not depend on where it ran.
    const std::string folder = (dir / "out").string();
    for (std::string line : said) {
      for (size_t at = line.find(folder); at != std::string::npos; at = line.find(folder))
        line.replace(at, folder.size(), "OUT");
      out += line + "\n";
    }
    for (const ScriptedDialogs::Shown& m : dialogs.messages) out += "message: " + m.text + "\n";
    out += "logger status: " + engine.main["LabelLogCount"].Text() + "\n";
    if (const std::string agps = engine.main["LabelAGPSStatus"].Text(); !agps.empty())
      out += "AGPS status: " + agps + "\n";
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
  bool finished = false;  // a "# log-set:" session: SET done and its replies in
  std::vector<std::string> said;
};

// The outcome of replaying `sessionText`, with where the program left the session.
std::string Replay(const std::string& name, const std::string& sessionText) {
  std::vector<SessionEvent> events;
  std::string error;
  EXPECT_TRUE(ParseSession(sessionText, events, error)) << name << ": " << error;
  SessionRun run(name);
  test::ReplayPeer peer(run.loop, run.port, events);
  std::string out = run.Run(sessionText);
  for (const std::string& d : peer.Differences()) out += "replay: " + d + "\n";
  return out;
}

// The sessions recorded from the virtual logger: name, header lines, the logger.
struct Seed {
  const char* name;
  const char* header;
  sim::LoggerOptions logger;
};

// A download over a bad line: damaged and lost data lines (each good when asked again) and
// noise bytes before sentences.
sim::LoggerOptions NoisyLine() {
  sim::LoggerOptions o = test::StoredLog(40);
  o.checksumErrorRate = 0.2;
  o.dropLineRate = 0.1;
  o.faultsOnce = true;
  o.garbageBetweenSentences = 0.5;
  o.seed = 7;
  return o;
}

// A binary-mode logger holding two tracks.
sim::LoggerOptions BinaryModeLogger() {
  sim::LoggerOptions o = test::StoredLog(0, 7);
  o.tracks = {30, 20};
  return o;
}

std::vector<Seed> Seeds() {
  return {
      {"download", "# run: /A /Q\n", test::StoredLog(40)},
      {"erase", "# run: /D /Q\n", test::StoredLog(40)},
      {"noisy_download", "# run: /A /Q\n", NoisyLine()},
      {"log_set", "# log-set: 1\n", test::StoredLog(40)},
      {"agps", "# run: /G /Q\n# epo: 4\n", test::StoredLog(0)},
      {"binary_download", "# run: /A /Q\n", BinaryModeLogger()},
  };
}

// Records `seed` from the virtual logger: the session's text and what the engine made of it.
std::pair<std::string, std::string> Record(const Seed& seed) {
  SessionRun run(std::string(seed.name) + "_recording");
  sim::InProcessLogger logger(run.loop, run.port, seed.logger);
  std::string out = run.Run(seed.header);
  std::string session = std::string("# Recorded from the virtual logger.\n") + seed.header;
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

// Two of the program's commands swapped in a recording: the replay says where the program left
// the session, and the result differs from the check file. For every stored session, in its
// start sequence, in its middle (the part that is its own: the blocks, the EPO packets) and at
// its end (the settings read back after SET, the return to NMEA output).
TEST(Replay, AChangedCommandOrderShowsAsADifference) {
  for (const auto& entry : fs::directory_iterator(kSessions)) {
    if (entry.path().extension() != ".session") continue;
    const std::string name = entry.path().stem().string();
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(entry.path()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<size_t> commands;
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].find(" > ") != std::string::npos) commands.push_back(i);
    const auto text = [&](size_t k) {
      return lines[commands[k]].substr(lines[commands[k]].find(' '));
    };
    fs::path check = entry.path();
    check.replace_extension(".check");
    ASSERT_GE(commands.size(), 2u) << name;
    for (const size_t from : {size_t{0}, commands.size() / 2, commands.size() - 2}) {
      SCOPED_TRACE(name + ", commands from " + std::to_string(from));
      // The next pair of different commands, each keeping its own time.
      size_t a = from;
      while (a + 1 < commands.size() && text(a) == text(a + 1)) ++a;
      ASSERT_LT(a + 1, commands.size());
      std::vector<std::string> swapped = lines;
      std::string& first = swapped[commands[a]];
      std::string& second = swapped[commands[a + 1]];
      const std::string firstTime = first.substr(0, first.find(' '));
      const std::string secondTime = second.substr(0, second.find(' '));
      std::swap(first, second);
      first = firstTime + first.substr(first.find(' '));
      second = secondTime + second.substr(second.find(' '));
      std::string session;
      for (const std::string& line : swapped) session += line + "\n";

      const std::string out = Replay(name + "_swapped", session);
      EXPECT_NE(out.find("replay: program did"), std::string::npos) << out;
      EXPECT_NE(out, ReadAll(check));
    }
  }
}

// What the program received is kept as it came: text lines ending in CR LF as lines, anything
// else (a binary packet, noise before a sentence, a line without its CR) as the bytes, whatever
// pieces the port hands them over in.
TEST(Replay, RecorderKeepsReceivedBytesThatAreNotTextLines) {
  struct Quiet : PortPeer {
    void OnHostBytes(std::string_view) override {}
  } quiet;
  const std::string binary("\x04\x24\x0c\x00\x0a\xff\x0d\x0a", 8);
  const std::string noisy("\x93#$GPGGA,1*00\r\n", 15);
  const std::string stream = "$PMTK001,604,3*32\r\n" + binary + noisy + "bare\n" + "$PMT";
  for (size_t piece : {size_t{1}, size_t{5}, stream.size()}) {
    SCOPED_TRACE(piece);
    VirtualClock clock;
    VirtualEventLoop loop{clock};
    MemoryPort port{loop};
    port.SetPeer(&quiet);
    std::vector<SessionEvent> events;
    RecordingPort recorder{port, [] { return int64_t{0}; },
                           [&](const SessionEvent& e) { events.push_back(e); }};
    std::string error;
    ASSERT_TRUE(recorder.Open("/dev/virtual0", 115200, error)) << error;
    for (size_t at = 0; at < stream.size(); at += piece) {
      port.PeerSend(stream.substr(at, piece));
      loop.RunFor(10, [](bool& done) { done = true; });
      recorder.Read(4096);
    }
    // The port's open, then the events: played back (a line with its CR LF, bytes as they are)
    // they are the stream up to the unfinished "$PMT", however it was cut.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[1].kind, SessionEvent::Kind::Received);
    EXPECT_EQ(events[1].text, "$PMTK001,604,3*32");
    EXPECT_EQ(events[2].kind, SessionEvent::Kind::Bytes);
    std::string played;
    for (size_t k = 1; k < events.size(); ++k)
      played +=
          events[k].kind == SessionEvent::Kind::Received ? events[k].text + "\r\n" : events[k].text;
    EXPECT_EQ(played, stream.substr(0, stream.size() - 4));
  }
}

// The session text keeps every byte and refuses lines that are not events.
TEST(Replay, SessionTextRoundTripsAndRefusesMalformedLines) {
  const std::vector<SessionEvent> events = {
      {0, SessionEvent::Kind::Port, "open 115200"},
      {12, SessionEvent::Kind::Sent, "$PMTK182,2,8*33"},
      {40, SessionEvent::Kind::Received, std::string("a\\b\x01\xff", 5)},
      {40, SessionEvent::Kind::Bytes, std::string("\x04\x24\n\r\x00", 5)},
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
