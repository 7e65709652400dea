// Why a serial port could not be opened, told so that the user knows what to do: which group
// to join (and the command for it) or the udev rule, which program holds the port and how to
// stop it, or that the port is gone.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

// A process that has the device open.
struct PortHolder {
  int pid = 0;
  std::string name;  // the process's command name (/proc/PID/comm), such as "gpsd"
};

// What the system shows about a port that did not open. Gathered by GatherOpenFailure; the text
// is made from it alone, so that every case can be worded without the situation itself.
struct OpenFailure {
  std::string device;  // the path that was opened
  int error = 0;       // errno of the failed open

  // Permission denied: the device node's owner and group, and how the user stands to that group.
  std::string ownerName = {};
  std::string groupName = {};
  bool groupMayOpen = false;     // the group has read and write permission on the node
  bool userListed = false;       // the group database lists the user in that group
  bool processHasGroup = false;  // this process runs with that group (it joined before login)

  // Busy: the processes seen holding the device (only those whose descriptors this user may
  // read), and whether gpsd or ModemManager runs at all.
  std::vector<PortHolder> holders = {};
  bool gpsdRunning = false;
  bool modemManagerRunning = false;
};

// Reads what the system shows about `device` after an open failed with `err`: the node's owner,
// group and mode, the user's groups, and for a busy port the processes holding the device
// (through /proc/*/fd) and whether gpsd or ModemManager runs (through /proc/*/comm). This
// process itself is never counted as a holder.
OpenFailure GatherOpenFailure(const std::string& device, int err);

// The sentence for the user: "Port could not be opened: DEVICE: " and what went wrong, then what
// to do about it.
std::string DescribeOpenFailure(const OpenFailure& failure);

// The processes other than this one that have the character device `device` open, by pid. Only
// processes whose descriptors this user may read are seen.
std::vector<PortHolder> FindPortHolders(const std::string& device);

}  // namespace quarnel
