// DeviceLink: opening, closing and clearing the serial port, the modem lines, and queuing text
// for transmission with its monitor echo.
#pragma once

#include <string>
#include <string_view>

#include "device/services.h"

namespace quarnel {

enum class OpenResult {
  Opened,
  BadPortNumber,  // the port text names no port ("Port number of RS-232C is illegal.")
  BadBaud,        // not a rate of the baud table ("Baud rate of RS-232C is illegal.")
  OpenFailed,     // the port exists but could not be opened; see LastOpenError()
};

// The rates the link accepts, in the order of the baud boxes. 921600 is what most USB-serial
// bridges of these loggers carry; the fast download uses the top three.
inline constexpr int kBaudTable[] = {300,   600,   1200,   2400,   4800,   9600,  19200,
                                     38400, 57600, 115200, 230400, 460800, 921600};
// The rates above the usual 115200 that a logger may have been switched to, fastest first.
inline constexpr int kFastBauds[] = {921600, 460800, 230400};
bool IsBaudInTable(int baud);
// The rate of the table nearest to `baud` (the lower one of two as near); 115200 for a value
// that is no rate at all (0 or less).
int NearestTableBaud(int baud);

class DeviceLink {
 public:
  explicit DeviceLink(Services& svc);

  // Validates the port text of ComboBoxPort and the baud rate (showing the error box for an
  // illegal one), then closes the port if open and opens it with DTR and RTS on. An open
  // failure is returned, not shown: the caller words it.
  OpenResult OpenPort(int baud);
  const std::string& LastOpenError() const { return last_open_error_; }
  // Closes the port when open, first ending a Holux transfer mode and letting the queued text
  // go out (DrainTransmit), then clears the receive side.
  void ClosePort();
  // Waits, without processing events, until the queued text has left the port: at most
  // kDrainSteps x kDrainStepMs.
  void DrainTransmit();
  static constexpr int kDrainSteps = 10;
  static constexpr int kDrainStepMs = 50;
  void ClearReceive();
  void SetDtr(bool on);
  void SetRts(bool on);
  // Queues text for sending; echoes "< " + text on the monitor when "Send Cmd" is checked and
  // the echo is not switched off, whether or not the port is open.
  void SendRaw(std::string_view text);
  // Ends a Holux transfer mode: wait cursor until NMEA flows again, "$PHLX827" without waiting.
  void SendHoluxStop();
  bool PortOpen() const;
  // Reopens the open port at `baud` within the same connection: what is known of the device
  // stays (unlike OpenPort), what is queued goes out first, what arrived is cleared. When the
  // port does not take the rate it is opened again at the rate it had; false then, and when the
  // port is closed or the rate is not one of the table.
  bool ChangeRate(int baud);

 private:
  Services& svc_;
  std::string last_open_error_;
};

}  // namespace quarnel
