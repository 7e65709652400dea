#include "device/device_link.h"

#include <algorithm>
#include <cstdlib>

#include "device/command_channel.h"
#include "device/commands.h"
#include "device/sentence_codec.h"

namespace quarnel {

namespace {

// Restores the normal cursor and marks "no download" on every way out of OpenPort.
class OpenScope {
 public:
  explicit OpenScope(Services& svc) : svc_(svc) { svc_.screen.SetCursor(CursorKind::Wait); }
  ~OpenScope() {
    svc_.screen.SetCursor(CursorKind::Default);
    svc_.state.DownloadCounter = -1;
  }
  OpenScope(const OpenScope&) = delete;
  OpenScope& operator=(const OpenScope&) = delete;

 private:
  Services& svc_;
};

}  // namespace

bool IsBaudInTable(int baud) {
  return std::find(std::begin(kBaudTable), std::end(kBaudTable), baud) != std::end(kBaudTable);
}

int NearestTableBaud(int baud) {
  if (baud <= 0) return 115200;
  int best = kBaudTable[0];
  for (int rate : kBaudTable) {
    if (std::abs(rate - baud) < std::abs(best - baud)) best = rate;
  }
  return best;
}

DeviceLink::DeviceLink(Services& svc) : svc_(svc) {}

bool DeviceLink::PortOpen() const {
  return svc_.port.IsOpen();
}

OpenResult DeviceLink::OpenPort(int baud) {
  last_open_error_.clear();
  const std::string device = svc_.ports.DeviceFor(svc_.main["ComboBoxPort"].Text());
  if (device.empty()) {
    svc_.Message(svc_.Msg("Port number of RS-232C is illegal.", "RS-232Cのポート番号が不正です。"),
                 MessageKind::Error);
    return OpenResult::BadPortNumber;
  }
  if (!IsBaudInTable(baud)) {
    svc_.Message(svc_.Msg("Baud rate of RS-232C is illegal.", "RS-232Cの通信速度が不正です。"),
                 MessageKind::Error);
    return OpenResult::BadBaud;
  }
  OpenScope scope(svc_);
  if (svc_.port.IsOpen()) ClosePort();
  if (!svc_.port.Open(device, baud, last_open_error_)) return OpenResult::OpenFailed;
  svc_.port.SetDtr(true);
  svc_.port.SetRts(true);
  svc_.state.LogStatusFlags = 0;
  svc_.state.RecordPointer = 0;
  svc_.state.FlashId.clear();
  ClearReceive();
  return OpenResult::Opened;
}

bool DeviceLink::ChangeRate(int baud) {
  if (!svc_.port.IsOpen() || !IsBaudInTable(baud)) return false;
  const int before = svc_.port.Baud();
  const std::string device = svc_.ports.DeviceFor(svc_.main["ComboBoxPort"].Text());
  if (device.empty()) return false;
  DrainTransmit();
  svc_.port.Close();
  std::string error;
  bool changed = svc_.port.Open(device, baud, error);
  if (!changed && !svc_.port.Open(device, before, error)) {
    last_open_error_ = error;
    return false;
  }
  svc_.port.SetDtr(true);
  svc_.port.SetRts(true);
  ClearReceive();
  return changed;
}

void DeviceLink::DrainTransmit() {
  for (int i = 0; i < kDrainSteps && svc_.port.IsOpen() && svc_.port.PendingTransmit() > 0; ++i)
    svc_.loop.SleepMs(kDrainStepMs);
}

void DeviceLink::ClosePort() {
  svc_.screen.SetCursor(CursorKind::Wait);
  if (svc_.port.IsOpen()) {
    if (svc_.state.HoluxStreamOpen) SendHoluxStop();
    // What was queued last (leaving a transfer mode, returning to NMEA output) must reach the
    // device: closing drops whatever the line has not sent.
    DrainTransmit();
    svc_.port.Close();
  }
  ClearReceive();
  svc_.screen.SetCursor(CursorKind::Default);
}

void DeviceLink::ClearReceive() {
  if (svc_.port.IsOpen()) svc_.port.PurgeReceive();
  svc_.channel->PumpDelay(50);
  svc_.state.RxBuffer.clear();
  svc_.state.CaptureBuffer.clear();
}

void DeviceLink::SetDtr(bool on) {
  if (svc_.port.IsOpen()) svc_.port.SetDtr(on);
}

void DeviceLink::SetRts(bool on) {
  if (svc_.port.IsOpen()) svc_.port.SetRts(on);
}

void DeviceLink::SendRaw(std::string_view text) {
  if (svc_.port.IsOpen()) svc_.port.Write(text);
  if (svc_.main["CheckBoxCommand"].Checked() && !svc_.state.SendEchoOff)
    svc_.Monitor("< " + std::string(TrimControl(text)));
}

void DeviceLink::SendHoluxStop() {
  svc_.screen.SetCursor(CursorKind::Wait);
  svc_.state.AwaitNmeaResume = true;
  svc_.channel->SendCommand(holux::kCloseTransfer);
}

}  // namespace quarnel
