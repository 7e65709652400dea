// The intake of one "$PMTK182,8" data line into the block being read: the line is checked and,
// when it is one of the lines asked for and its data can be read, written at its address in the
// block. Pure: what the line was is returned for the engine to act on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "download/block_assembly.h"

namespace quarnel {

// The logger answers a read of a range with lines of this many data bytes, the first at the
// range's address, the last one shorter when the range ends inside it.
inline constexpr uint32_t kLogLineBytes = 2048;

struct LineIntake {
  enum class Kind {
    Placed,     // written into the block at its address
    Damaged,    // failed its checksum and was not taken (it stays missing)
    NoAddress,  // no address could be read: placed nowhere
    // Not a line that was asked for: its address and length are not those of a line of a range
    // asked (outside the block, cut short, run together with another line on the way, a late
    // line of another read), or its data is not hex pairs. Placed nowhere: what it should have
    // brought stays missing and is asked for again.
    Unasked,
  };
  Kind kind = Kind::NoAddress;
  bool checksumFailed = false;  // the line failed its checksum (taken or not)
  uint32_t address = 0;         // the address the line gives
  uint32_t bytes = 0;           // data bytes of the line
  bool erased = false;          // the data begins with erased memory (40 "F" characters)
};

// True when a line of `bytes` data bytes at `address` is one the logger sends for a read of
// one of the `asked` ranges.
bool LineWasAsked(uint32_t address, uint32_t bytes, std::span<const FlashRange> asked);

// Takes `line` (without its line end) into `block` when it is a line of the `asked` ranges.
// `takeDamaged`: a line that failed its checksum is taken as it came when its address and data
// can be read and fit what was asked (rescue mode).
LineIntake TakeDataLine(std::string_view line, BlockAssembly& block,
                        std::span<const FlashRange> asked, bool takeDamaged);

}  // namespace quarnel
