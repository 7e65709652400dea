// An in-memory serial line between the program and a simulated device, in virtual time.
//
// Bytes take the time a real line needs (10 bits per byte at the baud rate) and arrive in
// slices, so sentences are split across notifications as on a real port. When the two ends
// use different baud rates, what arrives is noise that holds no line ends or "$".
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/serial_port.h"
#include "platform/virtual_event_loop.h"

namespace quarnel {

// The device end of the line.
class PortPeer {
 public:
  virtual ~PortPeer() = default;
  // Bytes from the program, as they finish arriving.
  virtual void OnHostBytes(std::string_view bytes) = 0;
  // The program opened (true) or closed the port.
  virtual void OnHostOpen(bool /*open*/) {}
};

class MemoryPort final : public SerialPort {
 public:
  explicit MemoryPort(VirtualEventLoop& loop) : loop_(loop) {}

  void SetPeer(PortPeer* peer) { peer_ = peer; }
  // Several devices on one machine: the peer (nullptr: nothing connected, the line stays silent)
  // and its baud rate (0: whatever the program opens with) behind `device`. Once any device has
  // been set this way, Open connects to that device's peer and fails with "no such device" for
  // devices not set. Setting the device that is open now takes effect at once.
  void SetPeerFor(const std::string& device, PortPeer* peer, int peerBaud = 0);
  // The open device goes away (unplugged): the hang-up handler runs on the loop.
  void SimulateHangUp();
  // The device's own baud rate (default: whatever the program opens with).
  void SetPeerBaud(int baud) { peer_baud_ = baud; }
  int PeerBaud() const { return peer_baud_ ? peer_baud_ : baud_; }
  // Devices that cannot be opened (as if missing); Open fails with a clear message.
  void SetOpenFails(bool fails) { open_fails_ = fails; }
  const std::string& Device() const { return device_; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  // Everything the program has written since open (for tests).
  const std::string& Written() const { return written_; }
  void ClearWritten() { written_.clear(); }

  // The device sends bytes; they arrive over the line's transmission time.
  void PeerSend(std::string_view bytes);

  bool Open(const std::string& device, int baud, std::string& error) override;
  void Close() override;
  bool IsOpen() const override { return open_; }
  int Baud() const override { return baud_; }
  void Write(std::string_view bytes) override;
  int PendingTransmit() const override;
  int PendingReceive() override { return static_cast<int>(rx_.size()); }
  std::string Read(int maxBytes) override;
  void PurgeReceive() override;
  void SetDtr(bool on) override { dtr_ = open_ && on; }
  void SetRts(bool on) override { rts_ = open_ && on; }

 private:
  int64_t ByteTimeUs() const;
  void Arrive(std::string bytes, uint64_t generation);
  void Notify();

  struct DevicePeer {
    PortPeer* peer = nullptr;
    int baud = 0;
  };

  VirtualEventLoop& loop_;
  PortPeer* peer_ = nullptr;
  std::map<std::string, DevicePeer> device_peers_;
  std::string device_;
  int baud_ = 0;
  int peer_baud_ = 0;
  bool open_ = false;
  bool open_fails_ = false;
  bool hung_up_ = false;  // the open device went away; nothing passes until the next open
  bool dtr_ = false;
  bool rts_ = false;
  bool notify_armed_ = true;
  bool notify_posted_ = false;
  uint64_t generation_ = 0;  // bumped by Close so bytes in flight are dropped
  std::string rx_;
  std::string written_;
  int64_t tx_line_free_us_ = 0;  // host -> device line busy until
  int64_t rx_line_free_us_ = 0;  // device -> host line busy until
  int64_t tx_pending_bytes_ = 0;
};

}  // namespace quarnel
