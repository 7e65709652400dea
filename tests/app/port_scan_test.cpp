#include "app/port_scan.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/engine.h"
#include "app/gps_models.h"
#include "app/identification.h"
#include "common/form_main.h"
#include "device/device.h"
#include "device/device_link.h"
#include "device/sentence_codec.h"
#include "lib/virtual_logger.h"
#include "platform/clock.h"
#include "platform/memory_port.h"
#include "platform/poll_event_loop.h"
#include "platform/virtual_event_loop.h"
#include "support/test_engine.h"

namespace quarnel {
namespace {

// ---------------------------------------------------------------------------------------------
// Listing texts and the probe wait

TEST(PortListing, OneEntryPerNumberInOrderWithNamesAndPresence) {
  class Directory : public FixedPortDirectory {
   public:
    using FixedPortDirectory::FixedPortDirectory;
    bool Present(const PortEntry& e) override { return e.device != "/dev/ttyUSB7"; }
  } dir({{12, "/dev/ttyS0", ""},
         {1, "/dev/ttyUSB0", "Prolific USB-Serial Controller",
          "/dev/serial/by-id/usb-Prolific_USB-Serial_Controller-if00-port0"},
         {12, "/dev/ttyS1", "second entry of the same number"},
         {100, "/dev/ttyUSB9", ""},
         {3, "/dev/rfcomm0", "Bluetooth"},
         {4, "/dev/ttyUSB7", "unplugged"}});
  const PortListingResult r = PortListing(dir);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.entries, (std::vector<std::string>{
                           "/dev/serial/by-id/usb-Prolific_USB-Serial_Controller-if00-port0  "
                           "Prolific USB-Serial Controller (/dev/ttyUSB0)",
                           "/dev/rfcomm0  Bluetooth",
                           "/dev/ttyS0",
                       }));
  // Each entry names its port by the entry's name.
  for (const std::string& e : r.entries) EXPECT_EQ(dir.StableName(e), PortName(e)) << e;
}

TEST(PortListing, BluetoothPortsArePresentWithoutBeingOpened) {
  LinuxPortDirectory dir("/nonexistent-dev", "/nonexistent-sys");
  EXPECT_TRUE(dir.Present({1, "/nonexistent-dev/rfcomm0", "Bluetooth"}));
  EXPECT_FALSE(dir.Present({2, "/nonexistent-dev/ttyUSB0", ""}));
  EXPECT_TRUE(DevicePresent("/dev/null"));
}

TEST(ProbeWaitSteps, RoundsToStepsAndReplacesCountsOutOfRange) {
  struct Case {
    const char* text;
    int steps;
    const char* stored;
  };
  const Case cases[] = {
      {"2.0", 40, "2.0"},    {"0.1", 2, "0.1"},   {"3", 60, "3"},      {"0.125", 2, "0.125"},
      {"0.375", 8, "0.375"}, {"0.05", 60, "3.0"}, {"3.05", 60, "3.0"}, {"abc", 60, "3.0"},
      {"", 60, "3.0"},       {"2,0", 60, "3.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string setting = c.text;
    EXPECT_EQ(ProbeWaitSteps(setting), c.steps);
    EXPECT_EQ(setting, c.stored);
  }
}

// ---------------------------------------------------------------------------------------------
// The engine on several in-memory ports with virtual loggers, under the virtual clock

constexpr const char* kCom1 = "/dev/ttyS0";
constexpr const char* kCom5 = "/dev/ttyUSB0";

// A virtual logger behind one device of the memory port. It hears and is heard only while its
// device is the one open; every open of its device is logged with the baud rate.
class LoggerOnDevice final : public sim::SimLink, public PortPeer {
 public:
  LoggerOnDevice(VirtualEventLoop& loop, MemoryPort& port, std::string device,
                 const sim::LoggerOptions& options, std::vector<std::string>* opens)
      : loop_(loop),
        port_(port),
        device_(std::move(device)),
        opens_(opens),
        logger_(*this, options) {
    port_.SetPeerFor(device_, this, options.baud);
    logger_.Start();
  }
  ~LoggerOnDevice() override { port_.SetPeerFor(device_, nullptr); }

  int64_t NowMs() override { return loop_.NowMs(); }
  void Schedule(int64_t delayMs, std::function<void()> fn) override {
    loop_.ScheduleIn(delayMs, std::move(fn));
  }
  void Send(std::string_view bytes) override {
    if (port_.IsOpen() && port_.Device() == device_) port_.PeerSend(bytes);
  }
  void SetBaud(int baud) override { port_.SetPeerFor(device_, this, baud); }
  void HangUp() override {}
  void OnHostBytes(std::string_view bytes) override { logger_.OnBytes(bytes); }
  void OnHostOpen(bool open) override {
    if (open && opens_) opens_->push_back(device_ + "@" + std::to_string(port_.Baud()));
  }

 private:
  VirtualEventLoop& loop_;
  MemoryPort& port_;
  std::string device_;
  std::vector<std::string>* opens_;
  sim::VirtualLogger logger_;
};

// A port with nothing connected.
class SilentDevice final : public PortPeer {
 public:
  SilentDevice(MemoryPort& port, std::string device, std::vector<std::string>* opens)
      : port_(port), device_(std::move(device)), opens_(opens) {
    port_.SetPeerFor(device_, this);
  }
  void OnHostBytes(std::string_view) override {}
  void OnHostOpen(bool open) override {
    if (open) opens_->push_back(device_ + "@" + std::to_string(port_.Baud()));
  }

 private:
  MemoryPort& port_;
  std::string device_;
  std::vector<std::string>* opens_;
};

// A GPS receiver that is not a logger: a position sentence once a second, no answer to commands.
class NmeaOnlyDevice final : public PortPeer {
 public:
  NmeaOnlyDevice(VirtualEventLoop& loop, MemoryPort& port, std::string device, int baud)
      : loop_(loop), port_(port), device_(std::move(device)) {
    port_.SetPeerFor(device_, this, baud);
    Sentence(alive_);
  }
  ~NmeaOnlyDevice() override {
    *alive_ = false;
    port_.SetPeerFor(device_, nullptr);
  }
  void OnHostBytes(std::string_view) override {}

 private:
  void Sentence(const std::shared_ptr<bool>& alive) {
    if (!*alive) return;
    if (port_.IsOpen() && port_.Device() == device_) {
      port_.PeerSend(
          FrameSentence("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
    }
    loop_.ScheduleIn(1000, [this, alive] { Sentence(alive); });
  }

  VirtualEventLoop& loop_;
  MemoryPort& port_;
  std::string device_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

sim::LoggerOptions AtBaud(int baud) {
  sim::LoggerOptions o;
  o.baud = baud;
  return o;
}

struct ScanRig {
  explicit ScanRig(std::vector<PortEntry> entries = {{1, kCom1, ""}, {5, kCom5, "GPS logger"}})
      : ports(std::move(entries)) {
    clock.SetTickCount(1000);
    main.SetVisible(true);
    FillMainFormItems(main);
    std::vector<std::string> bauds;
    for (int b : kBaudTable) bauds.push_back(std::to_string(b));
    main["ComboBoxBaud"].SetItems(bauds);
    main["ComboBoxBaud2"].SetItems(bauds);
    main["ComboBoxBaud"].SetText("115200");
    main["ComboBoxPort"].SetText("COM1");
    main.SetObserver([this](Control* c, Property p, int) {
      if (c != nullptr && p == Property::LineAdded && c->Name() == "Memo1")
        monitor.push_back(c->Lines().back());
    });
    InstallIdentification(svc, identification);
    InstallPortScan(svc, scan);
    // The flash identifier query of the logger status chain, so that the flash size is known.
    scan.steps.QueryLogSettings = [this] { device.channel.SendWithAck("$PMTK182,2,9,9F"); };
    // Scans record the devices and rates they open; the scan window is answered as a user
    // would: the automatic close of a found logger, otherwise the Close button.
    Form& w = scan.ScanWindow();
    auto activate = w.OnShow;
    w.OnShow = [this, activate] {
      const auto before = static_cast<std::ptrdiff_t>(opens.size());
      activate();
      scanOpens.assign(opens.begin() + before, opens.end());
    };
    dialogs.onShowWindow = [this](Form& form, bool) {
      scanLines.assign(form["MemoS"].Lines().begin(), form["MemoS"].Lines().end());
      windowOpenAfterScan = form.Visible();
      closeRequested = state.ScanDialogCloseRequest;
      if (!form.Visible()) return;
      if (state.ScanDialogCloseRequest) {
        state.ScanDialogCloseRequest = false;
        scan.CloseScanDialog();
      } else {
        form["ButtonOK"].UserClick();
      }
    };
  }
  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  FixedPortDirectory ports;
  ScriptedDialogs dialogs;
  Screen screen;
  Form main{"FormMain", "Quarnel", kMainFormBounds, MainFormTable()};
  MainState state;
  EngineHooks hooks;
  Services svc{state, main, screen, clock, loop, port, ports, dialogs, hooks};
  Device device{svc};
  GpsModelCatalogue models;
  Identification identification{svc, models};
  Settings settings;
  PortScan scan{svc, settings, identification};

  std::vector<std::string> opens;      // device@baud of every open
  std::vector<std::string> scanOpens;  // ... of the last scan
  std::vector<std::string> scanLines;  // the scan window's lines when the scan ended
  std::vector<std::string> monitor;    // every line added to Memo1
  bool windowOpenAfterScan = false;
  bool closeRequested = false;
};

std::string At(const char* device, int baud) {
  return std::string(device) + "@" + std::to_string(baud);
}

// No logger anywhere: the unattended run fails and neither erases nor quits; the flags that
// would erase or quit later are cleared (an /A /D /Q run must not wait for an erase forever).
TEST(PortScanVirtual, AFailedUnattendedRunNeitherErasesNorQuits) {
  ScanRig rig;
  SilentDevice com1(rig.port, kCom1, &rig.opens);
  rig.state.ScanAndDownload = true;
  rig.state.AutoErase = true;
  rig.state.QuitWhenDone = true;

  rig.scan.ScanThenDownload();

  EXPECT_FALSE(rig.state.LoggerDetected);
  EXPECT_FALSE(rig.state.DownloadRequest);
  EXPECT_FALSE(rig.state.ScanAndDownload);
  EXPECT_FALSE(rig.state.AutoErase);
  EXPECT_FALSE(rig.state.QuitWhenDone);
}

// COM1 has nothing connected, COM5 a logger at 9600 baud; the box says 115200 and so does
// MaxBaud. The unattended scan-and-download fails on COM1, scans, finds the logger at 9600 and
// connects to it.
TEST(PortScanVirtual, ScanFindsTheLoggerBelowTheStartingRateAndConnects) {
  ScanRig rig;
  SilentDevice com1(rig.port, kCom1, &rig.opens);
  LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(9600), &rig.opens);
  rig.state.ScanAndDownload = true;

  rig.scan.ScanThenDownload();

  EXPECT_EQ(rig.scanOpens,
            (std::vector<std::string>{At(kCom1, 115200), At(kCom5, 115200), At(kCom1, 921600),
                                      At(kCom5, 921600), At(kCom5, 460800), At(kCom5, 230400),
                                      At(kCom5, 57600), At(kCom5, 38400), At(kCom5, 19200),
                                      At(kCom5, 9600)}));
  ASSERT_GE(rig.scanLines.size(), 7u);
  EXPECT_EQ(rig.scanLines[0], "Scanning : 9600 baud.    ");
  EXPECT_EQ(rig.scanLines[1], "   /dev/ttyS0 ... No signal");
  EXPECT_EQ(rig.scanLines[2],
            "   /dev/ttyUSB0 ... Found GPS receiver 9600 baud (NMEA) MTK Logger.");
  EXPECT_EQ(rig.scanLines.back(), "Scan completed.");
  EXPECT_TRUE(rig.closeRequested);
  EXPECT_EQ(rig.scan.LoggerPort(), kCom5);

  // Connected: the logger's port at its rate, identified, controls for an open port.
  EXPECT_TRUE(rig.port.IsOpen());
  EXPECT_EQ(rig.port.Device(), kCom5);
  EXPECT_EQ(rig.port.Baud(), 9600);
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), kCom5);
  EXPECT_EQ(rig.main["ComboBoxBaud2"].Text(), "9600");
  EXPECT_TRUE(rig.state.LoggerDetected);
  EXPECT_TRUE(rig.state.DeviceIdentified);
  EXPECT_FALSE(rig.main["LabelGpsType"].Text().empty());
  EXPECT_EQ(rig.state.FlashBytes, 16 * 1024 * 1024);
  EXPECT_TRUE(rig.main["ButtonCloseRs"].Enabled());
  EXPECT_FALSE(rig.main["ButtonOpenRs"].Enabled());
  EXPECT_FALSE(rig.main["ButtonRsScan"].Enabled());
  EXPECT_TRUE(rig.state.DownloadRequest);
  EXPECT_FALSE(rig.state.OperationBusy);
  EXPECT_FALSE(rig.state.CommandBusy);
  EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.messages.front().text;
  const auto& memo = rig.main["Memo1"].Lines();
  EXPECT_NE(std::find(memo.begin(), memo.end(), "Found GPS receiver 9600 baud (NMEA) MTK Logger."),
            memo.end());
}

// A plain GPS receiver on the first port, the logger on the second. A download needs the logger:
// the scan goes past the receiver, and says which port held what. The Scan button takes the
// first receiver, as it always has.
TEST(PortScanVirtual, ADownloadScanGoesPastAReceiverThatIsNoLogger) {
  ScanRig rig;
  NmeaOnlyDevice gps(rig.loop, rig.port, kCom1, 115200);
  LoggerOnDevice logger(rig.loop, rig.port, kCom5, AtBaud(115200), &rig.opens);
  rig.state.ScanAndDownload = true;

  rig.scan.ScanThenDownload();

  EXPECT_EQ(rig.scanLines[1], "   /dev/ttyS0 ... Found GPS receiver 115200 baud (NMEA)");
  EXPECT_EQ(rig.scanLines[2],
            "   /dev/ttyUSB0 ... Found GPS receiver 115200 baud (NMEA) MTK Logger.");
  EXPECT_EQ(rig.port.Device(), kCom5);
  EXPECT_TRUE(rig.state.LoggerDetected);
  EXPECT_TRUE(rig.state.DownloadRequest);
  // No scan window to read unattended: the monitor has the ports' results.
  const auto& memo = rig.monitor;
  EXPECT_NE(
      std::find(memo.begin(), memo.end(), "/dev/ttyS0 ... Found GPS receiver 115200 baud (NMEA)"),
      memo.end());

  rig.state.ScanAndDownload = false;
  rig.main["ButtonCloseRs"].UserClick();
  rig.main["ComboBoxPort"].SetText(kCom1);
  rig.scan.ButtonRsScanClick();
  EXPECT_EQ(rig.scanLines[1], "   /dev/ttyS0 ... Found GPS receiver 115200 baud (NMEA)");
  EXPECT_EQ(rig.scanLines[2], "");  // not probed
  EXPECT_EQ(rig.scan.LoggerPort(), "");
}

// A MaxBaud the link would refuse stands for the nearest rate of the table: no error box per
// port, the ports are not dropped, and the log says so once.
TEST(PortScanVirtual, MaxBaudOutsideTheTableIsTheNearestRate) {
  ScanRig rig;
  SilentDevice com1(rig.port, kCom1, &rig.opens);
  LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(230400), &rig.opens);
  rig.settings.MaxBaud = 250000;

  rig.scan.ButtonRsScanClick();

  EXPECT_EQ(rig.scanOpens,
            (std::vector<std::string>{At(kCom1, 115200), At(kCom5, 115200), At(kCom1, 921600),
                                      At(kCom5, 921600), At(kCom5, 460800), At(kCom5, 230400)}));
  EXPECT_TRUE(rig.dialogs.messages.empty()) << rig.dialogs.messages.front().text;
  EXPECT_EQ(rig.scan.LoggerPort(), kCom5);
  // The setting keeps what the user wrote; only this scan used the nearest rate.
  EXPECT_EQ(rig.settings.MaxBaud, 250000);
  const std::string said =
      "MaxBaud 250000 is not a rate of the baud list; the scan went up to 230400 baud.";
  EXPECT_EQ(std::count(rig.scanLines.begin(), rig.scanLines.end(), said), 1);
  rig.main["ButtonCloseRs"].UserClick();
  rig.scan.ButtonRsScanClick();
  EXPECT_EQ(std::count(rig.scanLines.begin(), rig.scanLines.end(), said), 1);

  for (const auto& [given, nearest] : std::vector<std::pair<int, int>>{{250000, 230400},
                                                                       {300, 300},
                                                                       {100, 300},
                                                                       {999999, 921600},
                                                                       {0, 115200},
                                                                       {-5, 115200},
                                                                       {14400, 9600},
                                                                       {14401, 19200}}) {
    EXPECT_EQ(NearestTableBaud(given), nearest) << given;
  }
}

// `--port PATH --baud 9600 /A`: detection starts at the given rate; when it fails there the
// scan takes in the path, though the port listing does not hold it, and tries it at every rate.
TEST(PortScanVirtual, APortGivenByPathIsScannedWhenDetectionFails) {
  const std::string link = "/tmp/quarnel-test/gps";
  ScanRig rig({{1, kCom1, ""}});
  SilentDevice com1(rig.port, kCom1, &rig.opens);
  LoggerOnDevice logger(rig.loop, rig.port, link, AtBaud(4800), &rig.opens);
  rig.main["ComboBoxPort"].SetText(link);
  rig.main["ComboBoxBaud"].SetText("9600");
  rig.state.ScanAndDownload = true;

  rig.scan.ScanThenDownload();

  EXPECT_EQ(rig.opens.front(), link + "@9600");  // detection at the given rate
  EXPECT_NE(std::find(rig.scanOpens.begin(), rig.scanOpens.end(), link + "@115200"),
            rig.scanOpens.end());
  EXPECT_EQ(rig.scanOpens.back(), link + "@4800");
  EXPECT_EQ(rig.scanLines[2],
            "   " + link + " ... Found GPS receiver 4800 baud (NMEA) MTK Logger.");
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), link);
  EXPECT_EQ(rig.port.Device(), link);
  EXPECT_EQ(rig.port.Baud(), 4800);
  EXPECT_TRUE(rig.state.DownloadRequest);
}

