// The block being read, assembled by address: every good data line is written at its own place
// in the block whatever attempt brought it, and what is still missing is known exactly, so that
// a repeat asks only for that. Pure: no loop, no form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// A range of flash addresses, first byte and length.
struct FlashRange {
  uint32_t address = 0;
  uint32_t length = 0;
  uint32_t End() const { return address + length; }
  bool operator==(const FlashRange&) const = default;
};

// "0x010800-0x010FFF" for each range, joined by `separator`.
std::string RangesText(const std::vector<FlashRange>& ranges, std::string_view separator);
// The bytes of all the ranges.
uint64_t RangeBytes(const std::vector<FlashRange>& ranges);

class BlockAssembly {
 public:
  // A new block: `size` bytes from `address`, nothing received yet.
  void Start(uint32_t address, uint32_t size);
  uint32_t Address() const { return address_; }
  uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

  // Places the bytes of a good line (hex text) at `address`; the part outside the block is
  // ignored. False when nothing of it lies in the block or the text is not hex pairs.
  bool Add(uint32_t address, std::string_view hex);

  // Places bytes known from elsewhere (already read, or kept from an earlier download) at
  // `address`, as Add does for a line's hex text.
  bool Put(uint32_t address, std::string_view bytes);

  // The ranges not received yet, in address order.
  std::vector<FlashRange> Missing() const;
  bool Complete() const { return receivedBytes_ == bytes_.size(); }
  // Bytes received so far.
  uint32_t Received() const { return static_cast<uint32_t>(receivedBytes_); }
  // The block's bytes; what was never received reads 0x00 (see kHoleFill).
  const std::string& Bytes() const { return bytes_; }
  // The block's bytes up to `length` (the rest of the block never read), as upper-case hex.
  std::string Hex(uint32_t length) const;

  // Holes are filled with zero bytes: no record begins there and, unlike 0xFF, a hole is never
  // taken for erased memory that ends the log.
  static constexpr char kHoleFill = '\0';

 private:
  uint32_t address_ = 0;
  std::string bytes_;
  std::vector<bool> have_;
  size_t receivedBytes_ = 0;
};

}  // namespace quarnel
