#include "platform/port_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string_view>
#include <system_error>

namespace quarnel {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxPorts = 99;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "ttyUSB" followed by one or more digits, and nothing else.
bool IsNumberedName(std::string_view name, std::string_view prefix) {
  if (!StartsWith(name, prefix) || name.size() == prefix.size()) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     IsDigit);
}

// Orders device paths with runs of digits compared by value, so ttyUSB2 comes before ttyUSB10.
struct NaturalLess {
  bool operator()(const std::string& a, const std::string& b) const {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
      if (IsDigit(a[i]) && IsDigit(b[j])) {
        size_t ei = i;
        size_t ej = j;
        while (ei < a.size() && IsDigit(a[ei])) ++ei;
        while (ej < b.size() && IsDigit(b[ej])) ++ej;
        size_t si = i;
        size_t sj = j;
        while (si + 1 < ei && a[si] == '0') ++si;
        while (sj + 1 < ej && b[sj] == '0') ++sj;
        if (ei - si != ej - sj) return ei - si < ej - sj;
        const int cmp = a.compare(si, ei - si, b, sj, ej - sj);
        if (cmp != 0) return cmp < 0;
        if (ei - i != ej - j) return ei - i < ej - j;  // fewer leading zeros first
        i = ei;
        j = ej;
        continue;
      }
      if (a[i] != b[j]) return a[i] < b[j];
      ++i;
      ++j;
    }
    return a.size() - i < b.size() - j;
  }
};

// Removes a trailing "-<tag><digits>" such as "-if00" or "-port0".
void StripNumberedSuffix(std::string& name, std::string_view tag) {
  const size_t dash = name.rfind('-');
  if (dash == std::string::npos) return;
  const std::string_view tail = std::string_view(name).substr(dash + 1);
  if (IsNumberedName(tail, tag)) name.erase(dash);
}

// The readable name in a /dev/serial/by-id link name: the bus prefix ("usb-") and the interface
// and port suffixes ("-if00-port0") are dropped and "_" becomes a blank, so
// "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0" gives
// "Prolific Technology Inc. USB-Serial Controller". A serial number in the name stays.
std::string FriendlyNameFromById(const std::string& linkName) {
  std::string name = linkName;
  const size_t dash = name.find('-');
  if (dash != std::string::npos && dash > 0 &&
      std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(dash),
                  [](char c) { return c >= 'a' && c <= 'z'; })) {
    name.erase(0, dash + 1);
  }
  StripNumberedSuffix(name, "port");
  StripNumberedSuffix(name, "if");
  std::replace(name.begin(), name.end(), '_', ' ');
  return Trim(name);
}

// Built-in UARTs: the kernel makes ttyS nodes for every possible 8250 port, most of them with no
// hardware behind them. A port counts when sysfs shows a device bound to a driver other than the
// "serial8250" placeholder (older kernels) and its UART type is not 0, "unknown" (newer kernels
// bind the placeholders to the generic "port" driver, so only the type tells them apart).
bool UartPresent(const fs::path& ttyDir) {
  std::error_code ec;
  const fs::path deviceLink = ttyDir / "device";
  if (!fs::exists(deviceLink, ec)) return false;
  const fs::path driver = deviceLink / "driver";
  const fs::file_status st = fs::symlink_status(driver, ec);
  if (ec || !fs::exists(st)) return false;
  const fs::path driverName =
      fs::is_symlink(st) ? fs::read_symlink(driver, ec).filename() : driver.filename();
  if (ec || driverName == "serial8250") return false;
  std::ifstream typeFile(ttyDir / "type");
  int type = -1;
  if (typeFile >> type && type == 0) return false;
  return true;
}

bool IsPath(const std::string& name) {
  return !name.empty() && name.front() == '/';
}

// The entry a port name means: by number for "COMn" texts, else by device node or by-id link.
const PortEntry* FindEntry(const std::vector<PortEntry>& entries, const std::string& name) {
  if (!IsPath(name)) {
    const int number = PortNumber(name);
    for (const PortEntry& e : entries) {
      if (number > 0 && e.number == number) return &e;
    }
    return nullptr;
  }
  for (const PortEntry& e : entries) {
    if (e.device == name || e.byId == name) return &e;
  }
  return nullptr;
}

}  // namespace