// An unattended download on a silent port, saved or given with --port (opened as the Open
// button does before the automatic step): the port is detected once and then scanned by the
// scan's own rule (no signal at the first rate and at MaxBaud), and the run gives up without
// detecting it again. A logger given with --port is used without a second detection.
TEST(PortScanVirtual, APortIsDetectedOnceAndASilentOneGivenUpInTheScansTime) {
  struct Case {
    const char* name;
    bool logger;
    bool openedFirst;  // --port: opened and detected before the automatic step
    std::vector<std::string> opens;
  };
  const Case cases[] = {
      {"saved silent port", false, false, {At(kCom1, 9600), At(kCom1, 9600), At(kCom1, 921600)}},
      {"silent --port", false, true, {At(kCom1, 9600), At(kCom1, 9600), At(kCom1, 921600)}},
      {"logger --port", true, true, {At(kCom1, 9600)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanRig rig({{1, kCom1, ""}});
    std::optional<SilentDevice> silent;
    std::optional<LoggerOnDevice> logger;
    if (c.logger) {
      logger.emplace(rig.loop, rig.port, kCom1, AtBaud(9600), &rig.opens);
    } else {
      silent.emplace(rig.port, kCom1, &rig.opens);
    }
    rig.main["ComboBoxBaud"].SetText("9600");
    rig.state.ScanAndDownload = true;
    const int64_t start = rig.loop.NowMs();
    if (c.openedFirst) rig.scan.ButtonOpenRsClick();

    rig.scan.ScanThenDownload();

    EXPECT_EQ(rig.opens, c.opens);
    EXPECT_EQ(rig.state.DownloadRequest, c.logger);
    EXPECT_EQ(rig.main["ComboBoxPort"].Text(), kCom1);
    if (!c.logger) {
      // Detection (2 s of probe wait), then the scan's two passes (2 s each, 0.5 s between).
      EXPECT_LT(rig.loop.NowMs() - start, 8000);
      EXPECT_EQ(rig.scanLines[1], "   /dev/ttyS0 ... No signal");
      EXPECT_FALSE(rig.port.IsOpen());
    }
  }
}

// Starting at 4800 with MaxBaud 115200 and a device that never matches: the fast rates, then
// every rate of the table up to MaxBaud, the starting one once.
TEST(PortScanVirtual, PassOrderFromAStartingRateBelowMaxBaud) {
  ScanRig rig;
  SilentDevice com1(rig.port, kCom1, &rig.opens);
  LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(14400), &rig.opens);
  rig.main["ComboBoxBaud"].SetText("4800");
  rig.main["ComboBoxPort"].SetText("COM1");

  rig.scan.ButtonRsScanClick();

  std::vector<std::string> expected = {At(kCom1, 4800), At(kCom5, 4800), At(kCom1, 921600),
                                       At(kCom5, 921600)};
  for (int baud : {460800, 230400, 115200, 57600, 38400, 19200, 9600, 2400, 1200, 600, 300})
    expected.push_back(At(kCom5, baud));
  EXPECT_EQ(rig.scanOpens, expected);
  EXPECT_EQ(rig.scanLines[2], "   /dev/ttyUSB0 ... Not GPS or Baud rate mismatch");
  // A scan that found no receiver at all says so.
  EXPECT_EQ(rig.scanLines.back(), "No GPS was found.");
  EXPECT_EQ(rig.scanLines[rig.scanLines.size() - 2], "Scan completed.");
  EXPECT_EQ(rig.scan.LoggerPort(), "");
  // Space or Enter would press Close, never the saved "Scan and stay" check box.
  EXPECT_EQ(rig.scan.ScanWindow().Focused(), "ButtonOK");
  // Nothing found: Close cancels; the texts and the closed port are as before.
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "COM1");
  EXPECT_EQ(rig.main["ComboBoxBaud"].Text(), "4800");
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_TRUE(rig.main["ButtonOpenRs"].Enabled());
}

