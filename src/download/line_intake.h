// The intake of one "$PMTK182,8" data line into the block being read: the line is checked and,
// when its place and data can be read, written at its address in the block. Pure: what the line
// was is returned for the engine to act on.
#pragma once

#include <cstdint>
#include <string_view>

#include "download/block_assembly.h"

namespace quarnel {

struct LineIntake {
  enum class Kind {
    Placed,     // written into the block at its address
    Damaged,    // failed its checksum and was not taken (it stays missing)
    NoAddress,  // no address could be read: placed nowhere
    Outside,    // its address lies outside the block, or its data is not hex pairs
  };
  Kind kind = Kind::NoAddress;
  bool checksumFailed = false;  // the line failed its checksum (taken or not)
  uint32_t address = 0;         // the address the line gives
  uint32_t bytes = 0;           // data bytes of the line
  bool erased = false;          // the data begins with erased memory (40 "F" characters)
};

// Takes `line` (without its line end) into `block`. `takeDamaged`: a line that failed its
// checksum is taken as it came when its address and data can be read (rescue mode).
LineIntake TakeDataLine(std::string_view line, BlockAssembly& block, bool takeDamaged);

}  // namespace quarnel