int PortNumber(const std::string& text) {
  size_t i = 0;
  if (text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') &&
      (text[1] == 'O' || text[1] == 'o') && (text[2] == 'M' || text[2] == 'm')) {
    i = 3;
  }
  int number = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    if (number > (std::numeric_limits<int>::max() - digit) / 10) {
      number = std::numeric_limits<int>::max();  // far beyond any port; names none
    } else {
      number = number * 10 + digit;
    }
  }
  return number;
}

std::vector<PortEntry> LinuxPortDirectory::List() {
  const fs::path dev = fs::path(dev_root_).lexically_normal();
  const fs::path sysTty = fs::path(sys_root_) / "class" / "tty";
  struct Found {
    std::string friendlyName;
    std::string byId;
  };
  std::map<std::string, Found, NaturalLess> found;  // by device path
  std::error_code ec;

  // USB adapters by their stable names; the link leads to the device node.
  const fs::path byId = dev / "serial" / "by-id";
  for (fs::directory_iterator it(byId, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkEc;
    const fs::path target = fs::read_symlink(it->path(), linkEc);
    if (linkEc) continue;
    const fs::path device =
        target.is_absolute() ? target.lexically_normal() : (byId / target).lexically_normal();
    if (!fs::exists(device, linkEc)) continue;
    // A device with several links keeps the first by name, whatever the folder's order.
    const std::string link = it->path().lexically_normal().string();
    Found& f = found[device.string()];
    if (f.byId.empty() || link < f.byId) {
      f.byId = link;
      f.friendlyName = FriendlyNameFromById(it->path().filename().string());
    }
  }

  ec.clear();
  for (fs::directory_iterator it(dev, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::string device = (dev / name).string();
    if (IsNumberedName(name, "ttyUSB") || IsNumberedName(name, "ttyACM")) {
      found.try_emplace(device);
    } else if (IsNumberedName(name, "rfcomm")) {
      found[device].friendlyName = "Bluetooth";
    } else if (IsNumberedName(name, "ttyS")) {
      if (UartPresent(sysTty / name)) found.try_emplace(device);
    }
  }

  std::vector<PortEntry> entries;
  for (auto& [device, f] : found) {
    if (static_cast<int>(entries.size()) >= kMaxPorts) break;
    entries.push_back({static_cast<int>(entries.size()) + 1, device, f.friendlyName, f.byId});
  }
  return entries;
}

std::string PortName(const std::string& portText) {
  const std::string text = Trim(portText);
  const size_t end = IsPath(text) ? text.find("  ") : text.find_first_of(" \t");
  return end == std::string::npos ? text : Trim(text.substr(0, end));
}

std::string PortDirectory::StableName(const std::string& portText) {
  const std::string name = PortName(portText);
  if (name.empty()) return {};
  const std::vector<PortEntry> entries = List();
  const PortEntry* e = FindEntry(entries, name);
  if (e != nullptr) return e->Name();
  return IsPath(name) ? name : std::string();
}

std::string PortDirectory::DeviceFor(const std::string& portText) {
  const std::string name = PortName(portText);
  if (name.empty()) return {};
  const std::vector<PortEntry> entries = List();
  const PortEntry* e = FindEntry(entries, name);
  if (e != nullptr) return e->device;
  return IsPath(name) ? name : std::string();
}

bool DevicePresent(const std::string& device) {
  int fd;
  do {
    fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == EACCES || errno == EPERM || errno == EBUSY;
  close(fd);
  return true;
}

bool LinuxPortDirectory::Present(const PortEntry& entry) {
  const std::string name = fs::path(entry.device).filename().string();
  if (IsNumberedName(name, "rfcomm") || entry.friendlyName.find("Bluetooth") != std::string::npos)
    return true;
  return DevicePresent(entry.device);
}

}  // namespace quarnel
