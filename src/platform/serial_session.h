// A serial session as plain text, one event a line: "<ms> <direction> <text>".
//   ">"  a line the program sent (without its CR LF)
//   "<"  a line the program received (without its CR LF)
//   "="  bytes the program received that are not a text line (binary packets and blocks, noise
//        before a sentence, a line without its CR), exactly as they came, line end included
//   "*"  the program opened the port ("open <baud>") or closed it ("close")
// Bytes outside printable ASCII are written as \xNN and a backslash as "\\", so binary bytes
// survive a round trip. Lines starting with "#" are comments. A session captured from a real
// logger with a serial sniffer becomes one of these by writing each line in this form.
//
// RecordingPort sits where all of the program's traffic passes (its serial port) and writes
// such a session while passing every call through to the port it wraps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

namespace quarnel {

struct SessionEvent {
  enum class Kind : char { Sent = '>', Received = '<', Bytes = '=', Port = '*' };
  int64_t ms = 0;
  Kind kind = Kind::Sent;
  std::string text;
};

std::string FormatSessionEvent(const SessionEvent& e);
// The events of a session text; false and `error` ("line 12: ...") on a malformed line.
bool ParseSession(std::string_view text, std::vector<SessionEvent>& events, std::string& error);
std::string EscapeSessionText(std::string_view bytes);
std::string UnescapeSessionText(std::string_view text);

class RecordingPort final : public SerialPort {
 public:
  // `nowMs`: the time of each event; `out`: each event's line as it completes.
  RecordingPort(SerialPort& port, std::function<int64_t()> nowMs,
                std::function<void(const SessionEvent&)> out);

  bool Open(const std::string& device, int baud, std::string& error) override;
  void Close() override;
  bool IsOpen() const override { return port_.IsOpen(); }
  int Baud() const override { return port_.Baud(); }
  void Write(std::string_view bytes) override;
  int PendingTransmit() const override { return port_.PendingTransmit(); }
  int PendingReceive() override { return port_.PendingReceive(); }
  std::string Read(int maxBytes) override;
  void PurgeReceive() override { port_.PurgeReceive(); }
  void SetDtr(bool on) override { port_.SetDtr(on); }
  void SetRts(bool on) override { port_.SetRts(on); }

 private:
  // Emits each complete line of `pending` (LF-terminated, CR dropped) as a `kind` event.
  void Lines(std::string& pending, SessionEvent::Kind kind);
  // Emits the received bytes: printable lines ending in CR LF as lines, the rest as bytes.
  void Received();
  void Emit(SessionEvent::Kind kind, std::string text);

  SerialPort& port_;
  std::function<int64_t()> now_;
  std::function<void(const SessionEvent&)> out_;
  std::string sent_, received_;
};

}  // namespace quarnel
