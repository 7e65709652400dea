/*
 * Converts session events to and from text lines of the form "<ms> <kind char> <escaped text>".
 * RecordingPort wraps a SerialPort and forwards every call to it. It also emits a time-stamped
 * event for each open, close, sent line, received line or run of raw bytes. Sent and received
 * bytes wait in separate buffers until a line feed completes them.
 */
#include "platform/serial_session.h"

#include <cstdio>
#include <utility>

namespace quarnel {

std::string EscapeSessionText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // A backslash is doubled and each byte outside printable ASCII becomes \xHH with upper-case
    // hex (CR becomes \x0D), so every event stays on one line and UnescapeSessionText restores it.
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u > 0x7E) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::string UnescapeSessionText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The doubled backslash is tested first, so "\\x41" is read as a backslash followed by the
    // literal text "x41".
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatSessionEvent(const SessionEvent& e) {
  // The Kind value is the direction character itself ('>', '<', '=' or '*').
  return std::to_string(e.ms) + ' ' + static_cast<char>(e.kind) + ' ' + EscapeSessionText(e.text);
}

bool ParseSession(std::string_view text, std::vector<SessionEvent>& events, std::string& error) {
  events.clear();
  int number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The count includes blank and comment lines, so an error names the line as it stands in the
    // text.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const size_t space = line.find(' ');
    SessionEvent e;
    // There must be at least one character before the space and a direction after it. For "120 >
    // AT", space is 3, dir is '>' and the text starts at index 6 ("AT"). "120 >" is valid with
    // empty text.
    bool ok = space != std::string_view::npos && space > 0 && space + 2 <= line.size();
    for (size_t i = 0; ok && i < space; ++i) ok = line[i] >= '0' && line[i] <= '9';
    const char dir = ok ? line[space + 1] : '\0';
    ok = ok && (dir == '>' || dir == '<' || dir == '=' || dir == '*') &&
         (space + 2 == line.size() || line[space + 2] == ' ');
    if (!ok) {
      error = "line " + std::to_string(number) + ": not \"<ms> <direction> <text>\"";
      return false;
    }
    e.ms = std::stoll(std::string(line.substr(0, space)));
    e.kind = static_cast<SessionEvent::Kind>(dir);
    if (space + 3 <= line.size()) e.text = UnescapeSessionText(line.substr(space + 3));
    events.push_back(std::move(e));
  }
  return true;
}

RecordingPort::RecordingPort(SerialPort& port, std::function<int64_t()> nowMs,
                             std::function<void(const SessionEvent&)> out)
    : port_(port), now_(std::move(nowMs)), out_(std::move(out)) {
  // The wrapped port's handlers now call into this object, so handlers set on the RecordingPort
  // are the ones reached; this object must outlive the port's use of them.
  port_.SetReceiveHandler([this](int count) {
    if (on_receive_) on_receive_(count);
  });
  port_.SetHangUpHandler([this] {
    if (on_hang_up_) on_hang_up_();
  });
}

bool RecordingPort::Open(const std::string& device, int baud, std::string& error) {
  const bool opened = port_.Open(device, baud, error);
  if (opened) {
    // Both buffers are cleared so an unfinished line from an earlier session is not joined to the
    // new one.
    sent_.clear();
    received_.clear();
    Emit(SessionEvent::Kind::Port, "open " + std::to_string(baud));
  }
  return opened;
}

void RecordingPort::Close() {
  // IsOpen is checked before closing, so only a real close is recorded.
  if (port_.IsOpen()) Emit(SessionEvent::Kind::Port, "close");
  port_.Close();
}

void RecordingPort::Write(std::string_view bytes) {
  port_.Write(bytes);
  // Bytes written while closed are not recorded.
  if (!port_.IsOpen()) return;
  sent_.append(bytes);
  Lines(sent_, SessionEvent::Kind::Sent);
}

std::string RecordingPort::Read(int maxBytes) {
  std::string bytes = port_.Read(maxBytes);
  // Received bytes are recorded only when they are read, so purged bytes never appear in the
  // session.
  received_.append(bytes);
  Received();
  return bytes;
}

namespace {

bool Printable(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

}  // namespace

// A line that ends in CR LF and is otherwise printable becomes a Received event without the CR LF;
// any other line, LF included, becomes Bytes. "OK\r\n\x01\n" gives Received "OK", then Bytes
// "\x01\n". A tail with no LF is kept while it is printable (a final CR allowed); otherwise it is
// emitted as Bytes.
void RecordingPort::Received() {
  std::string_view rest = received_;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    if (lf == std::string_view::npos) {
      // The start of a line (its CR may have come already), or of bytes: wait for more.
      if (Printable(rest.back() == '\r' ? rest.substr(0, rest.size() - 1) : rest)) break;
      Emit(SessionEvent::Kind::Bytes, std::string(rest));
      rest = {};
      break;
    }
    if (lf > 0 && rest[lf - 1] == '\r' && Printable(rest.substr(0, lf - 1))) {
      Emit(SessionEvent::Kind::Received, std::string(rest.substr(0, lf - 1)));
    } else {
      Emit(SessionEvent::Kind::Bytes, std::string(rest.substr(0, lf + 1)));
    }
    rest.remove_prefix(lf + 1);
  }
  // Only the consumed prefix is removed; the kept tail stays for the next Read.
  received_.erase(0, received_.size() - rest.size());
}

// Each LF-ended piece, without a CR just before the LF, becomes one event, and the remainder stays
// in `pending`. "AT\r\nATI" emits "AT" and keeps "ATI".
void RecordingPort::Lines(std::string& pending, SessionEvent::Kind kind) {
  size_t start = 0;
  for (size_t lf = pending.find('\n'); lf != std::string::npos; lf = pending.find('\n', start)) {
    size_t end = lf;
    if (end > start && pending[end - 1] == '\r') --end;
    Emit(kind, pending.substr(start, end - start));
    start = lf + 1;
  }
  pending.erase(0, start);
}

void RecordingPort::Emit(SessionEvent::Kind kind, std::string text) {
  // Without a sink nothing is emitted and the clock is not read.
  if (out_) out_(SessionEvent{now_(), kind, std::move(text)});
}

}  // namespace quarnel
