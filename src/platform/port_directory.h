// The serial ports of the machine, and how the texts of the port box map to devices.
//
// A port is named by a name that keeps meaning the same device: its /dev/serial/by-id link when
// it has one (USB adapters), else its device path (/dev/ttyS0, /dev/rfcomm0, a pseudo-terminal).
// A port text is such a name, optionally followed by two blanks and a description (the texts of
// the port listing). Older texts "COM" + a number are still taken as input: they name the entry
// of that number in the listing as it is now (ports sorted by device path, numbered from 1),
// which changes when devices come and go, so the program turns them into names and never
// writes them itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quarnel {

struct PortEntry {
  int number = 0;            // 1..99, the position in the listing ("COMn" texts name it)
  std::string device;        // the device node now: /dev/ttyUSB0
  std::string friendlyName;  // USB vendor and product, "Bluetooth", or empty
  std::string byId = {};     // the /dev/serial/by-id link to the device, or empty

  // The name that keeps meaning this device: the by-id link, else the device node.
  const std::string& Name() const { return byId.empty() ? device : byId; }
};

class PortDirectory {
 public:
  virtual ~PortDirectory() = default;
  // The ports present now, numbered from 1 in a stable order.
  virtual std::vector<PortEntry> List() = 0;
  // The presence test of the port listing: whether the port of an entry is there now.
  virtual bool Present(const PortEntry& /*entry*/) { return true; }

  // The name of the port a text means: a "COMn" text (or a number) gives the Name() of entry
  // n; a path that is the device node or by-id link of an entry gives that entry's Name(); any
  // other path stays as it is. Empty when the text names no port.
  std::string StableName(const std::string& portText);
  // What to open for a port text: the device node of the entry it names (as StableName finds
  // it), else a path as it stands. Empty when the text names no port.
  std::string DeviceFor(const std::string& portText);
};

// The port part of a port text, without the description and the blanks around it: a path up to
// two blanks in a row ("/dev/ttyUSB0  FTDI FT232R" gives "/dev/ttyUSB0"), another text up to its
// first blank ("COM3  Prolific" gives "COM3").
std::string PortName(const std::string& portText);

// Whether a device node exists and can be opened now (opened without becoming the controlling
// terminal and closed at once). A node the user may not open (no permission) or that another
// program holds (busy) counts as present, so that opening it can tell the user why it fails.
bool DevicePresent(const std::string& device);

// The port number of a port text: case ignored; after a leading "COM" the digits that follow,
// otherwise the digits at the start; 0 when there are none.
int PortNumber(const std::string& text);

// Linux: ttyUSB, ttyACM, ttyS with a driver, rfcomm devices, and the devices that
// /dev/serial/by-id links lead to (each with its link). Entries are sorted by device path (digit
// runs compared as numbers) and numbered from 1; at most 99.
class LinuxPortDirectory : public PortDirectory {
 public:
  // devRoot and sysRoot stand for /dev and /sys (tests point them at a fake tree).
  explicit LinuxPortDirectory(std::string devRoot = "/dev", std::string sysRoot = "/sys")
      : dev_root_(std::move(devRoot)), sys_root_(std::move(sysRoot)) {}
  std::vector<PortEntry> List() override;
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
  std::vector<PortEntry>& Entries() { return entries_; }  // devices come and go in tests

 private:
  std::vector<PortEntry> entries_;
};

}  // namespace quarnel
