#include "lib/epo_session.h"

namespace quarnel::sim {

namespace {

constexpr size_t kMinPacketBytes = 9;     // preamble, length, id, checksum, CR LF
constexpr size_t kMaxPacketBytes = 1024;  // larger length fields are noise

uint8_t Byte(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

}  // namespace

std::string EncodePacket(uint16_t id, std::string_view payload) {
  const size_t total = payload.size() + kMinPacketBytes;
  std::string p;
  p.reserve(total);
  p.push_back('\x04');
  p.push_back('\x24');
  p.push_back(static_cast<char>(total & 0xFF));
  p.push_back(static_cast<char>((total >> 8) & 0xFF));
  p.push_back(static_cast<char>(id & 0xFF));
  p.push_back(static_cast<char>(id >> 8));
  p.append(payload);
  uint8_t sum = 0;
  for (size_t i = 2; i < p.size(); ++i) sum ^= Byte(p, i);
  p.push_back(static_cast<char>(sum));
  p.append("\r\n");
  return p;
}

void PacketReader::Feed(std::string_view bytes) {
  buffer_.append(bytes);
}

bool PacketReader::Next(BinaryPacket& packet) {
  while (true) {
    const size_t start = buffer_.find("\x04\x24");
    if (start == std::string::npos) {
      // Keep a trailing 04 that may begin a preamble.
      const bool keep = !buffer_.empty() && buffer_.back() == '\x04';
      buffer_.erase(0, buffer_.size() - (keep ? 1 : 0));
      return false;
    }
    buffer_.erase(0, start);
    if (buffer_.size() < 4) return false;
    const size_t length = Byte(buffer_, 2) | (size_t{Byte(buffer_, 3)} << 8);
    if (length < kMinPacketBytes || length > kMaxPacketBytes) {
      buffer_.erase(0, 1);
      continue;
    }
    if (buffer_.size() < length) return false;
    uint8_t sum = 0;
    for (size_t i = 2; i < length - 3; ++i) sum ^= Byte(buffer_, i);
    if (sum != Byte(buffer_, length - 3) || buffer_[length - 2] != '\r' ||
        buffer_[length - 1] != '\n') {
      buffer_.erase(0, 1);
      continue;
    }
    packet.id = static_cast<uint16_t>(Byte(buffer_, 4) | (Byte(buffer_, 5) << 8));
    packet.payload = buffer_.substr(6, length - kMinPacketBytes);
    buffer_.erase(0, length);
    return true;
  }
}

void EpoStore::BeginUpload() {
  expected_ = 0;
  collected_.clear();
}

bool EpoStore::AddPacket(uint16_t sequence, std::string_view data) {
  if (sequence != expected_) return false;
  collected_.append(data);
  ++expected_;
  return true;
}

int EpoStore::FinishUpload() {
  std::map<uint32_t, int> segments;
  for (size_t at = 0; at + record_ <= collected_.size(); at += record_) {
    const uint32_t hour = Byte(collected_, at) | (uint32_t{Byte(collected_, at + 1)} << 8) |
                          (uint32_t{Byte(collected_, at + 2)} << 16);
    if (hour == 0) continue;  // zero padding of the last packet
    if (!segments.count(hour) && static_cast<int>(segments.size()) >= limit_) break;
    ++segments[hour];
  }
  segments_ = std::move(segments);
  collected_.clear();
  expected_ = 0;
  return Sets();
}

uint32_t EpoStore::FirstHour() const {
  return segments_.empty() ? 0 : segments_.begin()->first;
}

uint32_t EpoStore::LastHour() const {
  return segments_.empty() ? 0 : segments_.rbegin()->first;
}

int EpoStore::Records() const {
  int records = 0;
  for (const auto& [hour, count] : segments_) records += count;
  return records;
}

std::string EpoStore::StatusReply(double gpsHoursNow) const {
  auto weekTow = [](uint32_t hour) {
    return std::to_string(hour / 168) + "," + std::to_string(hour % 168 * 3600);
  };
  if (segments_.empty()) return "$PMTK707,0,0,0,0,0,0,0,0,0";
  // The segment in use now: the one whose six hours hold the current time, if any.
  uint32_t current = 0;
  for (const auto& [hour, records] : segments_)
    if (gpsHoursNow >= hour && gpsHoursNow < hour + 6.0) current = hour;
  const std::string cur = current ? weekTow(current) + "," + weekTow(current) : "0,0,0,0";
  return "$PMTK707," + std::to_string(Sets()) + "," + weekTow(FirstHour()) + "," +
         weekTow(LastHour()) + "," + cur;
}

}  // namespace quarnel::sim
