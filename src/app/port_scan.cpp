#include "app/port_scan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <map>

#include "common/form_port_scan.h"
#include "common/message_box.h"
#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/commands.h"
#include "device/device_link.h"
#include "device/link_rate.h"
#include "device/sentence_codec.h"

namespace quarnel {

namespace {

constexpr int kMaxPortNumber = 99;
constexpr int kDefaultBaudIndex = 10;  // 115200, when MaxBaud is not in the baud list
constexpr int kProbeStepMs = 50;
constexpr int kMinProbeSteps = 2;
constexpr int kMaxProbeSteps = 60;
constexpr int kBusyWaitPasses = 40;

std::string Trimmed(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return std::string(text.substr(b, e - b));
}

bool IsDevicePath(const std::string& name) {
  return !name.empty() && name.front() == '/';
}

// Restores CommandBusy on every way out of an exchange.
class BusyScope {
 public:
  explicit BusyScope(MainState& st) : st_(st) { st_.CommandBusy = true; }
  ~BusyScope() { st_.CommandBusy = false; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  MainState& st_;
};

}  // namespace

std::string PortEntryText(const PortEntry& entry) {
  std::string description = entry.friendlyName;
  if (!entry.byId.empty()) description += (description.empty() ? "(" : " (") + entry.device + ")";
  return description.empty() ? entry.Name() : entry.Name() + "  " + description;
}

PortListingResult PortListing(PortDirectory& ports) {
  std::map<int, PortEntry> byNumber;  // each number once, in ascending order
  for (PortEntry& e : ports.List()) {
    if (e.number >= 1 && e.number <= kMaxPortNumber) byNumber.emplace(e.number, std::move(e));
  }
  PortListingResult result;
  for (const auto& [number, entry] : byNumber) {
    if (ports.Present(entry)) result.entries.push_back(PortEntryText(entry));
  }
  return result;
}

int ProbeWaitSteps(std::string& searchWait) {
  const std::string text = Trimmed(searchWait);
  double seconds = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  int steps = 0;
  if (ec == std::errc() && end == text.data() + text.size() && std::isfinite(seconds)) {
    // nearbyint rounds halves to even in the default rounding mode.
    const double count = std::nearbyint(seconds * 1000.0 / kProbeStepMs);
    if (count >= kMinProbeSteps && count <= kMaxProbeSteps) steps = static_cast<int>(count);
  }
  if (steps == 0) {
    steps = kMaxProbeSteps;
    searchWait = "3.0";
  }
  return steps;
}

std::vector<std::string> ScanBaudOrder(const std::string& first, int lastSet, int maxBaud,
                                       const std::vector<std::string>& rates) {
  std::vector<std::string> order;
  auto add = [&order](const std::string& rate) {
    if (!rate.empty() && std::find(order.begin(), order.end(), rate) == order.end())
      order.push_back(rate);
  };
  add(first);
  if (lastSet > 0) add(std::to_string(lastSet));
  for (int fast : kFastBauds) add(std::to_string(fast));
  const std::string maxText = std::to_string(maxBaud);
  // MaxBaud's 1-based place among the rates; 115200's when it is not one of them.
  size_t index = std::min<size_t>(kDefaultBaudIndex, rates.size());
  for (size_t i = 0; i < rates.size(); ++i) {
    if (rates[i] == maxText) index = i + 1;
  }
  for (size_t i = index; i > 0; --i) add(rates[i - 1]);
  return order;
}

PortScan::PortScan(Services& svc, Settings& settings, Identification& identification)
    : svc_(svc),
      st_(svc.state),
      settings_(settings),
      identification_(identification),
      window_("FormPortScan", "Port Scan", kPortScanFormBounds, PortScanFormTable()) {
  window_.OnShow = [this] { FormActivate(); };
  window_.OnClose = [this] {
    // Closing the window while the scan runs counts as Abort.
    if (in_scan_ && !abort_) {
      C("ComboBoxPort").SetText("");
      C("ComboBoxBaud").SetText(baud_before_);
      abort_ = true;
    }
  };
  window_["ButtonOK"].OnClick = [this] { ButtonOKClick(); };
  FormCreate();
}

bool PortScan::AutoMode() const {
  return st_.ScanAndDownload || st_.AutoAgps || st_.AutoErase;
}

void PortScan::SetIfPresent(const char* name, const std::string& text) {
  if (Control* c = svc_.main.Find(name)) c->SetText(text);
}

int PortScan::CurrentBaud() {
  return IntValue(C("ComboBoxBaud").Text());
}

void PortScan::ShowError(const char* english, const char* japanese) {
  if (!AutoMode()) svc_.Message(svc_.Msg(english, japanese), MessageKind::Error);
}

// --- The scan window's lines ---

void PortScan::ShowScanLines() {
  Control& memo = window_["MemoS"];
  memo.ClearLines();
  for (const std::string& line : scan_lines_) memo.AddLine(line);
}

void PortScan::SetScanLine(size_t k, const std::string& text) {
  if (k >= scan_lines_.size()) scan_lines_.resize(k + 1);
  scan_lines_[k] = text;
  ShowScanLines();
}

void PortScan::AppendScanLine(size_t k, const std::string& text) {
  if (k >= scan_lines_.size()) scan_lines_.resize(k + 1);
  SetScanLine(k, scan_lines_[k] + text);
}

void PortScan::AddScanLine(const std::string& text) {
  scan_lines_.push_back(text);
  window_["MemoS"].AddLine(text);
}

// --- Probing ---

uint8_t PortScan::ProbePort(const std::string& port, int baud) {
  svc_.link->ClosePort();
  const int waitSteps = ProbeWaitSteps(settings_.SearchWait);
  C("ComboBoxPort").SetText(port);
  const OpenResult opened = svc_.link->OpenPort(baud);
  svc_.screen.SetCursor(CursorKind::Wait);
  if (probe_line_ != 0) AppendScanLine(probe_line_, " ... ");
  if (opened == OpenResult::OpenFailed) return kProbeOpenFailed;
  st_.ProbeVerdict = kProbeWaiting;
  // A port that did not open (illegal number or baud) delivers nothing: it ends as "No signal".
  if (!svc_.port.IsOpen()) return st_.ProbeVerdict;
  for (int i = 0; (st_.ProbeVerdict == kProbeWaiting || st_.ProbeVerdict == kProbeUnrecognised) &&
                  i < waitSteps && !abort_;
       ++i) {
    svc_.channel->PumpDelay(kProbeStepMs);
  }
  return st_.ProbeVerdict;
}

uint8_t PortScan::DetectPort(const std::string& portText) {
  CommandChannel& ch = *svc_.channel;
  const int waitSteps = ProbeWaitSteps(settings_.SearchWait);
  svc_.link->ClearReceive();
  if (svc_.port.IsOpen()) {
    ch.PumpDelay(200);
    svc_.link->ClosePort();
    ch.PumpDelay(200);
    svc_.link->ClearReceive();
  }
  svc_.screen.SetCursor(CursorKind::Wait);
  // The box keeps the port's stable name (an older "COMn" text becomes the name of the port it
  // means now); a text that names no port stays for the open to report.
  const std::string name = svc_.ports.StableName(portText);
  C("ComboBoxPort").SetText(name.empty() ? portText : name);
  RestoreLeftRate();
  const OpenResult opened = svc_.link->OpenPort(CurrentBaud());
  svc_.screen.SetCursor(CursorKind::Wait);
  if (opened == OpenResult::OpenFailed) return kProbeOpenFailed;
  st_.ProbeVerdict = kProbeWaiting;
  if (!svc_.port.IsOpen()) return st_.ProbeVerdict;
  for (int i = 0; (st_.ProbeVerdict == kProbeWaiting || st_.ProbeVerdict == kProbeUnrecognised ||
                   st_.ProbeVerdict == kProbeMtk) &&
                  i < waitSteps && !abort_ && svc_.port.IsOpen();
       ++i) {
    if (st_.ProbeVerdict == kProbeMtk) {
      // A receiver in MTK binary mode: back to NMEA output at the port's rate.
      const std::string packet = CallHook(svc_.hooks.ToNmeaPacket, svc_.port.Baud());
      if (!packet.empty()) svc_.link->SendRaw(packet);
      ch.PumpDelay(100);
      st_.ProbeVerdict = kProbeWaiting;
    }
    ch.PumpDelay(kProbeStepMs);
  }
  return st_.ProbeVerdict;
}

void PortScan::RestoreLeftRate() {
  if (st_.FastBaud == 0) return;
  const int back = st_.FastRestoreBaud;
  svc_.Monitor("The logger was left at " + std::to_string(st_.FastBaud) +
               " baud: it is looked for there and put back at " + std::to_string(back) + " baud.");
  if (svc_.link->OpenPort(st_.FastBaud) != OpenResult::Opened) return;
  if (LinkRate(svc_).Restore()) C("ComboBoxBaud").SetText(std::to_string(back));
  svc_.link->ClosePort();
}

bool PortScan::ProbeLogger() {
  CommandChannel& ch = *svc_.channel;
  ch.WaitNotBusy(kBusyWaitPasses);
  BusyScope busy(st_);
  st_.RecordCount = -1;
  st_.HoluxRecordPoint = -1;
  st_.HoluxDownloadSize = -1;
  if (ch.SendWithAck("$PMTK182,2,10") && st_.RecordCount >= 0) return true;
  return ch.SendWithAck(holux::kQueryTracks) && st_.HoluxRecordPoint >= 0;
}

// --- The scan ---

void PortScan::FormCreate() {
  const Rect memo = window_["MemoS"].Bounds();
  const Rect ok = window_["ButtonOK"].Bounds();
  Rect r = window_.Bounds();
  r.width = 2 * memo.left + memo.width;
  r.height = ok.Bottom() + 8;
  window_.SetBounds(r);
}

void PortScan::FormActivate() {
  window_["CheckBoxAllChk"].SetVisible(!st_.ScanAndDownload && !st_.AutoAgps);
  RunScan();
}

void PortScan::ButtonOKClick() {
  C("ComboBoxPort").SetText("");
  C("ComboBoxBaud").SetText(baud_before_);
  abort_ = true;
  window_.Close();
}

void PortScan::CloseScanDialog() {
  window_.Close();
}

void PortScan::ScanLineDone(size_t k) {
  // Unattended runs show no scan window: what each port held goes to the monitor as well.
  if (AutoMode() && k < scan_lines_.size()) svc_.Monitor(Trimmed(scan_lines_[k]));
}

void PortScan::RunScan() {
  if (in_scan_) return;
  in_scan_ = true;
  abort_ = false;
  logger_port_.clear();
  Control& okButton = window_["ButtonOK"];
  Control& portBox = C("ComboBoxPort");
  Control& baudBox = C("ComboBoxBaud");
  okButton.SetText("Abort");
  // Space and Enter press Abort (later Close), never the check box, whose state is saved.
  window_.SetFocus("ButtonOK");
  baud_before_ = baudBox.Text();
  const std::string portBefore = PortName(portBox.Text());
  scan_lines_.clear();
  ShowScanLines();
  svc_.screen.SetCursor(CursorKind::Wait);

  const PortListingResult listing = PortListing(svc_.ports);
  portBox.SetItems(listing.entries);
  scan_list_.clear();
  for (const std::string& entry : listing.entries) scan_list_.push_back(PortName(entry));
  // A port given by its path is scanned too when the listing does not hold it (a
  // pseudo-terminal, a link of one's own).
  if (IsDevicePath(portBefore)) {
    const std::string name = svc_.ports.StableName(portBefore);
    if (std::find(scan_list_.begin(), scan_list_.end(), name) == scan_list_.end())
      scan_list_.push_back(name);
  }
  scan_lines_.assign(scan_list_.size() + 4, "");
  ShowScanLines();

  std::vector<std::string> bauds = baudBox.Items();
  if (bauds.empty()) {
    for (int b : kBaudTable) bauds.push_back(std::to_string(b));
  }
  // A highest rate that the link would refuse would make every port of the later passes
  // "No signal": the nearest rate of the table stands in for it in this scan. The setting
  // keeps what the user wrote.
  std::string maxBaudNote;
  int maxBaud = settings_.MaxBaud;
  if (!IsBaudInTable(maxBaud)) {
    maxBaud = NearestTableBaud(maxBaud);
    maxBaudNote = "MaxBaud " + std::to_string(settings_.MaxBaud) +
                  " is not a rate of the baud list; the scan went up to " +
                  std::to_string(maxBaud) + " baud.";
  }
  const std::vector<std::string> order = ScanBaudOrder(baud_before_, st_.FastBaud, maxBaud, bauds);
  size_t next = 1;
  const bool stay = window_["CheckBoxAllChk"].Checked() && !st_.ScanAndDownload && !st_.AutoAgps;
  // A download or an erase needs a logger: a receiver that is not one does not end the scan.
  const bool needLogger = st_.ScanAndDownload || st_.AutoErase;

  bool firstPass = true;
  int probedLastPass = 0;
  bool anotherPass = false;
  bool foundAndEnded = false;
  bool foundAny = false;
  do {
    if (probedLastPass == 1) svc_.channel->PumpDelay(500);
    const std::string baudText = baudBox.Text();
    const int baud = IntValue(baudText);
    SetScanLine(0, "Scanning : " + baudText + " baud.    ");
    anotherPass = false;
    int probed = 0;
    for (size_t k = 1; k <= scan_list_.size() && !abort_ && !foundAndEnded; ++k) {
      std::string& port = scan_list_[k - 1];
      if (port.empty()) continue;
      SetScanLine(k, "   " + port);
      probe_line_ = k;
      const uint8_t verdict = ProbePort(port, baud);
      probe_line_ = 0;
      ++probed;
      std::string result;
      switch (verdict) {
        case kProbeOpenFailed:
          result = "Open failed";
          port.clear();
          break;
        case kProbeWaiting:
          result = "No signal";
          if (firstPass) {
            anotherPass = true;
          } else {
            port.clear();
          }
          break;
        case kProbeUnrecognised:
          result = "Not GPS or Baud rate mismatch";
          anotherPass = true;
          break;
        case kProbeNmea: {
          result = "Found GPS receiver " + baudText + " baud (NMEA)";
          const std::string found = port;
          port.clear();
          const bool logger = ProbeLogger();
          if (logger) {
            result += " MTK Logger.";
            if (logger_port_.empty()) logger_port_ = found;
          }
          if (!stay && (logger || !needLogger)) {
            C("ComboBoxBaud2").SetText(baudText);
            foundAndEnded = true;
          }
          break;
        }
        case kProbeSirf:
          result = "Found GPS receiver " + baudText + " baud (SiRF-Binary)";
          port.clear();
          break;
        case kProbeUbx:
          result = "Found GPS receiver " + baudText + " baud (UBX-Binary)";
          port.clear();
          break;
        default:
          result = "Found GPS receiver " + baudText + " baud (MTK-Binary)";
          port.clear();
          break;
      }
      if (verdict >= kProbeNmea) foundAny = true;
      AppendScanLine(k, result);
      ScanLineDone(k);
    }
    probedLastPass = probed;
    if (foundAndEnded || abort_) break;

    // The next rate of the order: the one last set and the fast ones, then MaxBaud and down.
    if (next < order.size()) baudBox.SetText(order[next]);
    ++next;
    firstPass = false;
  } while (anotherPass && next <= order.size() && !abort_);

  AddScanLine(abort_ ? "Scan aborted." : "Scan completed.");
  ScanLineDone(scan_lines_.size() - 1);
  if (!abort_ && !foundAny) {
    AddScanLine("No GPS was found.");
    ScanLineDone(scan_lines_.size() - 1);
  }
  if (!maxBaudNote.empty()) {
    AddScanLine(maxBaudNote);
    ScanLineDone(scan_lines_.size() - 1);
  }
  if (!listing.ok) AddScanLine("Cannot access registry!!");
  if (!logger_port_.empty() && !abort_ && !stay) {
    portBox.SetText(logger_port_);
    st_.ScanDialogCloseRequest = true;
  }
  okButton.SetText("Close");
  svc_.screen.SetCursor(CursorKind::Default);
  in_scan_ = false;
}

// --- Detection ---

bool PortScan::DetectAndOpen() {
  CommandChannel& ch = *svc_.channel;
  DeviceLink& link = *svc_.link;
  const bool autoMode = AutoMode();
  const bool agpsOnly = st_.AutoAgps && !st_.ScanAndDownload;
  bool result = false;
  try {
    Run(steps.ResetLiveMonitor);
    abort_ = false;
    link.SetRts(true);
    link.SetDtr(true);
    st_.OperationBusy = true;
    svc_.screen.SetCursor(CursorKind::Wait);
    C("ButtonAGPS").SetVisible(false);
    C("Memo1").ClearLines();
    if (autoMode) svc_.Monitor("Open serial port...");

    const uint8_t verdict = DetectPort(C("ComboBoxPort").Text());
    switch (verdict) {
      case kProbeOpenFailed:
        if (!link.LastOpenError().empty()) {
          // The box of a failed open, followed by why and what to do about it.
          svc_.Monitor(link.LastOpenError());
          if (!autoMode) {
            svc_.Message(std::string(svc_.Msg("  Open failed.  ", " オープンに失敗しました。 ")) +
                             "\r\n" + link.LastOpenError(),
                         MessageKind::Error);
          }
        } else {
          ShowError("  Open failed.  ", " オープンに失敗しました。 ");
        }
        break;
      case kProbeWaiting:
        link.SendHoluxStop();
        ShowError("  No signal.  ", "  無信号。  ");
        break;
      case kProbeUnrecognised:
        ShowError(" Not GPS or Baud rate mismatch. ", " GPS以外、またはボーレートの不一致。 ");
        break;
      case kProbeNmea:
      case kProbeMtk: {
        std::string text = "Found GPS receiver " + C("ComboBoxBaud").Text() +
                           (verdict == kProbeNmea ? " baud (NMEA)" : " baud (MTK)");
        st_.LoggerDetected = ProbeLogger();
        if (st_.LoggerDetected) {
          text += " MTK Logger.";
          result = true;
        } else {
          result = agpsOnly;
        }
        svc_.Monitor(text);
        break;
      }
      default:
        break;
    }

    RefreshPortControls();
    link.SetDtr(true);
    link.SetRts(true);
    ch.PumpDelay(100);
    link.ClearReceive();
    st_.OperationBusy = false;
    st_.DownloadCounter = -1;
    C("ButtonSave").SetEnabled(false);
    if (Control* kml = svc_.main.Find("ButtonToKML")) kml->SetEnabled(false);

    auto open = [this] { return svc_.port.IsOpen() && !st_.Closing; };
    const bool receiver = verdict == kProbeNmea || verdict == kProbeMtk;
    if (open() && !receiver && autoMode) {
      // Unattended, the scan that follows probes the port again (and finds a logger that the
      // stop brought back to NMEA); waiting here would only add to the time a silent port costs.
      st_.AwaitNmeaResume = false;
    }
    if (open()) {
      for (int i = 0; i < 120 && st_.AwaitNmeaResume; ++i) {
        ch.PumpDelay(50);
        if (st_.ProbeVerdict == kProbeNmea) st_.AwaitNmeaResume = false;
      }
    }
    // Identification and the logger's state only from a port where a receiver answers (or
    // came back after the stop): on a silent port every query would only run into its time-out.
    if (open() && (receiver || st_.ProbeVerdict == kProbeNmea)) {
      st_.FirmwareVersion.clear();
      ch.SendAndWait("$PHLX829", 15);
      identification_.IdentifyDevice();
      if (st_.BinaryMode) {
        st_.TwoSettingSets = false;
        Run(steps.ArrangeLogSettings);
        if (open()) Run(steps.RefreshLogStatus);
        if (open()) Run(steps.QueryLogSettings);
        if (identification_.IsOldM241Plus() && !autoMode) {
          svc_.Message(
              svc_.Msg("Recommended to update the firmware after downloading the log.\r\n"
                       "With firmware Ver1.04 or later, logs exceeding 32 tracks can be "
                       "downloaded.",
                       "ログのダウンロード後にファームウェアのアップデートをお勧めします。"
                       "\r\nファームウェアVer1.04以降で32トラック超えのログのダウンロードが"
                       "可能になります。"),
              MessageKind::Warning);
        }
      } else {
        if (open()) Run(steps.QueryLogSettings);
        if (open()) Run(steps.QueryLogStatus);
        if (open()) Run(steps.RefreshLogStatus);
        if (open()) Run(steps.QueryReceiverSettings);
        if (open()) {
          identification_.ShowFlashSize({settings_.FlashId1MB, settings_.FlashId2MB,
                                         settings_.FlashId4MB, settings_.FlashId8MB,
                                         settings_.FlashId16MB});
        }
        if (open()) Run(steps.ArrangeLogSettings);
        if (open() && !st_.ModelPollCommand.empty()) ch.SendCommand(st_.ModelPollCommand);
        if (open()) {
          C("ButtonAGPS").SetVisible(false);
          ch.SendCommand("$PMTK607");  // its reply shows the AGPS button
        }
        if (open()) ch.SendWithAck(mtk::kQueryFailSectors);
      }
    }
    if (open()) {
      C("ComboBoxBlocks").SetVisible(!st_.BinaryMode);
      if (Control* label = svc_.main.Find("LabelBlocks")) label->SetVisible(!st_.BinaryMode);
    }

    Run(steps.AdjustPanels);
    st_.OperationBusy = false;
    svc_.screen.SetCursor(CursorKind::Default);
    Run(steps.ClearProgress);

    if (svc_.port.IsOpen() && !st_.LoggerDetected) {
      if (!agpsOnly) svc_.Monitor("Logger function was not detected.");
      result = false;
    }
  } catch (const std::exception&) {
    result = false;
    st_.OperationBusy = false;
    svc_.screen.SetCursor(CursorKind::Default);
    ShowError("RS-232C Open error!!", "RS-232Cオープンエラー!!");
  }
  if (steps.ApplyRtcFix) steps.ApplyRtcFix(settings_.RTCfix);
  detection_failed_ = !result && svc_.port.IsOpen();
  return result;
}

bool PortScan::ConnectOrScan() {
  // A port opened and detected just before (one given on the command line) is not detected
  // again: a logger found there is used, a port that held none goes straight to the scan.
  const bool openBefore = svc_.port.IsOpen();
  if (openBefore && st_.LoggerDetected) return true;
  const bool failedBefore = openBefore && detection_failed_;
  st_.DeviceIdentified = false;
  st_.LoggerDetected = false;
  C("LabelGpsType").SetText("");
  C("LabelRelease").SetText("");
  if (!failedBefore && DetectAndOpen()) return true;
  const std::string portBefore = C("ComboBoxPort").Text();
  svc_.Monitor("Start Port scan...");
  if (window_.Visible()) window_.SetVisible(false);  // a window left open shows afresh
  ShowCentred(svc_.dialogs, svc_.main, window_, true);
  if (!C("ComboBoxPort").Text().empty()) {
    DetectAndOpen();
    return true;
  }
  // No port chosen. The port that detection has just failed on is given up, not detected a
  // second time.
  C("ComboBoxPort").SetText(portBefore);
  svc_.link->ClosePort();
  RefreshPortControls();
  return false;
}

void PortScan::ScanThenDownload() {
  if (ConnectOrScan() && svc_.port.IsOpen() && st_.LoggerDetected) {
    // The Download button's own handler prepares the download and raises DownloadRequest.
    Control& download = C("ButtonDownload");
    if (download.OnClick) {
      download.OnClick();
    } else {
      st_.DownloadRequest = true;
    }
  } else {
    // A failed automatic run neither erases nor quits: the window stays open for the user,
    // who then works with it as in any session (its messages shown again).
    const std::string& named = C("ComboBoxPort").Text();
    svc_.run->Report(AutoStep::Connect, Outcome::NoLogger,
                     "no logger was found on " + (named.empty() ? std::string("any port") : named) +
                         " or by the port scan");
  }
}

void PortScan::RefreshPortControls() {
  const bool open = svc_.port.IsOpen();
  C("ButtonCloseRs").SetEnabled(open);
  for (const char* name : {"ButtonOpenRs", "ButtonRsScan", "ComboBoxPort", "ComboBoxBaud"})
    C(name).SetEnabled(!open);
}

// --- Handlers of the serial-port panel ---

void PortScan::ClearConnection() {
  st_.DeviceIdentified = false;
  C("ButtonAGPS").SetVisible(false);
  C("LabelGpsType").SetText("");
  C("LabelRelease").SetText("");
  // Nothing of the device stays on show once its port is closed: the live fix, sky plot and
  // bars, and the buttons that need the logger.
  if (!svc_.port.IsOpen()) {
    Run(steps.ResetLiveMonitor);
    for (const char* name : {"ButtonStartLog", "ButtonStopLog", "ButtonEraseLog", "ButtonDownload"})
      C(name).SetEnabled(false);
  }
}

void PortScan::ButtonOpenRsClick() {
  st_.DownloadRequest = false;
  st_.DownloadFinished = false;
  st_.DownloadCounter = -1;
  st_.HoluxBusy = false;
  st_.BinaryMode = false;
  st_.DeviceIdentified = false;
  st_.LoggerDetected = false;
  C("LabelGpsType").SetText("");
  C("LabelRelease").SetText("");
  for (const char* name : {"LabelTest", "LabelAGPSremain", "LabelTTL", "LabelAGPSStatus"})
    SetIfPresent(name, "");
  DetectAndOpen();
  C("ComboBoxBaud2").SetText(C("ComboBoxBaud").Text());
}

void PortScan::ButtonCloseRsClick() {
  st_.DeviceIdentified = false;
  svc_.link->ClosePort();
  RefreshPortControls();
  ClearConnection();
  Run(steps.ClearProgress);
}

void PortScan::AfterScanWindow(const std::string& portBefore, bool openBefore) {
  if (!C("ComboBoxPort").Text().empty()) {
    DetectAndOpen();
    return;
  }
  C("ComboBoxPort").SetText(portBefore);
  if (!openBefore) {
    svc_.link->ClosePort();
    RefreshPortControls();
  } else {
    DetectAndOpen();
  }
}

void PortScan::ButtonRsScanClick() {
  st_.DeviceIdentified = false;
  const std::string portBefore = C("ComboBoxPort").Text();
  const bool openBefore = svc_.port.IsOpen();
  if (window_.Visible()) window_.SetVisible(false);
  ShowCentred(svc_.dialogs, svc_.main, window_, true);
  AfterScanWindow(portBefore, openBefore);
}

void PortScan::ComboBoxPortDropDown() {
  C("ComboBoxPort").SetItems(PortListing(svc_.ports).entries);
}

void PortScan::ComboBoxPortCloseUp() {
  st_.PortTextTrim = true;
}

void PortScan::OnPortHangUp() {
  if (!svc_.port.IsOpen()) return;
  st_.LoggerDetected = false;
  st_.HoluxStreamOpen = false;  // nothing can be sent to a device that went away
  if (st_.DownloadCounter >= 0) st_.CancelRequested = true;
  svc_.link->ClosePort();
  RefreshPortControls();
  ClearConnection();
  const char* text =
      svc_.Msg("The serial port was disconnected.", "シリアルポートが切断されました。");
  svc_.Monitor(text);
  if (AutoMode()) {
    // A running download ends with what it received (CancelRequested above); between steps
    // the run cannot go on.
    if (st_.DownloadCounter < 0) svc_.run->Report(AutoStep::Connect, Outcome::Failed, text);
  } else if (!st_.CancelRequested || st_.BinaryMode) {
    // (A running MTK download ends at once and names the lost link when it offers to save what
    // it received: one message is enough.)
    svc_.Message(text, MessageKind::Error);
  }
}

void InstallPortScan(Services& svc, PortScan& scan) {
  EngineHooks& h = svc.hooks;
  h.PortScan = [&scan] { return scan.ConnectOrScan(); };
  h.ScanThenDownload = [&scan] { scan.ScanThenDownload(); };
  h.CloseScanDialog = [&scan] { scan.CloseScanDialog(); };
  Form& f = svc.main;
  f["ButtonOpenRs"].OnClick = [&scan] { scan.ButtonOpenRsClick(); };
  f["ButtonCloseRs"].OnClick = [&scan] { scan.ButtonCloseRsClick(); };
  f["ButtonRsScan"].OnClick = [&scan] { scan.ButtonRsScanClick(); };
  f["ComboBoxPort"].OnDropDown = [&scan] { scan.ComboBoxPortDropDown(); };
  f["ComboBoxPort"].OnCloseUp = [&scan] { scan.ComboBoxPortCloseUp(); };
  svc.port.SetHangUpHandler([&scan] { scan.OnPortHangUp(); });
}

}  // namespace quarnel
