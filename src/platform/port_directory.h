// The serial ports of the machine, and how the texts of the port box map to devices.
//
// Port texts are "COM" + a number (the numbering of the port listing, with an optional friendly
// name after it) or a device path such as /dev/ttyUSB0, /dev/rfcomm0 or a pseudo-terminal.
#pragma once

#include <string>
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
};

// The port number of a port text: case ignored; after a leading "COM" the digits that follow,
// otherwise the digits at the start; 0 when there are none.
int PortNumber(const std::string& text);

// Linux: /dev/serial/by-id, ttyUSB, ttyACM, ttyS with a driver, rfcomm devices.
class LinuxPortDirectory : public PortDirectory {
 public:
  std::vector<PortEntry> List() override;
  std::string DeviceFor(const std::string& portText) override;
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
