#include "download/line_intake.h"

#include <algorithm>

#include "download/data_line.h"
#include "download/hex_bytes.h"

namespace quarnel {

bool LineWasAsked(uint32_t address, uint32_t bytes, std::span<const FlashRange> asked) {
  return std::any_of(asked.begin(), asked.end(), [&](const FlashRange& r) {
    if (address < r.address || address >= r.End()) return false;
    const uint32_t offset = address - r.address;
    return offset % kLogLineBytes == 0 && bytes == std::min(kLogLineBytes, r.End() - address);
  });
}

LineIntake TakeDataLine(std::string_view line, BlockAssembly& block,
                        std::span<const FlashRange> asked, bool takeDamaged) {
  const DataLine d = ParseDataLine(line);
  LineIntake out;
  out.checksumFailed = d.status == DataLine::Status::BadChecksum;
  out.address = d.address;
  out.bytes = static_cast<uint32_t>(d.hex.size() / 2);
  out.erased = d.erased;
  if (out.checksumFailed) {
    if (!takeDamaged || d.hex.empty()) {
      out.kind = LineIntake::Kind::Damaged;
      return out;
    }
  } else if (d.status != DataLine::Status::Good) {
    out.kind = LineIntake::Kind::NoAddress;
    return out;
  }
  // A line cut short or run together with another on the way may still pass the one-byte
  // checksum: its data would land at the wrong addresses. Only a line of the shape asked for,
  // all hex pairs, is placed.
  const bool hexPairs =
      d.hex.size() % 2 == 0 &&
      std::all_of(d.hex.begin(), d.hex.end(), [](char c) { return HexNibble(c) >= 0; });
  if (!hexPairs || !LineWasAsked(d.address, out.bytes, asked) || !block.Add(d.address, d.hex)) {
    out.kind = LineIntake::Kind::Unasked;
    return out;
  }
  out.kind = LineIntake::Kind::Placed;
  return out;
}

}  // namespace quarnel
