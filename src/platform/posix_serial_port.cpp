// The serial port on POSIX termios: real devices (/dev/ttyUSB0, /dev/rfcomm0, ...) and
// pseudo-terminals.
//
// Bytes to send are queued for a transmit thread of the port's own, which only ever touches
// the queue and the descriptor. Received bytes are announced through a read watch on the event
// loop, so the receive handler runs on the loop thread.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/event_loop.h"
#include "platform/port_access.h"
#include "platform/serial_port.h"

namespace quarnel {

namespace {

struct BaudEntry {
  int baud;
  speed_t speed;
};

constexpr std::array<BaudEntry, 13> kBauds{{
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
    {921600, B921600},
}};

bool SpeedOf(int baud, speed_t& speed) {
  for (const BaudEntry& e : kBauds) {
    if (e.baud == baud) {
      speed = e.speed;
      return true;
    }
  }
  return false;
}

std::string OpenErrorText(const std::string& device, int err) {
  return DescribeOpenFailure(GatherOpenFailure(device, err));
}

class PosixSerialPort final : public SerialPort {
 public:
  explicit PosixSerialPort(EventLoop& loop) : loop_(loop) {}
  ~PosixSerialPort() override { Close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  bool Open(const std::string& device, int baud, std::string& error) override;
  void Close() override;
  bool IsOpen() const override { return fd_ >= 0; }
  int Baud() const override { return baud_; }

  void Write(std::string_view bytes) override;
  int PendingTransmit() const override;
  int PendingReceive() override;
  std::string Read(int maxBytes) override;
  void PurgeReceive() override;
  void SetDtr(bool on) override { SetModemLines(TIOCM_DTR, on); }
  void SetRts(bool on) override { SetModemLines(TIOCM_RTS, on); }

 private:
  void SetModemLines(int bits, bool on);
  void OnReadable();
  // The device went away: poll reports a hang-up or an error on the descriptor.
  bool HungUp() const;
  void ArmReceive();
  void StartTransmitter();
  void StopTransmitter();
  void TransmitLoop(int fd, int wakeFd);

  EventLoop& loop_;
  int fd_ = -1;
  int baud_ = 0;
  int watch_id_ = -1;

  // Transmit side, shared with the transmit thread.
  mutable std::mutex tx_mutex_;
  std::condition_variable tx_cv_;
  std::string tx_queue_;     // queued, not yet taken by the thread
  size_t tx_in_flight_ = 0;  // taken by the thread, not yet written
  bool tx_stop_ = false;
  int tx_wake_fd_ = -1;  // eventfd that ends the thread's wait for room to write
  std::thread tx_thread_;
};

bool PosixSerialPort::Open(const std::string& device, int baud, std::string& error) {
  error.clear();
  if (IsOpen()) {
    error = "Port has been opened already.";
    return false;
  }
  speed_t speed;
  if (!SpeedOf(baud, speed)) {
    error = "Port could not be opened: " + device + ": the baud rate " + std::to_string(baud) +
            " is not supported.";
    return false;
  }

  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = OpenErrorText(device, errno);
    return false;
  }
  auto fail = [&](int err) {
    error = OpenErrorText(device, err);
    close(fd);
    return false;
  };
  if (!isatty(fd)) return fail(ENOTTY);
  // Keep other programs out while the port is ours. Not every driver supports it.
  ioctl(fd, TIOCEXCL);

  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return fail(errno);
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return fail(errno);
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return fail(errno);
  tcflush(fd, TCIOFLUSH);

  const int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd < 0) return fail(errno);

  fd_ = fd;
  baud_ = baud;
  tx_wake_fd_ = wakeFd;
  StartTransmitter();
  watch_id_ = loop_.AddReadWatch(fd_, [this] { OnReadable(); });
  return true;
}

void PosixSerialPort::Close() {
  if (!IsOpen()) return;
  SetModemLines(TIOCM_DTR | TIOCM_RTS, false);
  StopTransmitter();
  tcflush(fd_, TCIOFLUSH);
  loop_.RemoveWatch(watch_id_);
  watch_id_ = -1;
  // The exclusive flag can outlive this descriptor (a pseudo-terminal whose other end stays
  // open); clear it so that the port can be opened again.
  ioctl(fd_, TIOCNXCL);
  close(fd_);
  close(tx_wake_fd_);
  fd_ = -1;
  tx_wake_fd_ = -1;
}

void PosixSerialPort::SetModemLines(int bits, bool on) {
  if (!IsOpen()) return;
  // Pseudo-terminals have no modem lines (ENOTTY/EINVAL); nothing to do there.
  ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

void PosixSerialPort::Write(std::string_view bytes) {
  if (!IsOpen() || bytes.empty()) return;
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    tx_queue_.append(bytes);
  }
  tx_cv_.notify_one();
}

int PosixSerialPort::PendingTransmit() const {
  if (!IsOpen()) return 0;
  size_t pending;
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    pending = tx_queue_.size() + tx_in_flight_;
  }
  int inDriver = 0;
  if (ioctl(fd_, TIOCOUTQ, &inDriver) == 0 && inDriver > 0) {
    pending += static_cast<size_t>(inDriver);
  }
  return static_cast<int>(std::min<size_t>(pending, INT32_MAX));
}

