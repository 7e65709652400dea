// What the user reads when a port does not open: the wording of every case from the facts
// alone, then the real situations on this machine (a node without permission, a port another
// process holds exclusively, a port that went away). The real ones need root to set up the node
// owners and to drop privileges in a child (root is never refused); they skip otherwise.

#include "platform/port_access.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/poll_event_loop.h"
#include "platform/port_directory.h"
#include "platform/serial_port.h"

namespace quarnel {
namespace {

TEST(DescribeOpenFailureTest, SaysWhatToDo) {
  struct Case {
    const char* name;
    OpenFailure facts;
    std::vector<std::string> says;
    std::vector<std::string> never;
  };
  const std::string prefix = "Port could not be opened: /dev/ttyUSB0: ";
  OpenFailure denied{.device = "/dev/ttyUSB0", .error = EACCES};
  denied.ownerName = "root";
  denied.groupName = "dialout";
  denied.groupMayOpen = true;
  OpenFailure listed = denied;
  listed.userListed = true;
  OpenFailure ownerOnly = denied;
  ownerOnly.ownerName = "alice";
  ownerOnly.groupName = "alice";
  ownerOnly.groupMayOpen = false;
  OpenFailure rootGroup = denied;
  rootGroup.groupName = "root";
  OpenFailure busy{.device = "/dev/ttyUSB0", .error = EBUSY};
  OpenFailure byGpsd = busy;
  byGpsd.holders = {{812, "gpsd"}};
  OpenFailure byTwo = busy;
  byTwo.holders = {{640, "ModemManager"}, {3001, "quarnel"}};
  OpenFailure byOther = busy;
  byOther.holders = {{77, "minicom"}, {78, "minicom"}};
  OpenFailure bothRunning = busy;
  bothRunning.gpsdRunning = true;
  bothRunning.modemManagerRunning = true;
  OpenFailure gone{.device = "/dev/ttyUSB0", .error = ENODEV};

  const Case cases[] = {
      {"not in the group",
       denied,
       {prefix + "permission denied. Add your user to the dialout group (sudo usermod -aG dialout "
                 "$USER) and log in again.",
        "60-quarnel.rules"},
       {}},
      {"in the group since this login",
       listed,
       {"dialout group", "log out and in again"},
       {"usermod"}},
      {"owner only",
       ownerOnly,
       {"only alice may open it", "60-quarnel.rules", "administrator"},
       {"usermod"}},
      {"group root is no advice",
       rootGroup,
       {"only root and the root group may open it"},
       {"usermod"}},
      {"held by gpsd",
       byGpsd,
       {prefix + "the port is in use by gpsd (process 812). Stop gpsd while Quarnel uses the port: "
                 "sudo systemctl stop gpsd.socket gpsd."},
       {"busy"}},
      {"held by two",
       byTwo,
       {"in use by ModemManager (process 640) and quarnel (process 3001).",
        "sudo systemctl stop ModemManager", "Another Quarnel has the port open"},
       {"gpsd"}},
      {"held by one program twice, advised once",
       byOther,
       {"minicom (process 77) and minicom (process 78). Close that program first."},
       {"first. Close"}},
      {"busy, holder unseen, services running",
       bothRunning,
       {prefix + "the port is busy; another program is using it.",
        "gpsd is running and may hold it: stop it with sudo systemctl stop gpsd.socket gpsd.",
        "ModemManager is running and may be probing it"},
       {"Neither"}},
      {"busy, holder unseen, no service",
       busy,
       {"busy", "Neither gpsd nor ModemManager is running"},
       {}},
      {"gone", gone, {prefix + "no such device. The port is not there (any more)", "Scan"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = DescribeOpenFailure(c.facts);
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    for (const std::string& s : c.says) EXPECT_NE(text.find(s), std::string::npos) << text;
    for (const std::string& s : c.never) EXPECT_EQ(text.find(s), std::string::npos) << text;
  }
}

TEST(OpenFailureOnThisMachine, AVanishedPortSaysSo) {
  // A /dev/serial/by-id link stays in the settings after its adapter was unplugged.
  const std::string link = ::testing::TempDir() + "quarnel-usb-Prolific-if00-port0";
  unlink(link.c_str());
  ASSERT_EQ(symlink("/dev/quarnel-unplugged-ttyUSB9", link.c_str()), 0);
  PollEventLoop loop;
  auto port = MakePosixSerialPort(loop);
  std::string error;
  EXPECT_FALSE(port->Open(link, 9600, error));
  EXPECT_EQ(error.rfind("Port could not be opened: " + link +
                            ": no such device. The port is not "
                            "there (any more): the logger was unplugged or switched off",
                        0),
            0u)
      << error;
  unlink(link.c_str());
}

// --- Real nodes and processes (root only) ---

// Runs fn in a child process as uid:gid with no supplementary groups and returns what it gave.
std::string RunAs(uid_t uid, gid_t gid, const std::function<std::string()>& fn) {
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    std::string result;
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
      result = "could not drop privileges";
    else
      result = fn();
    if (write(out[1], result.data(), result.size()) < 0) _exit(2);
    _exit(0);
  }
  close(out[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got;
}

std::string OpenError(const std::string& path) {
  PollEventLoop loop;
  auto port = MakePosixSerialPort(loop);
  std::string error;
  if (port->Open(path, 4800, error)) return "opened";
  return error;
}

// A pseudo-terminal whose terminal end is the port under test.
struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) path = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) close(master);
  }
  int master = -1;
  std::string path;
};

class OpenFailureAsUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set node owners and drop privileges";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    user_ = nobody->pw_uid;
    group_ = nobody->pw_gid;
    ASSERT_FALSE(pty_.path.empty()) << "no pseudo-terminal available";
  }
  uid_t user_ = 0;
  gid_t group_ = 0;
  Pty pty_;
};

