// EPO (AGPS) data as the upload needs it, and the MTK binary packets that carry it.
//
// EPO data is a run of satellite records of a fixed length (60 or 72 bytes). Each record begins
// with a 3-byte little-endian count of GPS hours since 1980-01-06 00:00: the start of the
// 6-hour window it is valid for. The upload cuts the data into segments of 32 records sharing
// one window (1920 bytes of 60-byte records, 2304 bytes of 72-byte records). Date-times are days
// since 1899-12-30 (see platform/clock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

inline constexpr size_t kEpoSegmentRecords = 32;  // records of one 6-hour window
inline constexpr size_t kEpoDayBytes = 7680;      // a day of 60-byte records (four segments)
inline constexpr size_t kEpoPieceBytes = 180;     // EPO bytes per data packet (3 records)
inline constexpr double kGpsEpochDays = 29226.0;  // 1980-01-06 00:00
inline constexpr uint16_t kEpoEndSequence = 0xFFFF;

// The record length of EPO data, judged from its first 300 bytes: 60 or 72 when the first
// record's start hour repeats one and two records later; otherwise the first length from 72 to
// 296 at which it repeats once. 0 when none fits (random or too short data).
int FindRecordLength(std::string_view data);

// The record length an upload works with: FindRecordLength when it gives 60 or 72, else 0 (the
// data is not EPO data the receivers take, and is refused).
int UploadRecordLength(std::string_view data);
// The bytes of one segment of records of `recordLength` bytes.
constexpr size_t EpoSegmentBytes(int recordLength) {
  return kEpoSegmentRecords * static_cast<size_t>(recordLength);
}

// The start date-time of the record or segment beginning at `offset` (its 3-byte hour count);
// nullopt when fewer than 3 bytes remain there.
std::optional<double> EpoStartAt(std::string_view data, size_t offset);

// What the data covers, e.g. "2024/05/01 00:00 to 2024/05/08 00:00 UTC (60bytes/sat. 7days)":
// the first record's start to the last complete record's start + 6 hours, dates in
// `datePattern` (pattern letters of FormatDateTime). Empty when the record length is unknown.
std::string ValidityText(std::string_view data, std::string_view datePattern);

// Which part of the data an upload sends: whole records from the start of a segment.
struct EpoSendRange {
  size_t offset = 0;  // first byte sent, the start of a segment
  size_t bytes = 0;   // bytes sent from there: whole records, at most the receiver's capacity
};
// The plan for records of `recordLength` bytes (60 or 72) and a receiver that keeps
// `segmentLimit` segments. The start segment is the first whose start is later than
// referenceTime - 6 hours; nullopt when there is none or nothing follows it ("Effective data is
// not included."). When the data is larger than the receiver's capacity, sending starts there
// and covers the rest of the data up to the capacity; otherwise the whole data is sent from its
// start. A record cut short at the end of the data is not sent.
std::optional<EpoSendRange> PlanEpoUpload(std::string_view data, int recordLength,
                                          double referenceTime, int segmentLimit);

// A complete MTK binary packet: 04 24, length, id, payload, XOR checksum, 0D 0A.
std::string MtkBinaryPacket(uint16_t id, std::string_view payload);
// The EPO data packet of `sequence` with up to 180 bytes of data, padded with zero bytes.
std::string EpoDataPacket(uint16_t sequence, std::string_view piece);
// The end packet: sequence FFFF and 180 zero bytes.
std::string EpoEndPacket();
// The packet that returns a receiver from binary mode to NMEA output at `baud`; receivers of
// the model keys "M-core", "B-core", "AXN" and "Unknown" get 0 as the baud rate (keep theirs).
std::string ToNmeaPacket(int baud, std::string_view modelKey);

}  // namespace quarnel
