// The virtual logger as the device end of the in-memory port, in virtual time: what the
// program sends reaches the logger as it finishes arriving, what the logger sends takes the
// line's time, and a baud change of the logger makes a program at the old rate see noise.
#pragma once

#include <memory>

#include "lib/virtual_logger.h"
#include "platform/memory_port.h"
#include "platform/virtual_event_loop.h"

namespace quarnel::sim {

class InProcessLink final : public SimLink, public PortPeer {
 public:
  // Becomes the port's peer until destroyed.
  InProcessLink(VirtualEventLoop& loop, MemoryPort& port);
  ~InProcessLink() override;
  InProcessLink(const InProcessLink&) = delete;
  InProcessLink& operator=(const InProcessLink&) = delete;

  // The logger that receives the program's bytes (nullptr: bytes are dropped).
  void Attach(VirtualLogger* logger) { logger_ = logger; }
  bool HungUp() const { return hungUp_; }

  // SimLink
  int64_t NowMs() override { return loop_.NowMs(); }
  void Schedule(int64_t delayMs, std::function<void()> fn) override;
  void Send(std::string_view bytes) override;
  void SetBaud(int baud) override { port_.SetPeerBaud(baud); }
  // The program's port sees the line go down, as a USB or Bluetooth port does, once the bytes
  // already on the line have arrived.
  void HangUp() override {
    hungUp_ = true;
    loop_.ScheduleIn(kLineDrainMs, [this] { port_.SimulateHangUp(); });
  }

  // PortPeer
  void OnHostBytes(std::string_view bytes) override;

 private:
  static constexpr int64_t kLineDrainMs = 30;  // more than the port's delivery slice
  VirtualEventLoop& loop_;
  MemoryPort& port_;
  VirtualLogger* logger_ = nullptr;
  bool hungUp_ = false;
};

// A virtual logger wired to a memory port and powered on: the usual set-up of engine tests.
class InProcessLogger {
 public:
  InProcessLogger(VirtualEventLoop& loop, MemoryPort& port, const LoggerOptions& options = {});

  VirtualLogger& Logger() { return logger_; }
  InProcessLink& Link() { return link_; }

 private:
  InProcessLink link_;
  VirtualLogger logger_;
};

}  // namespace quarnel::sim
