// A serial port: open at a baud rate without flow control, queue bytes for sending, read what
// arrived, purge, modem lines, and a receive notification delivered on the event loop thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quarnel {

class EventLoop;

class SerialPort {
 public:
  // Largest amount announced by one receive notification and read at once (8 KiB buffer).
  static constexpr int kReceiveBufferLength = 8192;

  virtual ~SerialPort() = default;

  // Opens `device` (a path such as /dev/ttyUSB0 or a pseudo-terminal) at `baud`, 8N1, no flow
  // control. On failure returns false and sets `error` to a sentence for the user that says
  // what to do (port_access.h: the group to join, the program holding the port, a port gone).
  virtual bool Open(const std::string& device, int baud, std::string& error) = 0;
  // Drops DTR and RTS, purges both directions and closes. Nothing happens when closed.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual int Baud() const = 0;

  // Queues bytes for transmission and returns at once.
  virtual void Write(std::string_view bytes) = 0;
  // Bytes still queued for transmission.
  virtual int PendingTransmit() const = 0;
  // Bytes waiting to be read.
  virtual int PendingReceive() = 0;
  // Reads up to maxBytes waiting bytes; returns them (possibly fewer, never blocks).
  virtual std::string Read(int maxBytes) = 0;
  // Discards received bytes not yet read.
  virtual void PurgeReceive() = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void SetRts(bool on) = 0;

  // Called on the loop thread, with the number of waiting bytes (at most kReceiveBufferLength),
  // when bytes have arrived. After a notification the next one comes only once the program has
  // read or purged, so a handler that leaves the bytes waiting is not called over and over.
  void SetReceiveHandler(std::function<void(int)> handler) { on_receive_ = std::move(handler); }
  // Called on the loop thread when the open device went away (unplugged, or the other end of a
  // pseudo-terminal closed). The port stays open until the program closes it; nothing more
  // arrives meanwhile.
  void SetHangUpHandler(std::function<void()> handler) { on_hang_up_ = std::move(handler); }

 protected:
  std::function<void(int)> on_receive_;
  std::function<void()> on_hang_up_;
};

// POSIX termios port for real devices and pseudo-terminals. Bytes are written by a transmit
// thread of its own; receive notifications come through the event loop's descriptor watch.
std::unique_ptr<SerialPort> MakePosixSerialPort(EventLoop& loop);

// Maps a termios-style baud value; returns false for a rate the line does not support.
bool IsSupportedBaud(int baud);

}  // namespace quarnel
