/*
 * Replays a recorded session from the device side. Bytes the program writes are cut into lines,
 * and these lines and each port open or close are matched in order against the session's program
 * events in ProgramDid. Each match schedules on the loop the replies recorded up to the next
 * program event. The first mismatch is kept and stops all further replies. Differences reports
 * that mismatch and how many program events were never reached.
 */
#include "support/replay_peer.h"

#include <algorithm>
#include <utility>

namespace quarnel::test {

namespace {

bool ProgramEvent(const SessionEvent& e) {
  return e.kind == SessionEvent::Kind::Sent || e.kind == SessionEvent::Kind::Port;
}

std::string Describe(SessionEvent::Kind kind, const std::string& text) {
  return (kind == SessionEvent::Kind::Port ? "port " : "") +
         ("\"" + EscapeSessionText(text) + "\"");
}

}  // namespace

ReplayPeer::ReplayPeer(VirtualEventLoop& loop, MemoryPort& port, std::vector<SessionEvent> session)
    : loop_(loop), port_(port), session_(std::move(session)) {
  // Events recorded before the program's first action have nothing to anchor to, so they are
  // skipped.
  port_.SetPeer(this);
  while (next_ < session_.size() && !ProgramEvent(session_[next_])) ++next_;
}

int64_t ReplayPeer::LineMs(size_t bytes) const {
  // Ten bits per byte on the line. At 115200 baud, 20 bytes take 200000 / 115200 = 1 ms, rounded
  // down. A port with no baud set counts as 9600.
  const int baud = port_.Baud() > 0 ? port_.Baud() : 9600;
  return static_cast<int64_t>(bytes) * 10'000 / baud;
}

void ReplayPeer::OnHostOpen(bool open) {
  // A partial line left from before the open or close is dropped so it cannot join the next line.
  pending_.clear();
  ProgramDid(SessionEvent::Kind::Port, open ? "open " + std::to_string(port_.Baud()) : "close");
}

void ReplayPeer::OnHostBytes(std::string_view bytes) {
  pending_.append(bytes);
  size_t start = 0;
  for (size_t lf = pending_.find('\n'); lf != std::string::npos; lf = pending_.find('\n', start)) {
    size_t end = lf;
    // A CR before the LF is stripped, because session texts are compared without line ends.
    if (end > start && pending_[end - 1] == '\r') --end;
    ProgramDid(SessionEvent::Kind::Sent, pending_.substr(start, end - start));
    start = lf + 1;
  }
  pending_.erase(0, start);
}

void ReplayPeer::ProgramDid(SessionEvent::Kind kind, const std::string& text) {
  if (!difference_.empty()) return;
  if (next_ >= session_.size() || session_[next_].kind != kind || session_[next_].text != text) {
    difference_ = "program did " + Describe(kind, text) + " where the session has " +
                  (next_ < session_.size() ? Describe(session_[next_].kind, session_[next_].text)
                                           : std::string("nothing more"));
    return;
  }
  // The replies: as long after the program's event as recorded. The recording took the event
  // when the program wrote it and each reply when the program read it; here the event arrives
  // after its own line time and each reply takes its line time again, both taken off.
  const SessionEvent& anchor = session_[next_];
  const int64_t sentLineMs = kind == SessionEvent::Kind::Sent ? LineMs(text.size() + 2) : 0;
  int64_t last = 0;
  for (++next_; next_ < session_.size() && !ProgramEvent(session_[next_]); ++next_) {
    const SessionEvent& reply = session_[next_];
    std::string line = reply.kind == SessionEvent::Kind::Bytes ? reply.text : reply.text + "\r\n";
    // Taking the max with the previous delay keeps replies in recorded order and never negative.
    // For example, anchor at 0 ms, reply at 50 ms and 10 ms of line time each way gives a delay of
    // 30 ms.
    const int64_t delay = std::max(last, reply.ms - anchor.ms - sentLineMs - LineMs(line.size()));
    last = delay;
    loop_.ScheduleIn(delay, [this, line = std::move(line)] {
      if (port_.IsOpen()) port_.PeerSend(line);
    });
  }
}

std::vector<std::string> ReplayPeer::Differences() const {
  std::vector<std::string> out;
  if (!difference_.empty()) out.push_back(difference_);
  const auto left = std::count_if(session_.begin() + static_cast<std::ptrdiff_t>(next_),
                                  session_.end(), ProgramEvent);
  if (left > 0) out.push_back(std::to_string(left) + " program events of the session not reached");
  return out;
}

}  // namespace quarnel::test
