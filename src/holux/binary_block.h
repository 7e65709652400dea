// The binary block transfer of binary-mode loggers: field decoding of track entries and point
// records, and the block checksum in its four variants. Pure.
#pragma once

#include <cstdint>
#include <string_view>

#include "holux/record_layout.h"

namespace quarnel {

// The value of a field of `data` (little-endian): NaN when the field is absent, does not fit
// inside the data or has an unknown type; a floating NaN reads as 0. The divisor (when not 0)
// divides and the offset (when not 0) is added.
double DecodeBinaryField(std::string_view data, const BinaryField& field);

// The raw integer of an integer field for the status test: U4 and U2 as their low 16 bits, U1
// as one byte; false for other types or a field that does not fit.
bool StatusFieldValue(std::string_view data, const BinaryField& field, uint32_t& value);

// The 32-bit block checksum (initial FFFFFFFF, no final inversion) of a binary variant 0 to 3
// (format codes 7, 8, 10, 9).
uint32_t BlockCrc(std::string_view data, int32_t variant);

}  // namespace quarnel