TEST_F(OpenFailureAsUser, PermissionDeniedNamesTheGroupOrTheUdevRule) {
  const group* dialout = getgrnam("dialout");
  if (dialout == nullptr) GTEST_SKIP() << "no dialout group";
  const passwd* daemon = getpwnam("daemon");
  if (daemon == nullptr) GTEST_SKIP() << "no user daemon";
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
    std::string says;
  };
  const Case cases[] = {
      {0, dialout->gr_gid, 0660,
       "permission denied. Add your user to the dialout group (sudo usermod -aG dialout $USER) "
       "and log in again."},
      {daemon->pw_uid, 0, 0600, "permission denied: only daemon may open it. Quarnel's udev rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    ASSERT_EQ(chown(pty_.path.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(pty_.path.c_str(), c.mode), 0);
    const std::string error = RunAs(user_, group_, [&] { return OpenError(pty_.path); });
    EXPECT_EQ(error.rfind("Port could not be opened: " + pty_.path + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A helper process holds the terminal exclusively (TIOCEXCL), as gpsd does, until released.
class ExclusiveHolder {
 public:
  // As `uid` (and readable by processes of that user) when dropPrivileges, else as root.
  ExclusiveHolder(const std::string& path, bool dropPrivileges, uid_t uid, gid_t gid) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0 || pipe(release) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      close(release[1]);
      if (dropPrivileges) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
        prctl(PR_SET_DUMPABLE, 1);  // its /proc/PID/fd readable by the same user again
      }
      prctl(PR_SET_NAME, "gpsd");
      const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      if (fd < 0 || ioctl(fd, TIOCEXCL) != 0) _exit(3);
      if (write(ready[1], "r", 1) != 1) _exit(4);
      char c;
      while (read(release[0], &c, 1) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    ok_ = read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~ExclusiveHolder() {
    if (release_fd_ >= 0) close(release_fd_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  bool Ok() const { return ok_; }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool ok_ = false;
};

TEST_F(OpenFailureAsUser, APortHeldByAnotherProcessNamesItOrSaysBusy) {
  ASSERT_EQ(chown(pty_.path.c_str(), user_, group_), 0);
  ASSERT_EQ(chmod(pty_.path.c_str(), 0600), 0);
  for (const bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "holder of the same user" : "holder of another user");
    ExclusiveHolder holder(pty_.path, visible, user_, group_);
    ASSERT_TRUE(holder.Ok());
    const std::string said = RunAs(user_, group_, [&] {
      return OpenError(pty_.path) + "|" + (DevicePresent(pty_.path) ? "present" : "absent");
    });
    const std::string prefix = "Port could not be opened: " + pty_.path + ": ";
    if (visible) {
      EXPECT_NE(
          said.find(prefix + "the port is in use by gpsd (process " + std::to_string(holder.Pid()) +
                    "). Stop gpsd while Quarnel uses the "
                    "port: sudo systemctl stop gpsd.socket gpsd."),
          std::string::npos)
          << said;
    } else {
      // Its descriptors are hidden from this user, but its name is not.
      EXPECT_NE(said.find(prefix + "the port is busy; another program is using it. gpsd is "
                                   "running and may hold it"),
                std::string::npos)
          << said;
    }
    // The port listing keeps a busy port, so that opening it can say who holds it.
    EXPECT_NE(said.find("|present"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace quarnel