// The rates of a scan: the box's, the one last set, the fast ones whatever MaxBaud says, then
// MaxBaud and down; each once.
TEST(ScanBaudOrder, LastSetAndFastRatesComeBeforeMaxBaud) {
  std::vector<std::string> rates;
  for (int b : kBaudTable) rates.push_back(std::to_string(b));
  auto list = [](std::initializer_list<int> bauds) {
    std::vector<std::string> out;
    for (int b : bauds) out.push_back(std::to_string(b));
    return out;
  };
  struct Case {
    const char* first;
    int lastSet, maxBaud;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"115200", 0, 115200,
       list({115200, 921600, 460800, 230400, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600,
             300})},
      {"9600", 460800, 38400,
       list({9600, 460800, 921600, 230400, 38400, 19200, 4800, 2400, 1200, 600, 300})},
      {"921600", 921600, 921600,
       list({921600, 460800, 230400, 115200, 57600, 38400, 19200, 9600, 4800, 2400, 1200, 600,
             300})},
      // A MaxBaud that is no rate of the list: from 115200 down.
      {"4800", 0, 250000,
       list({4800, 921600, 460800, 230400, 115200, 57600, 38400, 19200, 9600, 2400, 1200, 600,
             300})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScanBaudOrder(c.first, c.lastSet, c.maxBaud, rates), c.order)
        << c.first << " " << c.lastSet << " " << c.maxBaud;
  }
}

