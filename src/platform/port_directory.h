// The serial ports of the machine, and how the texts of the port box map to devices.
//
// Port texts are "COM" + a number (the numbering of the port listing, with an optional friendly
// name after it) or a device path such as /dev/ttyUSB0, /dev/rfcomm0 or a pseudo-terminal.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarnel {

struct PortEntry {
  int number = 0;            // 1..99, the "COM" number shown to the user
  std::string device;        // /dev/... path
  std::string friendlyName;  // USB vendor and product, "Bluetooth", or empty
};

class PortDirectory {
 public:
  virtual ~PortDirectory() = default;
  // The ports present now, numbered from 1 in a stable order.
  virtual std::vector<PortEntry> List() = 0;
  // The device for a port text; empty when the text names no port.
  virtual std::string DeviceFor(const std::string& portText) = 0;
  // The presence test of the port listing: whether the port of an entry is there now.
  virtual bool Present(const PortEntry& /*entry*/) { return true; }
};

// Whether a device node exists and can be opened now (opened without becoming the controlling
// terminal and closed at once). A node the user may not open (no permission) counts as present,
// so that opening it can tell the user why it fails.
bool DevicePresent(const std::string& device);

// The port number of a port text: case ignored; after a leading "COM" the digits that follow,
// otherwise the digits at the start; 0 when there are none.
int PortNumber(const std::string& text);

// Linux: /dev/serial/by-id, ttyUSB, ttyACM, ttyS with a driver, rfcomm devices. Entries are
// sorted by device path (digit runs compared as numbers) and numbered from 1; at most 99.
class LinuxPortDirectory : public PortDirectory {
 public:
  // devRoot and sysRoot stand for /dev and /sys (tests point them at a fake tree).
  explicit LinuxPortDirectory(std::string devRoot = "/dev", std::string sysRoot = "/sys")
      : dev_root_(std::move(devRoot)), sys_root_(std::move(sysRoot)) {}
  std::vector<PortEntry> List() override;
  // A text starting with "/" is a device path as it stands (trimmed); otherwise the entry of
  // List() numbered PortNumber(text).
  std::string DeviceFor(const std::string& portText) override;
  // Bluetooth (rfcomm) ports are present without being opened (opening one starts a radio
  // connection); others by DevicePresent.
  bool Present(const PortEntry& entry) override;

 private:
  std::string dev_root_;
  std::string sys_root_;
};

// A fixed list, for tests and the in-process virtual logger.
class FixedPortDirectory : public PortDirectory {
 public:
  explicit FixedPortDirectory(std::vector<PortEntry> entries) : entries_(std::move(entries)) {}
  std::vector<PortEntry> List() override { return entries_; }
  std::string DeviceFor(const std::string& portText) override;

 private:
  std::vector<PortEntry> entries_;
};

}  // namespace quarnel
