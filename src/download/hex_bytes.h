// Hex text and bytes as the log read carries them: two upper-case hex digits a byte.
#pragma once

#include <string>
#include <string_view>

namespace quarnel {

// The value of one hex digit (either case); -1 for any other character.
constexpr int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Bytes of hex text, two characters per byte; a pair that is not two hex digits gives 0x00 (as
// the decoder reads it), an odd last character is dropped.
std::string HexToBytes(std::string_view hex);
// Upper-case hex text of bytes.
std::string BytesToHex(std::string_view bytes);

}  // namespace quarnel