TEST(PortScanVirtual, StayScanGoesOnOverTheOtherPortsAndKeepsTheWindowOpen) {
  ScanRig rig;
  LoggerOnDevice com1(rig.loop, rig.port, kCom1, AtBaud(115200), &rig.opens);
  LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(115200), &rig.opens);
  rig.scan.ScanWindow()["CheckBoxAllChk"].SetChecked(true);

  rig.scan.ButtonRsScanClick();

  EXPECT_EQ(rig.scanOpens, (std::vector<std::string>{At(kCom1, 115200), At(kCom5, 115200)}));
  EXPECT_EQ(rig.scanLines[1],
            "   /dev/ttyS0 ... Found GPS receiver 115200 baud (NMEA) MTK Logger.");
  EXPECT_EQ(rig.scanLines[2],
            "   /dev/ttyUSB0 ... Found GPS receiver 115200 baud (NMEA) MTK Logger.");
  EXPECT_EQ(rig.scan.LoggerPort(), kCom1);
  EXPECT_FALSE(rig.closeRequested);
  EXPECT_TRUE(rig.windowOpenAfterScan);
  EXPECT_TRUE(rig.scan.ScanWindow()["CheckBoxAllChk"].Visible());
  // The user's Close: no port selected, the port closed again.
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "COM1");
  EXPECT_FALSE(rig.port.IsOpen());

  // With /G the stay switch is hidden and ignored: the first logger ends the scan.
  rig.state.AutoAgps = true;
  rig.scan.ButtonRsScanClick();
  EXPECT_FALSE(rig.scan.ScanWindow()["CheckBoxAllChk"].Visible());
  EXPECT_EQ(rig.scanOpens, (std::vector<std::string>{At(kCom1, 115200)}));
  EXPECT_TRUE(rig.closeRequested);
  EXPECT_TRUE(rig.state.LoggerDetected);
  EXPECT_EQ(rig.port.Device(), kCom1);
}

