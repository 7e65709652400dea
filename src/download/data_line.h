// One "$PMTK182,8,address,data*checksum" line of a log read, parsed without side effects.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarnel {

struct DataLine {
  enum class Status {
    Good,         // checksum, address and data all fit
    BadChecksum,  // the line's checksum does not match (address and data may be wrong)
    BadAddress,   // no address of up to eight hex digits before the data
    NoData,       // no data, or data that is not whole hex byte pairs
  };
  Status status = Status::NoData;
  uint32_t address = 0;  // the address the line gives (read even when the checksum fails)
  std::string_view hex;  // the data as hex text (two characters a byte), up to "*"
  bool erased = false;   // the data begins with 40 "F" characters: erased memory
};

// `line` starts with "$PMTK182,8," and has no line end.
DataLine ParseDataLine(std::string_view line);

}  // namespace quarnel
