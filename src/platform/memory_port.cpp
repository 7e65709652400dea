/*
 * Simulates a serial port on an event loop. Write and PeerSend schedule delivery for when the
 * bytes would finish on the line at 10 bits per byte, and Arrive appends to the receive buffer.
 * Notify then posts at most one receive callback, and none follows until Read re-arms it. A
 * generation counter, bumped by Close and SimulateHangUp, makes callbacks queued earlier do
 * nothing. A peer set with a different baud rate exchanges garbled bytes.
 */
#include "platform/memory_port.h"

#include <algorithm>

namespace quarnel {

namespace {

// Bytes delivered per slice: what the line carries in about 10 ms, at least one.
size_t SliceBytes(int baud) {
  // At 9600 baud a slice is 9 bytes.
  return std::max<size_t>(1, static_cast<size_t>(baud) / 1000);
}

// What a receiver makes of bytes sent at another baud rate: framing noise. The values stay
// clear of "$", CR and LF so no line can come out of it.
char Garble(char c) {
  // The high four bits are forced on and the low four kept: 'A' (0x41) becomes 0xF1.
  return static_cast<char>(0xF0 | (static_cast<uint8_t>(c) & 0x0F));
}

}  // namespace

int64_t MemoryPort::ByteTimeUs() const {
  const int baud = baud_ > 0 ? baud_ : 9600;
  // At 9600 baud a byte takes 1041 us; before any Open, 9600 is assumed.
  return 10'000'000 / baud;  // 10 bits per byte (start, 8 data, stop)
}

bool MemoryPort::Open(const std::string& device, int baud, std::string& error) {
  if (open_) {
    error = "Port has been opened already";
    return false;
  }
  if (open_fails_) {
    error = "Port could not be opened: " + device + ": no such device";
    return false;
  }
  if (!IsSupportedBaud(baud)) {
    error = "Port could not be opened: unsupported baud rate";
    return false;
  }
  // Once any peer is registered, only registered devices can be opened, each bringing its peer and
  // that peer's baud rate.
  if (!device_peers_.empty()) {
    const auto it = device_peers_.find(device);
    if (it == device_peers_.end()) {
      error = "Port could not be opened: " + device + ": no such device";
      return false;
    }
    peer_ = it->second.peer;
    peer_baud_ = it->second.baud;
  }
  device_ = device;
  baud_ = baud;
  open_ = true;
  hung_up_ = false;
  notify_armed_ = true;
  rx_.clear();
  written_.clear();
  // Both line clocks restart now, so traffic from an earlier session cannot delay this one.
  const int64_t nowUs = loop_.NowMs() * 1000;
  tx_line_free_us_ = rx_line_free_us_ = nowUs;
  tx_pending_bytes_ = 0;
  if (peer_) peer_->OnHostOpen(true);
  return true;
}

void MemoryPort::SetPeerFor(const std::string& device, PortPeer* peer, int peerBaud) {
  device_peers_[device] = {peer, peerBaud};
  // A peer set for the open device takes effect at once.
  if (open_ && device == device_) {
    peer_ = peer;
    peer_baud_ = peerBaud;
  }
}

void MemoryPort::SimulateHangUp() {
  if (!open_) return;
  // The hang-up callback runs only if the generation has not moved again since; a Close before it
  // runs cancels it.
  const uint64_t gen = generation_;
  ++generation_;  // bytes on the line are lost with the device
  // Write and PeerSend are refused until a Close and a new Open clear hung_up_.
  hung_up_ = true;
  rx_.clear();
  loop_.Post([this, gen] {
    if (gen + 1 != generation_ || !open_) return;
    if (on_hang_up_) on_hang_up_();
  });
}

void MemoryPort::Close() {
  if (!open_) return;
  dtr_ = rts_ = false;
  open_ = false;
  // Bumping the generation drops every delivery and notification still queued.
  ++generation_;
  rx_.clear();
  tx_pending_bytes_ = 0;
  if (peer_) peer_->OnHostOpen(false);
}

void MemoryPort::Write(std::string_view bytes) {
  if (!open_ || hung_up_ || bytes.empty()) return;
  written_.append(bytes);
  const int64_t nowUs = loop_.NowMs() * 1000;
  // A write starts when the line has finished earlier writes, so back-to-back writes queue.
  const int64_t start = std::max(nowUs, tx_line_free_us_);
  tx_line_free_us_ = start + ByteTimeUs() * static_cast<int64_t>(bytes.size());
  tx_pending_bytes_ += static_cast<int64_t>(bytes.size());
  const bool garbled = peer_baud_ != 0 && peer_baud_ != baud_;
  std::string data(bytes);
  if (garbled) std::transform(data.begin(), data.end(), data.begin(), Garble);
  const uint64_t gen = generation_;
  // Delivery time is rounded up to the next millisecond.
  const int64_t doneMs = (tx_line_free_us_ + 999) / 1000;
  loop_.Schedule(doneMs, [this, data = std::move(data), gen] {
    // Nothing is delivered if the port was closed or hung up meanwhile.
    if (gen != generation_) return;
    tx_pending_bytes_ -= static_cast<int64_t>(data.size());
    if (peer_) peer_->OnHostBytes(data);
  });
}

int MemoryPort::PendingTransmit() const {
  return static_cast<int>(tx_pending_bytes_);
}

void MemoryPort::PeerSend(std::string_view bytes) {
  if (!open_ || hung_up_ || bytes.empty()) return;
  const bool garbled = peer_baud_ != 0 && peer_baud_ != baud_;
  const int baud = baud_ > 0 ? baud_ : 9600;
  const size_t slice = SliceBytes(baud);
  const int64_t nowUs = loop_.NowMs() * 1000;
  int64_t t = std::max(nowUs, rx_line_free_us_);
  const uint64_t gen = generation_;
  // The bytes go out in slices, each due when its last byte would arrive: 20 bytes at 9600 baud on
  // a free line arrive as 9, 9 and 2 bytes at 10, 19 and 21 ms.
  for (size_t pos = 0; pos < bytes.size(); pos += slice) {
    std::string part(bytes.substr(pos, slice));
    if (garbled) std::transform(part.begin(), part.end(), part.begin(), Garble);
    t += ByteTimeUs() * static_cast<int64_t>(part.size());
    loop_.Schedule((t + 999) / 1000,
                   [this, part = std::move(part), gen]() mutable { Arrive(std::move(part), gen); });
  }
  // The next PeerSend queues behind these bytes.
  rx_line_free_us_ = t;
}

void MemoryPort::Arrive(std::string bytes, uint64_t generation) {
  if (generation != generation_ || !open_) return;
  rx_.append(bytes);
  Notify();
}

void MemoryPort::Notify() {
  // At most one notification is queued at a time.
  if (!notify_armed_ || notify_posted_ || rx_.empty()) return;
  notify_posted_ = true;
  const uint64_t gen = generation_;
  loop_.Post([this, gen] {
    notify_posted_ = false;
    if (gen != generation_ || !open_ || rx_.empty() || !notify_armed_) return;
    notify_armed_ = false;
    // The byte count reported is capped at kReceiveBufferLength.
    if (on_receive_)
      on_receive_(static_cast<int>(std::min<size_t>(rx_.size(), kReceiveBufferLength)));
  });
}

std::string MemoryPort::Read(int maxBytes) {
  // A negative maxBytes reads nothing but still re-arms the notification.
  const size_t n = std::min(rx_.size(), static_cast<size_t>(std::max(0, maxBytes)));
  std::string out = rx_.substr(0, n);
  rx_.erase(0, n);
  notify_armed_ = true;
  Notify();
  return out;
}

void MemoryPort::PurgeReceive() {
  rx_.clear();
  // Re-arms without posting, as nothing is left to report.
  notify_armed_ = true;
}

}  // namespace quarnel