TEST(PortScanVirtual, AbortStopsAtTheNextStepAndRestoresTheTexts) {
  ScanRig rig;
  SilentDevice com1(rig.port, kCom1, &rig.opens);
  LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(9600), &rig.opens);
  rig.main["ComboBoxPort"].SetText("COM5");
  // The user presses Abort 3 s into the scan: during the probe of COM5 in the first pass.
  rig.loop.ScheduleIn(3000, [&] { rig.scan.ScanWindow()["ButtonOK"].UserClick(); });
  const int64_t start = rig.loop.NowMs();

  rig.scan.ButtonRsScanClick();

  EXPECT_EQ(rig.scanOpens, (std::vector<std::string>{At(kCom1, 115200), At(kCom5, 115200)}));
  EXPECT_TRUE(rig.scan.Aborted());
  EXPECT_EQ(rig.scan.ScanWindow()["MemoS"].Lines().back(), "Scan aborted.");
  EXPECT_EQ(rig.main["ComboBoxPort"].Text(), "COM5");
  EXPECT_EQ(rig.main["ComboBoxBaud"].Text(), "115200");
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_LT(rig.loop.NowMs() - start, 4000);
}

TEST(PortScanVirtual, OpenReportsWhatThePortDelivers) {
  struct Case {
    const char* name;
    const char* port;
    const char* box;  // start of the error box; empty: none
    bool detected;
  };
  const Case cases[] = {
      {"logger", "COM5", "", true},
      {"silent port", "COM1", "  No signal.  ", false},
      {"missing device", "COM7",
       "  Open failed.  \r\nPort could not be opened: /dev/ttyUSB7: no such device", false},
      {"wrong baud", "COM2", " Not GPS or Baud rate mismatch. ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScanRig rig({{1, kCom1, ""}, {2, "/dev/ttyUSB1", ""}, {5, kCom5, ""}, {7, "/dev/ttyUSB7", ""}});
    SilentDevice com1(rig.port, kCom1, &rig.opens);
    LoggerOnDevice com2(rig.loop, rig.port, "/dev/ttyUSB1", AtBaud(4800), &rig.opens);
    LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(115200), &rig.opens);
    rig.main["ComboBoxPort"].SetText(c.port);

    rig.main["ButtonOpenRs"].UserClick();

    EXPECT_EQ(rig.state.LoggerDetected, c.detected);
    if (std::string(c.box).empty()) {
      EXPECT_TRUE(rig.dialogs.messages.empty());
    } else {
      ASSERT_EQ(rig.dialogs.messages.size(), 1u);
      EXPECT_EQ(rig.dialogs.messages[0].text.rfind(c.box, 0), 0u) << rig.dialogs.messages[0].text;
      EXPECT_EQ(rig.dialogs.messages[0].kind, MessageKind::Error);
    }
    const bool open = rig.port.IsOpen();
    EXPECT_EQ(rig.main["ButtonCloseRs"].Enabled(), open);
    EXPECT_EQ(rig.main["ButtonOpenRs"].Enabled(), !open);
    EXPECT_EQ(rig.main["ComboBoxBaud"].Enabled(), !open);
    if (open && !c.detected) {
      const auto& memo = rig.main["Memo1"].Lines();
      EXPECT_EQ(memo.back(), "Logger function was not detected.");
    }
  }
}

