// Fuzz target for the EPO readers and what is built from EPO data: the record length, the
// start times, the validity text, the upload plan and the binary packets; also the FTP reply
// parsers that read a server's answers.
//
// Input: byte 0 gives the segment limit of the upload plan (0..255), bytes 1..2 the reference
// time as hours from the first record's start (signed, little-endian); the rest is the EPO
// data, which is also read as an FTP reply line. Aborts when a reader breaks one of its promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "agps/epo_data.h"
#include "agps/ftp_session.h"

namespace {

using namespace quarnel;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "epo_fuzz: %s\n", what);
    std::abort();
  }
}

uint16_t Le16At(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// A packet as the receiver reads it: preamble, its own length, the checksum, CR LF.
void CheckPacket(const std::string& p, uint16_t id, size_t payloadSize) {
  Check(p.size() == payloadSize + 9, "packet size");
  Check(p[0] == '\x04' && p[1] == '\x24', "packet preamble");
  Check(Le16At(p, 2) == static_cast<uint16_t>(p.size()), "packet length field");
  Check(Le16At(p, 4) == id, "packet id");
  uint8_t sum = 0;
  for (size_t i = 2; i < p.size() - 3; ++i) sum ^= static_cast<uint8_t>(p[i]);
  Check(static_cast<uint8_t>(p[p.size() - 3]) == sum, "packet checksum");
  Check(p.compare(p.size() - 2, 2, "\r\n") == 0, "packet end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const int segmentLimit = static_cast<uint8_t>(input[0]);
  const int16_t referenceHours = static_cast<int16_t>(Le16At(input, 1));
  const std::string_view data = input.substr(3);

  const int length = FindRecordLength(data);
  Check(length == 0 || (length >= 60 && length <= 296), "record length range");
  Check(length == 0 || data.size() >= static_cast<size_t>(length), "record length fits");

  for (size_t offset : {size_t{0}, data.size() / 2, data.size() - std::min<size_t>(data.size(), 3),
                        data.size(), data.size() + 1}) {
    const std::optional<double> start = EpoStartAt(data, offset);
    Check(start.has_value() == (offset <= data.size() && data.size() - offset >= 3),
          "start exactly where 3 bytes remain");
    Check(!start || (*start >= kGpsEpochDays && *start < kGpsEpochDays + (1 << 24) / 24.0 + 1),
          "start range");
  }

  const std::string validity = ValidityText(data, "yyyy/mm/dd");
  Check(validity.empty() == (length == 0), "validity text exactly when the length is known");

  const int uploadLength = UploadRecordLength(data);
  Check(uploadLength == 0 || uploadLength == length, "upload record length");
  const double first = EpoStartAt(data, 0).value_or(kGpsEpochDays);
  for (int recordLength : {60, 72}) {
    const size_t segment = EpoSegmentBytes(recordLength);
    const std::optional<EpoSendRange> plan =
        PlanEpoUpload(data, recordLength, first + referenceHours / 24.0, segmentLimit);
    if (!plan) continue;
    Check(plan->bytes <= static_cast<size_t>(segmentLimit) * segment, "plan within the limit");
    Check(plan->bytes % static_cast<size_t>(recordLength) == 0, "plan of whole records");
    Check(plan->offset % segment == 0, "plan starts on a segment");
    Check(plan->offset + plan->bytes <= data.size(), "plan inside the data");
    Check(plan->offset + segment < data.size(), "something follows the start segment");
  }

  const std::string_view piece = data.substr(0, std::min(data.size(), kEpoPieceBytes));
  const uint16_t sequence = Le16At(input, 1);
  const std::string packet = EpoDataPacket(sequence, piece);
  CheckPacket(packet, 722, 2 + kEpoPieceBytes);
  Check(Le16At(packet, 6) == sequence, "data packet sequence");
  Check(packet.compare(8, piece.size(), piece) == 0, "data packet payload");
  CheckPacket(EpoEndPacket(), 722, 2 + kEpoPieceBytes);
  CheckPacket(MtkBinaryPacket(sequence, piece), sequence, piece.size());
  const std::string toNmea = ToNmeaPacket(referenceHours * 100, std::string(piece.substr(0, 8)));
  Check(toNmea.size() >= 9 && toNmea[0] == '\x04', "return-to-NMEA packet");

  // The same bytes as a server's reply text.
  const int64_t time = ParseFtpTime(data);
  Check(time == -1 || (time >= -62167219200 && time < 253402300800 + 86400), "MDTM time range");
  const int port = ParsePassivePort(data);
  Check(port >= 0 && port <= 65535, "passive port range");
  return 0;
}
