// The receiver side of the MTK binary packet protocol and the EPO (AGPS) data it keeps.
//
// Packet: 04 24, total length (2 bytes, little-endian, preamble to CR LF included), packet id
// (2 bytes), payload, checksum (XOR of the length, id and payload bytes), 0D 0A.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::sim {

inline constexpr uint16_t kPacketCommandAck = 1;   // payload: command id (2), flag (1; 3 done)
inline constexpr uint16_t kPacketEpoAck = 2;       // payload: sequence (2), result (1; 1 stored)
inline constexpr uint16_t kPacketSetOutput = 253;  // payload: mode (1; 0 NMEA), baud (4)
inline constexpr uint16_t kPacketEpoData = 722;    // payload: sequence (2), 180 data bytes
inline constexpr uint16_t kEpoEndSequence = 0xFFFF;

struct BinaryPacket {
  uint16_t id = 0;
  std::string payload;
};

// The complete packet bytes for `id` and `payload`.
std::string EncodePacket(uint16_t id, std::string_view payload);

// Cuts received bytes into packets. Bytes before a preamble, packets with a bad checksum, a
// bad length or a missing 0D 0A are dropped (the search restarts one byte later).
class PacketReader {
 public:
  void Feed(std::string_view bytes);
  // Takes the next complete packet; false when none is complete yet.
  bool Next(BinaryPacket& packet);
  void Clear() { buffer_.clear(); }

 private:
  std::string buffer_;
};

// EPO data held by the receiver: whole 6-hour segments (32 records of `recordBytes` bytes, 60 or
// 72, sharing the same start hour), at most `segmentLimit` of them, replaced by every completed
// upload. The data packets carry the records as one stream, cut every 180 bytes.
class EpoStore {
 public:
  EpoStore(int segmentLimit, int recordBytes) : limit_(segmentLimit), record_(recordBytes) {}

  // A new upload begins ("$PMTK253" into binary mode): collected data is dropped.
  void BeginUpload();
  // A data packet; returns whether it was taken (sequence numbers must follow 0, 1, 2, ...).
  bool AddPacket(uint16_t sequence, std::string_view data);
  // The end packet: the collected data replaces what the receiver held. Returns the segment count.
  int FinishUpload();
  void Clear() { segments_.clear(); }

  int Sets() const { return static_cast<int>(segments_.size()); }
  // Start hours (GPS hours since 1980-01-06) of the first and last segment; 0 when empty.
  uint32_t FirstHour() const;
  uint32_t LastHour() const;
  // Records kept in all (a whole segment holds 32).
  int Records() const;
  // The "$PMTK707" reply body for the receiver's current GPS time (hours since 1980-01-06).
  std::string StatusReply(double gpsHoursNow) const;

 private:
  int limit_;
  size_t record_;
  uint16_t expected_ = 0;
  std::string collected_;
  std::map<uint32_t, int> segments_;  // start hour -> records
};

}  // namespace quarnel::sim
