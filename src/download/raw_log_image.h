// The raw log image of a download: the flash bytes as the download read them, sector headers
// included, in address order, so that a saved image can be decoded again later (by this program
// or by other tools that read MTK flash dumps).
//
// The data of the outstanding block is collected as the hex text it arrived in, exactly as the
// download collects it for the decoder (a line with a checksum error contributes the same "0"
// fill; lost lines contribute nothing), and becomes bytes at the block's address when the block
// is accepted. Memory that was never read (failed sectors, the rest of a sector skipped over
// erased space, the short end of a block that lost lines) reads 0xFF, as erased flash does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel {

class RawLogImage {
 public:
  // Forgets the image and the outstanding block (a new download starts).
  void Clear();
  // The outstanding block starts again (the first line of a sector, with its header).
  void RestartBlock() { block_.clear(); }
  // Hex text of one data line of the outstanding block.
  void AddHex(std::string_view hex) { block_.append(hex); }
  // The block was accepted: its bytes are placed at `address` (bytes of the flash), at most
  // `blockSize` of them; a block shorter than that is padded with 0xFF.
  void AcceptBlock(int64_t address, int32_t blockSize);
  // The block is dropped (it will be repeated).
  void DropBlock() { block_.clear(); }
  // The bytes of an accepted block at their flash address (the image grows with 0xFF, as
  // erased flash, over what was never read).
  void Place(int64_t address, std::string_view bytes);
  // A range that could not be read: its bytes stay as placed (zeros), and it is listed.
  void AddHole(uint32_t address, uint32_t length) { holes_.push_back({address, length}); }
  // The ranges that could not be read, in the order met; as text one "0xFIRST-0xLAST" a line.
  const std::vector<std::pair<uint32_t, uint32_t>>& Holes() const { return holes_; }
  std::string HolesText() const;

  // The image: flash bytes from address 0 to the end of the last accepted block; empty when no
  // block was accepted.
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::string block_;
  std::vector<std::pair<uint32_t, uint32_t>> holes_;
};

// Bytes of hex text, two characters per byte; a pair that is not two hex digits gives 0x00 (as
// the decoder reads it), an odd last character is dropped.
std::string HexToBytes(std::string_view hex);

}  // namespace quarnel
