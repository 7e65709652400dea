// The raw log image of a download: the flash bytes as the download read them, sector headers
// included, in address order, so that a saved image can be decoded again later (by this program
// or by other tools that read MTK flash dumps). Each accepted block is placed at its address;
// what could not be read inside a block is a hole of zeros, listed; memory that was never read
// (failed sectors, the rest of a sector skipped over erased space) reads 0xFF, as erased flash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/block_assembly.h"
#include "download/hex_bytes.h"

namespace quarnel {

class RawLogImage {
 public:
  // Forgets the image and its holes (a new download starts).
  void Clear();
  // The bytes of an accepted block at their flash address (the image grows with 0xFF, as
  // erased flash, over what was never read).
  void Place(int64_t address, std::string_view bytes);
  // A range that could not be read: its bytes stay as placed (zeros), and it is listed.
  void AddHole(const FlashRange& range) { holes_.push_back(range); }
  // Forgets the holes inside `within` (that part is read again).
  void ForgetHoles(const FlashRange& within);
  // The ranges placed so far, joined, in address order.
  std::vector<FlashRange> Placed() const;
  // The ranges that could not be read, in the order met; as text one "0xFIRST-0xLAST" a line.
  const std::vector<FlashRange>& Holes() const { return holes_; }
  std::string HolesText() const;

  // The image: flash bytes from address 0 to the end of the last accepted block; empty when no
  // block was accepted.
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::vector<FlashRange> holes_;
  std::vector<FlashRange> placed_;
};

}  // namespace quarnel