int PosixSerialPort::PendingReceive() {
  if (!IsOpen()) return 0;
  int waiting = 0;
  if (ioctl(fd_, FIONREAD, &waiting) != 0) return 0;
  return std::max(waiting, 0);
}

std::string PosixSerialPort::Read(int maxBytes) {
  if (!IsOpen()) return {};
  std::string bytes;
  if (maxBytes > 0) {
    bytes.resize(static_cast<size_t>(maxBytes));
    ssize_t n;
    do {
      n = read(fd_, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  ArmReceive();
  return bytes;
}

void PosixSerialPort::PurgeReceive() {
  if (!IsOpen()) return;
  // Clears the driver's input queue, pseudo-terminals included.
  tcflush(fd_, TCIFLUSH);
  ArmReceive();
}

void PosixSerialPort::ArmReceive() {
  if (watch_id_ >= 0) loop_.SetWatchEnabled(watch_id_, true);
}

void PosixSerialPort::OnReadable() {
  if (!IsOpen()) return;
  // One notification until the program reads or purges, so that a handler that leaves the
  // bytes waiting is not called again and again.
  loop_.SetWatchEnabled(watch_id_, false);
  const int waiting = PendingReceive();
  // Readable with nothing to read: the other end hung up (or the device went away). The watch
  // stays off, so the loop does not wake for it over and over.
  if (waiting <= 0) {
    if (HungUp() && on_hang_up_) on_hang_up_();
    return;
  }
  if (on_receive_) on_receive_(std::min(waiting, kReceiveBufferLength));
  // The handler may have closed (or even reopened) the port: touch nothing here.
}

bool PosixSerialPort::HungUp() const {
  pollfd p{fd_, POLLIN, 0};
  int n;
  do {
    n = poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void PosixSerialPort::StartTransmitter() {
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    tx_queue_.clear();
    tx_in_flight_ = 0;
    tx_stop_ = false;
  }
  tx_thread_ = std::thread(&PosixSerialPort::TransmitLoop, this, fd_, tx_wake_fd_);
}

void PosixSerialPort::StopTransmitter() {
  {
    std::lock_guard<std::mutex> lock(tx_mutex_);
    tx_stop_ = true;
    tx_queue_.clear();
  }
  tx_cv_.notify_one();
  const uint64_t one = 1;
  if (write(tx_wake_fd_, &one, sizeof one) < 0) {
    // The counter is already non-zero; the thread wakes anyway.
  }
  if (tx_thread_.joinable()) tx_thread_.join();
  tx_in_flight_ = 0;
}

void PosixSerialPort::TransmitLoop(int fd, int wakeFd) {
  std::unique_lock<std::mutex> lock(tx_mutex_);
  for (;;) {
    tx_cv_.wait(lock, [this] { return tx_stop_ || !tx_queue_.empty(); });
    if (tx_stop_) return;
    std::string chunk = std::move(tx_queue_);
    tx_queue_.clear();
    tx_in_flight_ = chunk.size();
    lock.unlock();

    size_t done = 0;
    bool stop = false;
    while (done < chunk.size() && !stop) {
      const ssize_t n = write(fd, chunk.data() + done, chunk.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
        std::lock_guard<std::mutex> g(tx_mutex_);
        tx_in_flight_ = chunk.size() - done;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The driver's buffer is full: sleep until there is room or the port closes.
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
          std::lock_guard<std::mutex> g(tx_mutex_);
          stop = tx_stop_;
        }
        // Hung up or failed without room to write: give up on these bytes.
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(fds[0].revents & POLLOUT)) {
          break;
        }
        continue;
      }
      // The device went away (EIO and the like): these bytes cannot be sent.
      break;
    }

    lock.lock();
    tx_in_flight_ = 0;
  }
}

}  // namespace

std::unique_ptr<SerialPort> MakePosixSerialPort(EventLoop& loop) {
  return std::make_unique<PosixSerialPort>(loop);
}

bool IsSupportedBaud(int baud) {
  speed_t speed;
  return SpeedOf(baud, speed);
}

}  // namespace quarnel
