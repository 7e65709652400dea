// Port discovery, the port scan and GPS detection: the port listing with readable names,
// probing a port at a baud rate, the scan over all ports and baud rates in the port scan window
// (TFormPortScan), and opening the chosen port with the identification of the receiver and the
// logger's state. Serves Open, Close and Scan of the serial-port panel and the automatic
// start-up modes.
//
// Port texts. An entry of the listing is the port's stable name (platform/port_directory.h),
// then, after two blanks, its description: the USB vendor and product and the device node now
// ("/dev/serial/by-id/usb-Prolific_...-if00-port0  Prolific ... Controller (/dev/ttyUSB0)"),
// "Bluetooth" ("/dev/rfcomm0  Bluetooth"), or nothing ("/dev/ttyS0"). ComboBoxPort holds a
// stable name, or any device path as it stands (a pseudo-terminal such as "/dev/pts/4"). An older
// "COMn" text is still taken; detection turns it into the name of the port it means now.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/identification.h"
#include "app/settings.h"
#include "device/services.h"
#include "platform/form.h"

namespace quarnel {

// What the port delivers (MainState::ProbeVerdict).
enum : uint8_t {
  kProbeOpenFailed = 0,
  kProbeWaiting = 1,  // nothing usable received
  kProbeUnrecognised = 2,
  kProbeNmea = 3,
  kProbeSirf = 4,
  kProbeUbx = 5,
  kProbeMtk = 6,
};

// The text of one listing entry (see the file comment).
std::string PortEntryText(const PortEntry& entry);

struct PortListingResult {
  std::vector<std::string> entries;  // one text per port, in number order
  bool ok = true;                    // false: the ports could not be listed at all
};
// The ports present now: the directory's entries with numbers 1 to 99, each number once, that
// pass its presence test (Bluetooth ports are not test-opened).
PortListingResult PortListing(PortDirectory& ports);

// The probe wait in 50 ms steps from the SearchWait text (seconds): round(SearchWait x 20),
// halves to even. Counts outside 2..60 (and texts that are not a number) give 60, and the
// setting is rewritten as "3.0".
int ProbeWaitSteps(std::string& searchWait);

// The rates of a scan's passes, in order: the box's rate `first`, the rate the program last
// switched a logger to (`lastSet`, 0 none), the fast rates (921600, 460800, 230400) whatever
// MaxBaud says, so that a logger left at one of them is found, then `maxBaud` and every lower
// rate of `rates` (the baud box's items, ascending) in descending order; each rate once.
std::vector<std::string> ScanBaudOrder(const std::string& first, int lastSet, int maxBaud,
                                       const std::vector<std::string>& rates);

class PortScan {
 public:
  PortScan(Services& svc, Settings& settings, Identification& identification);
  PortScan(const PortScan&) = delete;
  PortScan& operator=(const PortScan&) = delete;

  // Work of other parts of the program that detection runs; an empty step is skipped.
  struct Steps {
    std::function<void()> ResetLiveMonitor;       // satellite tables, fix counters, displays
    std::function<void()> ArrangeLogSettings;     // the log-settings panel for the device
    std::function<void()> RefreshLogStatus;       // full logger settings and status chain
    std::function<void()> QueryLogSettings;       // flash id, record content, criteria
    std::function<void()> QueryLogStatus;         // record pointer and count
    std::function<void()> QueryReceiverSettings;  // the queries of the NMEA settings panel
    std::function<void()> AdjustPanels;           // panels for the device kind
    std::function<void()> ClearProgress;          // download progress display
    std::function<void(bool)> ApplyRtcFix;        // receiver-clock correction on or off
  };
  Steps steps;

  // TFormPortScan.
  Form& ScanWindow() { return window_; }

  // Probes `port` (a port name) at `baud`: opens it and waits for what it delivers.
  uint8_t ProbePort(const std::string& port, int baud);
  // Opens the port of `portText` (a port name, a listing entry or a "COMn" text) at the baud
  // rate of ComboBoxBaud and waits for NMEA, returning an MTK binary-mode receiver to NMEA on
  // the way. ComboBoxPort takes the port's stable name.
  uint8_t DetectPort(const std::string& portText);
  // A logger that a fast download switched and could not put back (the link was lost): it is
  // looked for at the rate it was switched to and put back at its own, which the baud box then
  // shows. Before detection opens the port.
  void RestoreLeftRate();
  // Whether the device on the open port answers as an MTK or Holux logger.
  bool ProbeLogger();
  // Opens the port of ComboBoxPort, identifies the device and reads the logger's state; true
  // when a logger was detected.
  bool DetectAndOpen();
  // DetectAndOpen, and the scan window when that fails; true when a port ended up selected. A
  // port that is open already keeps the outcome of its detection (it is not detected again).
  bool ConnectOrScan();
  // /A: connect (scanning if needed), then download.
  void ScanThenDownload();
  void RefreshPortControls();

  // Handlers of the serial-port panel.
  void ButtonOpenRsClick();
  void ButtonCloseRsClick();
  void ButtonRsScanClick();
  void ComboBoxPortDropDown();
  void ComboBoxPortCloseUp();

  // Handlers of the scan window.
  void FormCreate();
  void FormActivate();
  void ButtonOKClick();
  // The scan itself (run by FormActivate): the ports of the listing, and the port path of
  // ComboBoxPort when the listing does not hold it. With /A or /D a receiver that is not a
  // logger does not end it.
  void RunScan();
  // Closes the scan window (the automatic close of a finished scan).
  void CloseScanDialog();

  // The open device went away: close the port and tell the user.
  void OnPortHangUp();

  // Results of the last scan: the name of the first logger's port (empty: none).
  const std::string& LoggerPort() const { return logger_port_; }
  bool Aborted() const { return abort_; }

 private:
  bool AutoMode() const;  // any of /A, /G, /D: no message boxes
  void SetScanLine(size_t k, const std::string& text);
  void AppendScanLine(size_t k, const std::string& text);
  void AddScanLine(const std::string& text);
  void ScanLineDone(size_t k);
  void ShowScanLines();
  void ShowError(const char* english, const char* japanese);
  void AfterScanWindow(const std::string& portBefore, bool openBefore);
  void ClearConnection();
  int CurrentBaud();
  void Run(const std::function<void()>& step) {
    if (step) step();
  }
  Control& C(const char* name) { return svc_.main[name]; }
  void SetIfPresent(const char* name, const std::string& text);

  Services& svc_;
  MainState& st_;
  Settings& settings_;
  Identification& identification_;
  Form window_;
  std::vector<std::string> scan_lines_;
  std::vector<std::string> scan_list_;  // port names; empty once a port leaves the scan
  std::string baud_before_;             // b0: the baud text before the scan
  std::string logger_port_;
  bool abort_ = false;
  bool in_scan_ = false;
  bool detection_failed_ = false;  // the last detection left the port open without a logger
  size_t probe_line_ = 0;          // the scan window line of the port being probed (0: none)
  bool probe_dots_ = false;        // " ... " was appended to it
};

// Installs the port scan: the engine hooks PortScan (ConnectOrScan), ScanThenDownload and
// CloseScanDialog, the handlers of Open, Close, Scan and ComboBoxPort, the scan window's
// handlers, and the port's hang-up handler.
void InstallPortScan(Services& svc, PortScan& scan);

}  // namespace quarnel
