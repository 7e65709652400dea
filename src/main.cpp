// quarnel: the program. Without options it opens the desktop window; `--headless` runs the engine
// without a window: message boxes are printed and answered as an unattended run would, monitor
// lines and status texts go to standard output.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/convert.h"
#include "app/engine.h"
#include "app/geotag_command.h"
#include "export/export_options.h"
#include "platform/paths.h"
#ifdef QUARNEL_WITH_GUI
#include "gui/desktop_app.h"
#include "gui/track_render.h"
#endif
#include "app/settings.h"
#include "device/auto_run.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/locale.h"
#include "platform/poll_event_loop.h"
#include "platform/port_directory.h"
#include "platform/serial_port.h"
#include "platform/signal_pipe.h"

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
    "  --fast            read the log at 921600 (else 460800, 230400) baud: the logger is\n"
    "                    switched for the transfer and always put back (not on Bluetooth)\n"
    "  --convert FILE.bin [--model KEY] [--mask HEX] [--csv] [--nmea] [--gpx] [--out DIR]\n"
    "                    [FILE.ini]  decode a saved log image offline and write the chosen files\n"
    "        [--png OUT.png [--size WxH] [--profiles] [--legend] [--tiles DIR|FILE.mbtiles|URL]\n"
    "         [--tile-attribution TEXT]]  a picture of the track (map, optional profiles)\n"
    "  --geotag PHOTOS... --track FILE... [--camera-tz +09:00|local] [--offset SECONDS]\n"
    "          [--clock-photo PHOTO=HH:MM:SS] [--max-gap SECONDS] [--sidecar] [--overwrite]\n"
    "          [--keep-time] [--dry-run]\n"
    "                    put the track's positions into the photos (JPEG, TIFF, PNG, WebP;\n"
    "                    raw photos get an XMP sidecar); exit status 0 all written, 2 some\n"
    "                    photos got no position, 1 failure\n"
    "  --version         print the version and exit\n"
    "  --help            print this text and exit\n"
    "Exit status of a headless run with /A, /D or /G:\n"
    "  0  everything asked was done\n"
    "  1  a step failed: nothing, or not everything, was saved, erased or updated\n"
    "  2  the log was saved but is incomplete (records are known to be missing; not erased)\n"
    "  3  no logger was found\n"
    "  4  stopped by SIGINT or SIGTERM (what was received is saved as incomplete; not erased)\n";

// The longest a stopped run goes on: the download's end, its save and the close sequence.
constexpr int64_t kSignalCloseMs = 5000;
constexpr int kSignalPollMs = 100;

int RunHeadless(const std::string& portText, int baud, int seconds,
                const std::vector<std::string>& settingsArgs,
                const quarnel::AutoSwitches& switches) {
  using namespace quarnel;
  RealClock clock;
  PollEventLoop loop;
  SignalPipe stopSignals;  // not "signals": a Qt keyword in the window build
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
  // SIGINT and SIGTERM stop the run as a cancel would, and keep what it has: a running download
  // ends with what it received (saved as incomplete when the run saves, its image kept), no
  // step starts any more (above all no erase), and the program closes as soon as nothing runs,
  // after a few seconds at the latest. A second signal closes at once.
  const char* stoppedBy = nullptr;
  loop.AddReadWatch(stopSignals.ReadFd(), [&] {
    for (const ProcessSignal sig : stopSignals.Take()) {
      if (sig != ProcessSignal::kInterrupt && sig != ProcessSignal::kTerminate) continue;
      if (stoppedBy != nullptr) {
        engine.CloseRequest();
        continue;
      }
      stoppedBy = sig == ProcessSignal::kInterrupt ? "SIGINT" : "SIGTERM";
      std::cout << "Stopping: " << stoppedBy << " received." << std::endl;
      engine.StopFromOutside(std::string("Stopped by ") + stoppedBy);
      auto passes = std::make_shared<int64_t>(0);
      loop.AddTimer(kSignalPollMs, [&engine, passes] {
        if (!engine.Busy() || ++*passes * kSignalPollMs >= kSignalCloseMs) engine.CloseRequest();
      });
    }
  });
  // A failed automatic step leaves a window open for the user; without a window the run ends
  // instead once no step is pending or running.
  if (engine.QuitAsked()) {
    loop.AddTimer(500, [&engine] {
      if (engine.AutomaticRunStopped()) engine.CloseRequest();
    });
  }
  engine.Run();
  std::cout.flush();
  if (stoppedBy != nullptr) {
    std::cerr << "quarnel: stopped by " << stoppedBy << " (exit status " << kExitInterrupted << ")"
              << std::endl;
    for (const std::string& line : engine.Problems()) std::cerr << "  " << line << std::endl;
    return kExitInterrupted;
  }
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
#ifdef QUARNEL_WITH_GUI
  quarnel::SetPngRenderer(quarnel::RenderTrackPng);
#endif
  std::vector<std::string_view> args(argv + 1, argv + argc);
  bool headless = false;
  std::string portText;
  int baud = 0;  // not given
  int seconds = 0;
  std::vector<std::string> settingsArgs;
  quarnel::AutoSwitches switches;
  std::string screenshotDir;  // hidden: pictures of the window for the documentation and tests
  const std::vector<std::string> words(args.begin(), args.end());
  std::string exportError;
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
      std::cout << kUsage << quarnel::kExportOptionsHelp;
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
    } else if (a == "--geotag") {
      return quarnel::RunGeotag(
          std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()),
          quarnel::RealClock());
    } else if (const int taken =
                   quarnel::ParseExportOption(words, i, switches.exports, exportError);
               taken != 0) {
      if (taken < 0) {
        std::cerr << "quarnel: " << exportError << "\n";
        return 2;
      }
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
  {
    // Zone and time texts are read now, so that a bad one stops the run before it starts.
    quarnel::ExportOptions check;
    quarnel::RealClock clock;
    if (!quarnel::ApplyExportChoices(switches.exports, check, clock, exportError)) {
      std::cerr << "quarnel: " << exportError << "\n";
      return 2;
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
