#include "download/data_line.h"

#include "download/hex_bytes.h"

namespace quarnel {

namespace {

constexpr size_t kAddressStart = 11;  // after "$PMTK182,8,"
constexpr size_t kAddressDigits = 8;
constexpr size_t kErasedRun = 40;

}  // namespace

DataLine ParseDataLine(std::string_view line) {
  DataLine out;
  // Checksum: "PMTK182,8," exclusive-ors to 1; the rest runs up to "*".
  uint8_t sum = 1;
  size_t star = kAddressStart;
  while (star < line.size() && line[star] != '*') sum ^= static_cast<uint8_t>(line[star++]);
  int given = -1;
  if (star + 2 < line.size()) {
    const int hi = HexNibble(line[star + 1]), lo = HexNibble(line[star + 2]);
    if (hi >= 0 && lo >= 0) given = hi * 16 + lo;
  }
  const bool checksumOk = star < line.size() && given == sum;

  size_t comma = kAddressStart;
  while (comma < line.size() && comma < kAddressStart + kAddressDigits && line[comma] != ',' &&
         HexNibble(line[comma]) >= 0)
    ++comma;
  if (comma >= line.size() || line[comma] != ',' || comma == kAddressStart) {
    out.status = checksumOk ? DataLine::Status::BadAddress : DataLine::Status::BadChecksum;
    return out;
  }
  uint32_t address = 0;
  for (size_t i = kAddressStart; i < comma; ++i)
    address = address * 16 + static_cast<uint32_t>(HexNibble(line[i]));
  out.address = address;
  const size_t end = star < line.size() ? star : line.size();
  out.hex = line.substr(comma + 1, end - comma - 1);
  out.erased = out.hex.size() >= kErasedRun &&
               out.hex.substr(0, kErasedRun).find_first_not_of("Ff") == std::string_view::npos;
  if (!checksumOk) {
    out.status = DataLine::Status::BadChecksum;
    return out;
  }
  bool hexOnly = !out.hex.empty() && out.hex.size() % 2 == 0;
  for (size_t i = 0; hexOnly && i < out.hex.size(); ++i) hexOnly = HexNibble(out.hex[i]) >= 0;
  out.status = hexOnly ? DataLine::Status::Good : DataLine::Status::NoData;
  return out;
}

}  // namespace quarnel
