/*
 * Builds and parses the checksummed sentence framing. Sentence wraps a payload in "$", a star, the
 * two-digit XOR checksum and CR LF, and CommandFields takes a received command apart and checks
 * that checksum. HexBytes gives the same two-digit upper-case hex for raw data. The functions
 * share the kHex digit table and keep no state.
 */
#include "sim_nmea.h"

namespace quarnel::sim {

namespace {

const char kHex[] = "0123456789ABCDEF";

// Gives the value of one hex digit in either case. A non-digit gives 16, so callers test the
// result against 16 instead of relying on a zero.
unsigned HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 16;
}

}  // namespace

std::string Sentence(std::string_view sentence) {
  std::string_view payload = sentence;
  // Only one leading "$" is stripped, so "$GPXX" and "GPXX" give the same sentence; the checksum
  // covers the payload without the "$".
  if (!payload.empty() && payload.front() == '$') payload.remove_prefix(1);
  unsigned char sum = 0;
  for (char c : payload) sum = static_cast<unsigned char>(sum ^ static_cast<unsigned char>(c));
  std::string out = "$";
  out.append(payload);
  out.push_back('*');
  out.push_back(kHex[sum >> 4]);
  out.push_back(kHex[sum & 15]);
  out.append("\r\n");
  return out;
}

std::vector<std::string> CommandFields(std::string_view line, bool& checksumOk) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.remove_suffix(1);
  checksumOk = true;
  const size_t star = line.rfind('*');
  std::string_view body = line;
  if (star != std::string_view::npos) {
    body = line.substr(0, star);
    const std::string_view tail = line.substr(star + 1);
    unsigned char sum = 0;
    // Skips the first character of the body as the "$", whatever that character is. An empty body
    // sums nothing, so its sum stays 0.
    for (char c : body.substr(body.empty() ? 0 : 1))
      sum = static_cast<unsigned char>(sum ^ static_cast<unsigned char>(c));
    // The tail must be exactly two hex digits: "3C" matches a sum of 0x3C, while "3" or "3CX"
    // fails.
    checksumOk = tail.size() == 2 && HexDigit(tail[0]) < 16 && HexDigit(tail[1]) < 16 &&
                 (HexDigit(tail[0]) << 4 | HexDigit(tail[1])) == sum;
  }
  std::vector<std::string> fields;
  size_t start = 0;
  // An empty body still yields one empty field, so callers may read fields[0] without a size
  // check. "A,,B" gives three fields, the middle one empty.
  while (true) {
    const size_t comma = body.find(',', start);
    fields.emplace_back(
        body.substr(start, comma == std::string_view::npos ? body.npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace quarnel::sim