TEST(PortScanVirtual, UnpluggedPortClosesWithAMessage) {
  ScanRig rig;
  LoggerOnDevice com5(rig.loop, rig.port, kCom5, AtBaud(115200), &rig.opens);
  rig.main["ComboBoxPort"].SetText("COM5");
  rig.main["ButtonOpenRs"].UserClick();
  ASSERT_TRUE(rig.state.LoggerDetected);

  rig.port.SimulateHangUp();
  rig.device.channel.PumpDelay(100);

  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_FALSE(rig.state.LoggerDetected);
  EXPECT_TRUE(rig.main["ButtonOpenRs"].Enabled());
  EXPECT_FALSE(rig.main["ButtonCloseRs"].Enabled());
  ASSERT_EQ(rig.dialogs.messages.size(), 1u);
  EXPECT_EQ(rig.dialogs.messages[0].text, "The serial port was disconnected.");
  EXPECT_EQ(rig.main["Memo1"].Lines().back(), "The serial port was disconnected.");
}

// ---------------------------------------------------------------------------------------------
// End to end: the engine detects quarnel-sim over a real pseudo-terminal

std::filesystem::path SimProgram() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path() / "quarnel-sim";
}

class SimProcess {
 public:
  SimProcess(const std::filesystem::path& program, const std::string& link) {
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "--pty", link.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~SimProcess() { Stop(); }
  // Ends the simulator: its terminal goes away as an unplugged adapter would.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

TEST(PortScanEndToEnd, DetectsTheSimulatedLoggerOverAPseudoTerminal) {
  const auto program = SimProgram();
  if (program.empty() || !std::filesystem::exists(program))
    GTEST_SKIP() << "quarnel-sim is not built";
  const auto dir =
      std::filesystem::temp_directory_path() / ("quarnel-detect-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string link = (dir / "gps").string();
  SimProcess sim(program, link);
  // The simulator makes the link once its terminal is ready.
  for (int i = 0; i < 100 && !std::filesystem::exists(link); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(link));

  RealClock clock;
  PollEventLoop loop;
  auto port = MakePosixSerialPort(loop);
  LinuxPortDirectory ports;
  ScriptedDialogs dialogs;
  test::TestEngine engine(Platform{clock, loop, *port, ports, dialogs});
  FillMainFormItems(engine.main);
  std::vector<std::string> bauds;
  for (int b : kBaudTable) bauds.push_back(std::to_string(b));
  engine.main["ComboBoxBaud"].SetItems(bauds);
  engine.main["ComboBoxBaud"].SetText("115200");
  Settings settings;
  PortScan scan(engine.svc, settings, engine.identification);
  InstallPortScan(engine.svc, scan);
  scan.steps.QueryLogSettings = [&] { engine.device.channel.SendWithAck("$PMTK182,2,9,9F"); };
  engine.main["ComboBoxPort"].SetText(link);

  engine.main["ButtonOpenRs"].UserClick();

  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(engine.main["ComboBoxPort"].Text(), link);
  EXPECT_TRUE(engine.state.DeviceIdentified);
  EXPECT_FALSE(engine.main["LabelRelease"].Text().empty());
  EXPECT_FALSE(engine.main["LabelGpsType"].Text().empty());
  EXPECT_GT(engine.state.FlashBytes, 0);
  EXPECT_TRUE(engine.state.LoggerDetected);
  EXPECT_TRUE(engine.main["ButtonCloseRs"].Enabled());
  EXPECT_FALSE(engine.main["ButtonOpenRs"].Enabled());
  EXPECT_TRUE(dialogs.messages.empty()) << dialogs.messages.front().text;

  // The device goes away while the port is open: closed with a message, controls for a
  // closed port.
  sim.Stop();
  for (int i = 0; i < 60 && port->IsOpen(); ++i) engine.device.channel.PumpDelay(50);
  EXPECT_FALSE(port->IsOpen());
  EXPECT_TRUE(engine.main["ButtonOpenRs"].Enabled());
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "The serial port was disconnected.");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarnel
