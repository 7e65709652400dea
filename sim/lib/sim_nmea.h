// The virtual logger's own sentence framing. It is written apart from the program's codec on
// purpose: the logger must not share a fault with the client it is meant to test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarnel::sim {

// "$" + payload + "*" + two upper-case hex digits of the XOR of the payload + CR LF.
// `sentence` is given with its leading "$" ("$PMTK001,182,7,3").
std::string Sentence(std::string_view sentence);

// Splits a command line as received ("$PMTK182,2,7*3C") into its comma fields, the address
// first, without the checksum tail. Sets `checksumOk` to whether the tail (when present) matches.
std::vector<std::string> CommandFields(std::string_view line, bool& checksumOk);

// Upper-case hexadecimal of bytes, two digits per byte.
std::string HexBytes(std::string_view bytes);

}  // namespace quarnel::sim
