/*
 * Implements the blocking client on a non-blocking descriptor. Connect resolves the host and tries
 * each address through ConnectOne within one shared deadline. SendAll, Read and ReadLine retry
 * their system calls and wait in WaitReady (poll) whenever the socket would block. ReadLine keeps
 * any bytes past the returned line in pending_, and Read hands those out first, so both kinds of
 * read can be mixed on one connection.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace quarnel {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero: a passed deadline gives poll a zero time-out instead of a negative one, which
// poll treats as waiting forever.
int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string NumericAddress(const sockaddr* addr, socklen_t length) {
  char text[NI_MAXHOST] = {};
  // NI_NUMERICHOST avoids a reverse name look-up; on failure the peer address stays empty.
  if (getnameinfo(addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return text;
}

// One non-blocking connection attempt to one address, bounded by `timeoutMs`; the descriptor
// (blocking mode off) or -1 with `err` set.
int ConnectOne(const addrinfo* ai, int timeoutMs, int& err) {
  const int fd =
      ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  // A connect can finish at once, for example on a local address.
  if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return fd;
  if (errno != EINPROGRESS) {
    err = errno;
    ::close(fd);
    return -1;
  }
  // The socket turns writable once the connect has finished, whether it succeeded or failed;
  // SO_ERROR tells which.
  pollfd p{fd, POLLOUT, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) {
    err = r == 0 ? ETIMEDOUT : errno;
    ::close(fd);
    return -1;
  }
  int soError = 0;
  socklen_t len = sizeof soError;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0 || soError != 0) {
    // If getsockopt itself failed, soError is still 0 and errno gives the reason.
    err = soError ? soError : errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The moved-from object gets -1, so its destructor closes nothing.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      peer_(std::move(other.peer_)),
      pending_(std::move(other.pending_)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    // Releases this socket's own descriptor before taking over the other's.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    peer_ = std::move(other.peer_);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

void TcpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  peer_.clear();
  pending_.clear();
}

bool TcpSocket::Connect(const std::string& host, int port, int timeoutMs, std::string& error) {
  // The old connection is closed even when the arguments below are rejected.
  Close();
  if (host.empty() || port <= 0 || port > 65535) {
    error = "No host or port to connect to.";
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (gai != 0) {
    error = "Host " + host + " not found (" + ::gai_strerror(gai) + ").";
    return false;
  }
  // One deadline covers all addresses. With timeoutMs 5000, a first address that times out uses
  // all 5000 ms, and the next pass finds 0 ms left and stops.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // If no address is tried at all, the message reads "timed out".
  int err = ETIMEDOUT;
  // The fd_ < 0 condition ends the loop at the first address that connects.
  for (const addrinfo* ai = list; ai && fd_ < 0; ai = ai->ai_next) {
    const int left = RemainingMs(deadline);
    if (left == 0) {
      err = ETIMEDOUT;
      break;
    }
    const int fd = ConnectOne(ai, left, err);
    if (fd >= 0) {
      fd_ = fd;
      peer_ = NumericAddress(ai->ai_addr, ai->ai_addrlen);
    }
  }
  ::freeaddrinfo(list);
  if (fd_ < 0) {
    error = "Could not connect to " + host + ":" + std::to_string(port) + " (" +
            (err == ETIMEDOUT ? std::string("timed out") : std::string(std::strerror(err))) + ").";
    return false;
  }
  return true;
}

int TcpSocket::WaitReady(bool forWrite, int timeoutMs) const {
  pollfd p{fd_, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // Any positive poll count becomes 1; 0 (time-out) and -1 (error) pass through.
  return r > 0 ? 1 : r;
}

bool TcpSocket::SendAll(std::string_view bytes, int timeoutMs) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end the
    // process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The time-out bounds each stall separately, not the whole send: every wait may take the full
    // timeoutMs.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitReady(true, timeoutMs) == 1)
      continue;
    // n == 0, or any other error, ends the send as a failure.
    return false;
  }
  return true;
}

long TcpSocket::Read(char* buffer, size_t max, int timeoutMs) {
  if (max == 0) return 0;
  if (!pending_.empty()) {
    const size_t n = std::min(max, pending_.size());
    std::memcpy(buffer, pending_.data(), n);
    pending_.erase(0, n);
    return static_cast<long>(n);
  }
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, max, 0);
    // n == 0 is the end of the stream, returned as 0.
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    const int ready = WaitReady(false, timeoutMs);
    // -2 lets the caller tell a time-out apart from an error.
    if (ready == 0) return -2;
    if (ready < 0) return -1;
  }
}

bool TcpSocket::ReadLine(std::string& line, int timeoutMs, bool& timedOut, size_t maxLength) {
  timedOut = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched first, so a line that arrived with an earlier chunk is returned
    // without calling recv.
    const size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      line.assign(pending_, 0, lf);
      pending_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // The limit is checked only when no LF is buffered, so the buffer can pass maxLength by up to
    // one chunk. With 8192, 8000 buffered bytes still read on, and one more 4096-byte chunk
    // (12096) fails on the next pass.
    if (pending_.size() > maxLength || fd_ < 0) return false;
    char chunk[4096];
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n > 0) {
      pending_.append(chunk, static_cast<size_t>(n));
      continue;
    }
    // At the end of the stream, any partial line stays in pending_, where Read can still return
    // it.
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Waits only for the time left in the whole call, so a line trickling in byte by byte still
    // ends at the deadline.
    const int ready = WaitReady(false, RemainingMs(deadline));
    if (ready == 0) {
      timedOut = true;
      return false;
    }
    if (ready < 0) return false;
  }
}

}  // namespace quarnel
