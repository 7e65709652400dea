// The virtual logger on a pseudo-terminal: the logger's bytes go to the terminal's master side,
// what a client program writes on the slave device reaches the logger, and the logger's timers
// run on the real monotonic clock inside a PollEventLoop.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "lib/virtual_logger.h"
#include "platform/poll_event_loop.h"
#include "platform/pty.h"

namespace quarnel::sim {

class PtyLink final : public SimLink {
 public:
  // Output the client has not taken yet is kept up to this many bytes; beyond it the oldest
  // bytes are lost.
  static constexpr size_t kMaxPendingBytes = 4u << 20;

  // Watches `pty` (already open) on `loop` until destroyed or hung up. When the terminal has
  // taken nothing for `staleMs` while output waits (no client, or one that stopped reading),
  // the waiting output and what the terminal holds unread are dropped, as bytes on a serial
  // line nobody listens to are lost: the next client starts with the current stream, not with
  // minutes of old sentences.
  PtyLink(PollEventLoop& loop, PtyDevice& pty, int staleMs = 5000);
  ~PtyLink() override;
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // The logger that receives the client's bytes (nullptr: they are dropped).
  void Attach(VirtualLogger* logger) { logger_ = logger; }

  // Runs the scheduled callbacks that are due and writes pending output. Returns how long the
  // loop may wait for descriptors before the next call is needed, ms (-1: no limit).
  int RunDue();
  // Serves until the loop is told to quit: descriptors, posted callbacks, the loop's timers and
  // this link's schedule.
  void Serve();

  bool HungUp() const { return hungUp_; }
  int Baud() const { return baud_; }
  size_t PendingBytes() const { return pending_.size(); }
  size_t LostBytes() const { return lostBytes_; }

  // SimLink
  int64_t NowMs() override;
  void Schedule(int64_t delayMs, std::function<void()> fn) override;
  void Send(std::string_view bytes) override;
  // The logger's UART rate. A terminal pair carries bytes at any rate, so the line's honesty is
  // modelled here: while the rate the client set on the terminal differs from the logger's,
  // what passes either way is framing noise (no "$", no line end), as on a real serial line.
  // A client that sets no rate finds the logger's rate at power-on on the terminal.
  void SetBaud(int baud) override;
  // The client's rate and the logger's differ.
  bool RatesDiffer() const;
  void HangUp() override;

 private:
  void OnReadable();
  void Flush();

  PollEventLoop& loop_;
  PtyDevice& pty_;
  VirtualLogger* logger_ = nullptr;
  int watch_ = -1;
  bool hungUp_ = false;
  int baud_ = 0;
  int staleMs_;
  int64_t lastTakenMs_ = 0;  // when the terminal last took output (or had none waiting)
  std::chrono::steady_clock::time_point start_;
  // Due time (ms on NowMs) to callbacks; equal keys keep their insertion order.
  std::multimap<int64_t, std::function<void()>> schedule_;
  std::string pending_;  // logger output the terminal has not taken yet
  size_t lostBytes_ = 0;
};

}  // namespace quarnel::sim
