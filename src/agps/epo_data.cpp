#include "agps/epo_data.h"

#include <algorithm>
#include <cmath>

#include "platform/locale.h"

namespace quarnel {
namespace {

constexpr size_t kProbeBytes = 300;  // bytes examined to find the record length
constexpr uint16_t kPacketEpo = 722;
constexpr uint16_t kPacketSetOutput = 253;

bool StartRepeatsAt(std::string_view probe, size_t at) {
  return at + 3 <= probe.size() && probe.compare(at, 3, probe.substr(0, 3)) == 0;
}

std::string Le16(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

}  // namespace

int FindRecordLength(std::string_view data) {
  const std::string_view probe = data.substr(0, std::min(data.size(), kProbeBytes));
  if (probe.size() < 3) return 0;
  for (size_t length : {size_t{60}, size_t{72}}) {
    if (StartRepeatsAt(probe, length) && StartRepeatsAt(probe, 2 * length))
      return static_cast<int>(length);
  }
  for (size_t length = 72; length <= 296; ++length) {
    if (StartRepeatsAt(probe, length)) return static_cast<int>(length);
  }
  return 0;
}

int UploadRecordLength(std::string_view data) {
  const int length = FindRecordLength(data);
  return length == 60 || length == 72 ? length : 0;
}

std::optional<double> EpoStartAt(std::string_view data, size_t offset) {
  if (offset > data.size() || data.size() - offset < 3) return std::nullopt;
  const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i])); };
  const uint32_t hours = b(offset) | b(offset + 1) << 8 | b(offset + 2) << 16;
  return kGpsEpochDays + hours / 24.0;
}

std::string ValidityText(std::string_view data, std::string_view datePattern) {
  const int length = FindRecordLength(data);
  if (length == 0) return {};
  const size_t l = static_cast<size_t>(length);
  const size_t records = data.size() / l;  // FindRecordLength saw at least one whole record
  const double first = *EpoStartAt(data, 0);
  const double last = *EpoStartAt(data, (records - 1) * l);
  const std::string pattern = std::string(datePattern) + " hh:nn";
  // Whole days, halves to even (the default rounding mode).
  const double days = std::nearbyint(last - first + 0.25);
  return FormatDateTime(pattern, first) + " to " + FormatDateTime(pattern, last + 0.25) + " UTC (" +
         std::to_string(length) + "bytes/sat. " + std::to_string(static_cast<int64_t>(days)) +
         "days)";
}

std::optional<EpoSendRange> PlanEpoUpload(std::string_view data, int recordLength,
                                          double referenceTime, int segmentLimit) {
  if (recordLength <= 0) return std::nullopt;
  const size_t record = static_cast<size_t>(recordLength);
  const size_t segment = EpoSegmentBytes(recordLength);
  std::optional<size_t> found;
  for (size_t at = 0; at + segment <= data.size(); at += segment) {
    if (*EpoStartAt(data, at) > referenceTime - 0.25) {
      found = at;
      break;
    }
  }
  if (!found || *found + segment >= data.size()) return std::nullopt;
  const size_t capacity = static_cast<size_t>(std::max(segmentLimit, 0)) * segment;
  const size_t offset = capacity < data.size() ? *found : 0;
  const size_t bytes = std::min(data.size() - offset, capacity);
  return EpoSendRange{offset, bytes / record * record};
}

std::string MtkBinaryPacket(uint16_t id, std::string_view payload) {
  const size_t total = payload.size() + 9;
  std::string p = "\x04\x24" + Le16(static_cast<uint16_t>(total)) + Le16(id);
  p.append(payload);
  uint8_t sum = 0;
  for (size_t i = 2; i < p.size(); ++i) sum ^= static_cast<uint8_t>(p[i]);
  p.push_back(static_cast<char>(sum));
  p.append("\r\n");
  return p;
}

std::string EpoDataPacket(uint16_t sequence, std::string_view piece) {
  std::string payload = Le16(sequence);
  payload.append(piece.substr(0, kEpoPieceBytes));
  payload.resize(2 + kEpoPieceBytes, '\0');
  return MtkBinaryPacket(kPacketEpo, payload);
}

std::string EpoEndPacket() {
  return EpoDataPacket(kEpoEndSequence, {});
}

std::string ToNmeaPacket(int baud, std::string_view modelKey) {
  const bool keepsBaud =
      modelKey == "M-core" || modelKey == "B-core" || modelKey == "AXN" || modelKey == "Unknown";
  const uint32_t b = keepsBaud ? 0 : static_cast<uint32_t>(baud);
  std::string payload(1, '\0');  // output mode 0: NMEA
  for (int shift = 0; shift < 32; shift += 8) payload.push_back(static_cast<char>(b >> shift));
  return MtkBinaryPacket(kPacketSetOutput, payload);
}

}  // namespace quarnel
