/*
 * Turns a failed serial-port open into advice for the user in two steps: GatherOpenFailure reads
 * the system state into an OpenFailure, and DescribeOpenFailure words it, choosing by errno and
 * using only that struct. For permission errors it stats the device node and compares the node's
 * group with the group database and with this process's groups. For EBUSY it scans /proc for other
 * processes holding the same character device, and for gpsd or ModemManager by command name. Any
 * other error gathers nothing beyond the device path and errno.
 */
#include "platform/port_access.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace quarnel {

namespace {

bool AllDigits(std::string_view text) {
  // The empty check matters because std::all_of is true on an empty range; without it an empty
  // name would pass as a number.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Calls fn(pid, "/proc/PID") for every process but this one.
template <typename Fn>
void ForEachOtherProcess(Fn fn) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return;
  const pid_t self = getpid();
  while (const dirent* e = readdir(proc)) {
    if (!AllDigits(e->d_name)) continue;
    // atoi only ever sees a digit string here. A process that exits before fn runs just makes
    // HoldsDevice return false and CommandName return an empty name.
    const int pid = std::atoi(e->d_name);
    if (pid == self) continue;
    fn(pid, std::string("/proc/") + e->d_name);
  }
  closedir(proc);
}

std::string CommandName(const std::string& procDir) {
  std::ifstream in(procDir + "/comm");
  std::string name;
  // A missing or unreadable comm file leaves the name empty. getline drops the newline the kernel
  // puts after the name.
  std::getline(in, name);
  return name;
}

// Whether the process has a descriptor open on the character device `rdev`. A process whose
// descriptors this user may not read counts as not holding it.
bool HoldsDevice(const std::string& procDir, dev_t rdev) {
  const std::string fdDir = procDir + "/fd";
  DIR* fds = opendir(fdDir.c_str());
  if (fds == nullptr) return false;
  bool holds = false;
  while (const dirent* e = readdir(fds)) {
    if (!AllDigits(e->d_name)) continue;
    struct stat st {};
    // stat follows the /proc fd link to the open file itself, so st_rdev is the device number
    // behind that descriptor.
    if (stat((fdDir + "/" + e->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
        st.st_rdev == rdev) {
      holds = true;
      break;
    }
  }
  closedir(fds);
  return holds;
}

std::string UserName(uid_t uid) {
  if (const passwd* pw = getpwuid(uid)) return pw->pw_name;
  // An id with no database entry still reads well: uid 1001 without a passwd entry gives "user
  // 1001".
  return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  if (const group* gr = getgrgid(gid)) return gr->gr_name;
  return "group " + std::to_string(gid);
}

// Whether the group database lists this process's user in group `gid` (as a member or as the
// user's own group).
bool UserListedIn(gid_t gid) {
  const passwd* pw = getpwuid(geteuid());
  if (pw == nullptr) return false;
  const std::string name = pw->pw_name;
  const gid_t primary = pw->pw_gid;
  if (primary == gid) return true;
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  // The first try has room for 64 groups. If the user is in more, getgrouplist returns -1 and sets
  // count to the size needed, so the vector grows and the call runs once more.
  if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

bool ProcessHasGroup(gid_t gid) {
  if (getegid() == gid) return true;
  // With a size of 0, getgroups only returns the number of supplementary groups. The effective gid
  // is tested first because it need not be in that list.
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  const int got = getgroups(count, groups.data());
  if (got < 0) return false;
  // Trims to the count actually returned, which may be smaller than the first answer.
  groups.resize(static_cast<size_t>(got));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

constexpr std::string_view kUdevRule =
    "Quarnel's udev rule (60-quarnel.rules, installed with its package) gives the logged-in user "
    "access to MTK loggers and their USB-serial adapters once they are plugged in again";

std::string PermissionAdvice(const OpenFailure& f) {
  // Joining is offered only for a named, non-root group that has read and write on the node.
  // Example: crw-rw---- root:dialout with the user not listed gives the usermod advice for
  // dialout.
  const bool joinable = f.groupMayOpen && !f.groupName.empty() && f.groupName != "root";
  if (joinable && !f.userListed) {
    return "permission denied. Add your user to the " + f.groupName + " group (sudo usermod -aG " +
           f.groupName + " $USER) and log in again. " + std::string(kUdevRule) + ".";
  }
  // The user is listed in the database but the process lacks the group, so this session's groups
  // were set before the change.
  if (joinable && !f.processHasGroup) {
    return "permission denied. Your user is in the " + f.groupName +
           " group, but this session started before it was added: log out and in again.";
  }
  // Falls back to "its owner" when no owner name was gathered, such as when the stat in
  // GatherOpenFailure failed.
  std::string text = "permission denied: only " + (f.ownerName.empty() ? "its owner" : f.ownerName);
  if (f.groupMayOpen && !f.groupName.empty()) text += " and the " + f.groupName + " group";
  return text + " may open it. " + std::string(kUdevRule) +
         "; for another port, ask the administrator for access.";
}

// What to do about a program holding the port, by its command name.
std::string HolderAdvice(const std::string& name) {
  if (name == "gpsd")
    return "Stop gpsd while Quarnel uses the port: sudo systemctl stop gpsd.socket gpsd.";
  if (name == "ModemManager") {
    return "ModemManager is probing it: wait a few seconds and try again, or stop it (sudo "
           "systemctl stop ModemManager); Quarnel's udev rule keeps it away from loggers.";
  }
  if (name == "quarnel") return "Another Quarnel has the port open: close that one first.";
  return "Close that program first.";
}

std::string BusyAdvice(const OpenFailure& f) {
  if (!f.holders.empty()) {
    std::string text = "the port is in use by ";
    for (size_t i = 0; i < f.holders.size(); ++i) {
      // Separators trace as: none before the first, " and " before the last, ", " otherwise. Three
      // holders a, b, c give "a, b and c".
      if (i > 0) text += i + 1 == f.holders.size() ? " and " : ", ";
      text += f.holders[i].name + " (process " + std::to_string(f.holders[i].pid) + ")";
    }
    text += ".";
    // Advice is deduplicated by its text, so two gpsd holders, or two unknown programs, add their
    // sentence only once.
    std::vector<std::string> advised;
    for (const PortHolder& h : f.holders) {
      const std::string advice = HolderAdvice(h.name);
      if (std::find(advised.begin(), advised.end(), advice) != advised.end()) continue;
      advised.push_back(advice);
      text += " " + advice;
    }
    return text;
  }
  // No holder was seen, for example when only other users' processes hold the port. The text then
  // rests on whether gpsd or ModemManager runs at all.
  std::string text = "the port is busy; another program is using it.";
  if (f.gpsdRunning) {
    text += " gpsd is running and may hold it: stop it with sudo systemctl stop gpsd.socket gpsd.";
  }
  if (f.modemManagerRunning) {
    text +=
        " ModemManager is running and may be probing it: wait a few seconds and try again, or "
        "stop it with sudo systemctl stop ModemManager.";
  }
  if (!f.gpsdRunning && !f.modemManagerRunning) {
    text += " Neither gpsd nor ModemManager is running: close the program that uses the port.";
  }
  return text;
}

}  // namespace

std::vector<PortHolder> FindPortHolders(const std::string& device) {
  std::vector<PortHolder> holders;
  struct stat st {};
  // A path that cannot be stat'd or is not a character device yields no holders, so st_rdev is
  // never compared for other file types.
  if (stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return holders;
  ForEachOtherProcess([&](int pid, const std::string& dir) {
    if (HoldsDevice(dir, st.st_rdev)) holders.push_back({pid, CommandName(dir)});
  });
  // readdir gives no fixed order, so sorting by pid keeps the listing repeatable.
  std::sort(holders.begin(), holders.end(),
            [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
  return holders;
}

OpenFailure GatherOpenFailure(const std::string& device, int err) {
  OpenFailure f;
  f.device = device;
  f.error = err;
  if (err == EACCES || err == EPERM) {
    struct stat st {};
    if (stat(device.c_str(), &st) == 0) {
      f.ownerName = UserName(st.st_uid);
      f.groupName = GroupName(st.st_gid);
      // Both group bits are required: mode 0640 gives false, 0660 gives true.
      f.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
      f.userListed = UserListedIn(st.st_gid);
      // If stat fails, every permission field keeps its default and PermissionAdvice produces the
      // generic owner text.
      f.processHasGroup = ProcessHasGroup(st.st_gid);
    }
  } else if (err == EBUSY) {
    f.holders = FindPortHolders(device);
    // This second /proc pass runs even when holders were found, although BusyAdvice reads these
    // flags only when there are no holders.
    ForEachOtherProcess([&](int, const std::string& dir) {
      const std::string name = CommandName(dir);
      if (name == "gpsd") f.gpsdRunning = true;
      if (name == "ModemManager") f.modemManagerRunning = true;
    });
  }
  return f;
}

std::string DescribeOpenFailure(const OpenFailure& f) {
  const std::string text = "Port could not be opened: " + f.device + ": ";
  // ENOENT, ENXIO, ENODEV and EIO all share the unplugged-device text. Any errno not listed falls
  // to strerror in the default case.
  switch (f.error) {
    case EACCES:
    case EPERM:
      return text + PermissionAdvice(f);
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO:
      return text +
             "no such device. The port is not there (any more): the logger was unplugged or "
             "switched off, or the port's name is wrong. Connect the logger, switch it on and "
             "open its port again (Scan finds it).";
    case EBUSY:
      return text + BusyAdvice(f);
    case ENOTTY:
      return text + "not a serial port.";
    default:
      return text + std::strerror(f.error) + ".";
  }
}

}  // namespace quarnel
