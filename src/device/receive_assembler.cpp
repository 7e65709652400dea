#include "device/receive_assembler.h"

#include <algorithm>
#include <exception>

#include "device/sentence_codec.h"
#include "device/sentence_dispatcher.h"

namespace quarnel {

namespace {

// Clears a flag on every way out of a scope.
class FlagGuard {
 public:
  explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
  ~FlagGuard() { flag_ = false; }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  bool& flag_;
};

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The byte at a 1-based position; 0 past the end of a short packet.
uint8_t ByteAt(std::string_view line, size_t position) {
  return position <= line.size() ? static_cast<uint8_t>(line[position - 1]) : 0;
}

// MTK binary packets: the start marker and the packet kinds the AGPS upload waits for.
constexpr std::string_view kBinaryStart("\x04\x24", 2);
constexpr std::string_view kBinaryAck("\x04\x24\x0C\x00\x02", 5);   // numbered acknowledgement
constexpr std::string_view kBinaryDone("\x04\x24\x0C\x00\x01", 5);  // upload finished
constexpr size_t kBinaryKindPosition = 5;  // 1-based position of the E8 / E9 kind byte

// Markers of the other binary protocols a receiver may speak at power-up.
constexpr std::string_view kSirfStart("\xA0\xA2", 2);
constexpr std::string_view kUbxStart("\xB5\x62", 2);

// Download data lines: "$PMTK182,8," replies longer than a short read, and in rescue mode any
// long "$PMTK" line (a data line whose start was damaged on the line).
constexpr std::string_view kDataLinePrefix = "$PMTK182,8,";
constexpr size_t kShortReadMaxLength = 35;
// Query replies are long too (the fail-sector map has 64 digits) but are never data: in rescue
// mode they still go to the dispatcher, or the download would start with a stale sector map.
constexpr std::string_view kQueryReplyPrefix = "$PMTK182,3,";
constexpr std::string_view kRescuePrefix = "$PMTK";
constexpr size_t kRescueShortLength = 50;
constexpr size_t kDataEchoLength = 80;  // characters of a data line shown on the monitor

// Bytes left over that make an unrecognised stream (ProbeVerdict 1 -> 2).
constexpr size_t kUnrecognisedAfter = 5;

}  // namespace

ReceiveAssembler::ReceiveAssembler(Services& svc) : svc_(svc) {}

void ReceiveAssembler::CommX1Receive(int count) {
  MainState& st = svc_.state;
  if (count > SerialPort::kReceiveBufferLength) {
    // More than one buffer's worth announced: drop it unread.
    try {
      svc_.port.PurgeReceive();
    } catch (...) {
      svc_.ReportCaught("the receive purge");
    }
    return;
  }
  if (st.InReceive) return;  // a nested entry leaves the bytes waiting for the next poll
  FlagGuard inReceive(st.InReceive);
  try {
    if (count < 0) count = SerialPort::kReceiveBufferLength;
    st.RxBuffer.append(svc_.port.Read(count));
    Capture();
    CutLines();
    if (st.ProbeVerdict == 1 && st.RxBuffer.size() > kUnrecognisedAfter) st.ProbeVerdict = 2;
    if (st.RxBuffer.size() > kMaxPendingBytes) {
      st.RxBuffer.erase(0, st.RxBuffer.size() - kMaxPendingBytes);
    }
  } catch (...) {
    // A receive notification never fails; whatever went wrong drops the bytes of this call.
    svc_.ReportCaught("the receive handler");
  }
}

void ReceiveAssembler::Capture() {
  MainState& st = svc_.state;
  if (!st.CaptureActive) return;
  if (st.CaptureAwaitStart) {
    const size_t start = st.RxBuffer.find('\xFF');
    if (st.CaptureBuffer.empty() && start != std::string::npos) {
      st.CaptureBuffer.assign(st.RxBuffer, start);
      st.RxBuffer.erase(start);
      st.CaptureAwaitStart = false;
    }
  } else {
    st.CaptureBuffer.append(st.RxBuffer);
    st.RxBuffer.clear();
  }
  // A negative length captures nothing; a length beyond what any block can hold is capped so
  // that a damaged length field cannot make the capture grow without bound.
  const size_t length = static_cast<size_t>(
      std::clamp<int64_t>(st.CaptureLength, 0, static_cast<int64_t>(kMaxCaptureBytes)));
  if (st.CaptureBuffer.size() >= length) {
    st.CaptureBuffer.resize(length);
    st.CaptureDone = true;
    st.CaptureActive = false;
  }
}

void ReceiveAssembler::CutLines() {
  std::string& rx = svc_.state.RxBuffer;
  // Line ends left at the front are dropped once per call; inside the loop only the one
  // character that ended a line is removed, so the LF of a CR LF pair ends an empty line.
  size_t start = rx.find_first_not_of("\r\n");
  if (start == std::string::npos) start = rx.size();
  for (;;) {
    const size_t end = start < rx.size() ? rx.find_first_of("\r\n", start) : std::string::npos;
    if (end == std::string::npos) break;
    std::string line = rx.substr(start, end - start);
    start = end + 1;
    try {
      ProcessLine(std::move(line));
    } catch (...) {
      // One line that cannot be handled does not cost the lines after it.
      svc_.ReportCaught("a received line");
    }
  }
  // A handler may have emptied the buffer meanwhile; erase clamps to what is left.
  rx.erase(0, std::min(start, rx.size()));
}

void ReceiveAssembler::ProcessLine(std::string line) {
  MainState& st = svc_.state;
  ClassifyLine(line);

  if (StartsWith(line, kBinaryStart)) {
    if (StartsWith(line, kBinaryAck)) {
      st.BinAckSeen = true;
      st.BinAckSequence = static_cast<uint16_t>(ByteAt(line, 7) + 256 * ByteAt(line, 8));
    } else if (StartsWith(line, kBinaryDone)) {
      st.BinDoneSeen = true;
    } else if (line.find('\xE8') == kBinaryKindPosition - 1) {
      st.BinE8Seen = true;
    } else if (line.find('\xE9') == kBinaryKindPosition - 1) {
      st.BinE9Seen = true;
    }
    return;
  }

  std::string_view text = TrimControl(line);
  if (text.empty()) return;

  const bool dataLine = (StartsWith(text, kDataLinePrefix) && text.size() > kShortReadMaxLength) ||
                        (st.RescueMode && StartsWith(text, kRescuePrefix) &&
                         text.size() > kRescueShortLength && !StartsWith(text, kQueryReplyPrefix));
  if (dataLine) {
    const std::string trimmed(text);
    if (svc_.main["CheckBoxLogData"].Checked()) {
      svc_.Monitor("> " + trimmed.substr(0, kDataEchoLength) + " ...");
    }
    if (st.DownloadCounter >= 0) CallHook(svc_.hooks.ReceiveDataLine, trimmed);
    return;
  }

  const size_t dollar = text.find('$');
  if (dollar == std::string_view::npos) return;
  const std::string sentence(text.substr(dollar));
  if (svc_.dispatcher) svc_.dispatcher->DispatchSentence(sentence);
  const bool nmea = StartsWith(sentence, "$G") || StartsWith(sentence, "$B");
  if (svc_.main[nmea ? "CheckBoxNMEA" : "CheckBoxMTK"].Checked()) svc_.Monitor("> " + sentence);
}

void ReceiveAssembler::ClassifyLine(std::string_view line) {
  if (!line.empty() && line.front() == '$') return;
  uint8_t& verdict = svc_.state.ProbeVerdict;
  if (line.find(kSirfStart) != std::string_view::npos) {
    verdict = 4;
  } else if (line.find(kUbxStart) != std::string_view::npos) {
    verdict = 5;
  } else if (line.find(kBinaryStart) != std::string_view::npos) {
    verdict = 6;
  }
}

void ReceiveAssembler::PollReceive() {
  const MainState& st = svc_.state;
  if (st.InReceive || st.Closing || !svc_.port.IsOpen()) return;
  const int waiting = svc_.port.PendingReceive();
  if (waiting > 0) CommX1Receive(std::min(waiting, SerialPort::kReceiveBufferLength));
}

}  // namespace quarnel
