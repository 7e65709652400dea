// A blocking TCP client connection with time-outs: what the FTP client needs of the network.
// Every wait is bounded by the time-out given to the call; nothing here runs on the event loop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnel {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket() { Close(); }
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Connects to `host` (a name or a numeric IPv4/IPv6 address) at `port` (1..65535), trying
  // each address the name resolves to until one answers; the whole attempt takes at most
  // `timeoutMs` milliseconds (the name look-up itself is not bounded). Closes a previous
  // connection first. On failure `error` says why and the socket stays closed.
  bool Connect(const std::string& host, int port, int timeoutMs, std::string& error);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // The numeric address of the other end ("127.0.0.1", "::1"); empty when not connected.
  const std::string& PeerAddress() const { return peer_; }

  // Sends all of `bytes`; false when the connection fails or no progress is made for
  // `timeoutMs` milliseconds.
  bool SendAll(std::string_view bytes, int timeoutMs);

  // Reads one line ending in LF (the LF and a CR before it are removed) into `line`. False at a
  // time-out of `timeoutMs` without a complete line, at the end of the stream or on an error;
  // `timedOut` tells the time-out apart. Lines longer than `maxLength` bytes are an error.
  bool ReadLine(std::string& line, int timeoutMs, bool& timedOut, size_t maxLength = 8192);

  // Reads what is available, at most `max` bytes, waiting up to `timeoutMs` milliseconds for
  // something to arrive. Returns the count read, 0 at the end of the stream, -1 on an error,
  // -2 at the time-out. Bytes already buffered by ReadLine come first.
  long Read(char* buffer, size_t max, int timeoutMs);

 private:
  // Waits until the socket is readable (or writable); 1 ready, 0 time-out, -1 error.
  int WaitReady(bool forWrite, int timeoutMs) const;

  int fd_ = -1;
  std::string peer_;
  std::string pending_;  // received bytes not yet handed out
};

}  // namespace quarnel
