/*
 * Keeps a pseudo-terminal pair in PtyDevice. Open creates it raw at 115200 baud, and Read and
 * Write move bytes through the non-blocking master. The two baud calls map numeric rates to
 * termios speeds through one table. Close releases both descriptors; it is also run by the
 * destructor and at the start of Open. The symlink helpers put a fixed name on the slave path and
 * remove that name only while it still points at the same target.
 */
#include "platform/pty.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarnel {

namespace {

std::string Errno(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

PtyDevice::~PtyDevice() {
  Close();
}

namespace {

struct PtySpeed {
  int baud;
  speed_t speed;
};

// Used in both directions: a rate missing here reads back as 0 in ClientBaud and is ignored by
// SetClientBaud.
constexpr PtySpeed kPtySpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

int PtyDevice::ClientBaud() const {
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return 0;
  const speed_t speed = cfgetospeed(&t);
  for (const PtySpeed& s : kPtySpeeds) {
    if (s.speed == speed) return s.baud;
  }
  return 0;
}

void PtyDevice::SetClientBaud(int baud) {
  // The slave is preferred because the terminal settings belong to it; the master is the fallback.
  const int fd = slave_ >= 0 ? slave_ : master_;
  termios t{};
  if (fd < 0 || tcgetattr(fd, &t) != 0) return;
  for (const PtySpeed& s : kPtySpeeds) {
    if (s.baud == baud) {
      // cfsetspeed sets the input and output speed together.
      cfsetspeed(&t, s.speed);
      tcsetattr(fd, TCSANOW, &t);
      return;
    }
  }
}

bool PtyDevice::Open(std::string& error) {
  // Closing first keeps a second Open from leaking the previous pair.
  Close();
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error = Errno("posix_openpt");
    return false;
  }
  char name[128];
  // grantpt and unlockpt must succeed before the slave can be opened; ptsname_r writes its path
  // into `name`.
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    error = Errno("pseudo-terminal set-up");
    close(master);
    return false;
  }
  // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    error = Errno(name);
    close(master);
    return false;
  }
  termios tio{};
  if (tcgetattr(slave, &tio) != 0) {
    error = Errno("tcgetattr");
    close(slave);
    close(master);
    return false;
  }
  cfmakeraw(&tio);
  // CLOCAL ignores modem status lines and CREAD enables receiving; VMIN 1 with VTIME 0 lets a
  // client's read return as soon as one byte is there.
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(slave, TCSANOW, &tio) != 0) {
    error = Errno("tcsetattr");
    close(slave);
    close(master);
    return false;
  }
  // Non-blocking, so Read and Write get EAGAIN instead of stalling the event loop.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  master_ = master;
  slave_ = slave;
  slavePath_ = name;
  return true;
}

std::string PtyDevice::Read(bool& error, size_t max) {
  error = false;
  if (master_ < 0 || max == 0) return {};
  std::string buf(max, '\0');
  ssize_t n;
  do {
    n = read(master_, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // End of file, or any failure other than EAGAIN/EWOULDBLOCK, means the terminal is gone;
    // EAGAIN only means nothing is waiting.
    error = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    return {};
  }
  buf.resize(static_cast<size_t>(n));
  return buf;
}

size_t PtyDevice::Write(std::string_view bytes, bool& error) {
  error = false;
  size_t done = 0;
  while (master_ >= 0 && done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A full queue (EAGAIN) ends the loop with the partial count and no error.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) error = true;
    break;
  }
  return done;
}

void PtyDevice::DropUnread() {
  // TCIFLUSH on the slave discards the input queue of the client's side, which holds the bytes
  // written through the master.
  if (slave_ >= 0) tcflush(slave_, TCIFLUSH);
}

void PtyDevice::Close() {
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  master_ = -1;
  slave_ = -1;
}

bool MakeSymlink(const std::string& linkPath, const std::string& target, std::string& error) {
  struct stat st {};
  // lstat instead of stat, so the link itself is examined and a dangling link is still found.
  if (lstat(linkPath.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) {
      error = linkPath + ": exists and is not a symbolic link; not replacing it";
      return false;
    }
    if (unlink(linkPath.c_str()) != 0) {
      error = Errno(linkPath.c_str());
      return false;
    }
  }
  if (symlink(target.c_str(), linkPath.c_str()) != 0) {
    error = Errno(linkPath.c_str());
    return false;
  }
  return true;
}

void RemoveSymlink(const std::string& linkPath, const std::string& target) {
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
  char buf[4096];
  const ssize_t n = readlink(linkPath.c_str(), buf, sizeof buf);
  // readlink does not terminate the buffer, so only the `n` bytes it returned are compared with
  // `target`.
  if (n < 0 || std::string(buf, static_cast<size_t>(n)) != target) return;
  unlink(linkPath.c_str());
}

}  // namespace quarnel
