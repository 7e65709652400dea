// quarnel: the program. Without options it opens the desktop window; `--headless` runs the engine
// without a window: message boxes are printed and answered as an unattended run would, monitor
// lines and status texts go to standard output.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/convert.h"
#include "app/engine.h"
#include "platform/paths.h"
#ifdef QUARNEL_WITH_GUI
#include "gui/desktop_app.h"
#endif
#include "app/settings.h"
#include "device/auto_run.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/locale.h"
#include "platform/poll_event_loop.h"
#include "platform/port_directory.h"
#include "platform/serial_port.h"

namespace {

constexpr const char* kUsage =
    "Usage: quarnel [--headless] [options]\n"
    "  --headless        run without a window (unattended runs, scripts)\n"
    "  --port PORT       open PORT (a device path such as /dev/ttyUSB0 or\n"
    "                    /dev/serial/by-id/..., or COMn) at start\n"
    "  --baud N          the baud rate to open PORT and to start detection with\n"
    "                    (default: the saved one, 115200 at first)\n"
    "  --seconds N       close after N seconds (default: run until interrupted)\n"
    "  FILE.ini          use this settings file\n"
    "  /A, --download    connect (scanning if needed), download the log and save it\n"
    "  /D, --erase       connect and erase the log memory\n"
    "  /G, --agps        connect and update the AGPS data\n"
    "  /Q, --quit        quit when the automatic steps are done (with /A, /D or /G)\n"
    "  --full            read the whole log again instead of only what is new since the\n"
    "                    last download (see Incremental downloads in the README)\n"
    "  --convert FILE.bin [--model KEY] [--mask HEX] [--csv] [--nmea] [--gpx] [--out DIR]\n"
    "                    [FILE.ini]  decode a saved log image offline and write the chosen files\n"
    "  --version         print the version and exit\n"
    "  --help            print this text and exit\n"
    "Exit status of a headless run with /A, /D or /G:\n"
    "  0  everything asked was done\n"
    "  1  a step failed: nothing, or not everything, was saved, erased or updated\n"
    "  2  the log was saved but is incomplete (records are known to be missing; not erased)\n"
    "  3  no logger was found\n";

int RunHeadless(const std::string& portText, int baud, int seconds,
                const std::vector<std::string>& settingsArgs,
                const quarnel::AutoSwitches& switches) {
  using namespace quarnel;
  RealClock clock;
  PollEventLoop loop;
  auto port = MakePosixSerialPort(loop);
  LinuxPortDirectory ports;
  // Messages are answered by the engine's rule for a run nobody watches; only what comes
  // before that rule holds (a settings file that cannot be read) reaches these dialogs.
  HeadlessDialogs dialogs([](const std::string& line) { std::cout << line << std::endl; });
  Engine engine(
      Platform{clock, loop, *port, ports, dialogs, DetectLanguageEnglish(), UserCacheDir(), true});
  // Monitor lines and status texts go to standard output, each as soon as it is there (a run
  // stopped from outside keeps what it printed).
  engine.SetTextOutput([](EngineText kind, const std::string& text) {
    static constexpr const char* kPrefix[] = {"", "Status: ", "Error: ", "AGPS: "};
    std::cout << kPrefix[static_cast<int>(kind)] << text << std::endl;
  });
  engine.Activate(settingsArgs, switches);
  engine.PrepareUnattended(portText, baud);
  engine.Start();

  if (!portText.empty()) {
    if (!engine.OpenNamedPort(portText, baud)) {
      const std::string& why = engine.LastOpenError();
      std::cout << "RS-232C Open error!!" << (why.empty() ? "" : " " + why) << std::endl;
      return kExitFailed;
    }
    std::cout << "Opened " << engine.PortText() << " at " << engine.BaudText() << " baud"
              << std::endl;
  }
  if (seconds > 0) loop.AddTimer(seconds * 1000, [&engine] { engine.CloseRequest(); });
  // A failed automatic step leaves a window open for the user; without a window the run ends
  // instead once no step is pending or running.
  if (engine.QuitAsked()) {
    loop.AddTimer(500, [&engine] {
      if (engine.AutomaticRunStopped()) engine.CloseRequest();
    });
  }
  engine.Run();
  std::cout.flush();
  if (!switches.Any()) return kExitDone;
  const int status = engine.ExitStatus();
  if (status != kExitDone) {
    std::cerr << "quarnel: the automatic run "
              << (status == kExitIncomplete ? "is incomplete" : "failed") << " (exit status "
              << status << "):" << std::endl;
    for (const std::string& line : engine.Problems()) std::cerr << "  " << line << std::endl;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool headless = false;
  std::string portText;
  int baud = 0;  // not given
  int seconds = 0;
  std::vector<std::string> settingsArgs;
  quarnel::AutoSwitches switches;
  std::string screenshotDir;  // hidden: pictures of the window for the documentation and tests
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&](const char* name) -> std::string {
      if (i + 1 >= args.size()) {
        std::cerr << "quarnel: " << name << " needs a value\n";
        std::exit(2);
      }
      return std::string(args[++i]);
    };
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (a == "--version") {
      std::cout << quarnel::CurrentVersionTag() << '\n';
      return 0;
    } else if (a == "--headless") {
      headless = true;
    } else if (a == "--port") {
      portText = value("--port");
    } else if (a == "--baud") {
      baud = std::atoi(value("--baud").c_str());
    } else if (a == "--seconds") {
      seconds = std::atoi(value("--seconds").c_str());
    } else if (a == "--screenshot") {
      screenshotDir = value("--screenshot");
    } else if (a == "--convert") {
      return quarnel::RunConvert(
          std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()));
    } else if (quarnel::ParseSwitch(a, switches)) {
      // recorded
    } else if (a.size() > 4 && a.substr(a.size() - 4) == ".ini") {
      settingsArgs.emplace_back(a);
    } else if (a.starts_with("--")) {
      std::cerr << "quarnel: unknown option " << a << "\n" << kUsage;
      return 2;
    } else {
      // Like the window's own parameters ("/x", "/ab"): anything else is ignored.
      std::cerr << "quarnel: ignoring the parameter " << a << std::endl;
    }
  }
  if (!headless) {
#ifdef QUARNEL_WITH_GUI
    quarnel::DesktopOptions options;
    options.portText = portText;
    options.baud = baud;
    options.seconds = seconds;
    options.settingsArgs = settingsArgs;
    options.screenshotDir = screenshotDir;
    options.switches = switches;
    return quarnel::RunDesktop(argc, argv, options);
#else
    std::cerr << "quarnel: built without the desktop window; use --headless.\n" << kUsage;
    return 2;
#endif
  }
  return RunHeadless(portText, baud, seconds, settingsArgs, switches);
}
