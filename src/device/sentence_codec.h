// The sentence codec: NMEA checksums, framing of command bodies, checksum verification,
// splitting a sentence into fields, and field-to-number conversions. Pure: no state, no port,
// no user interface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// A sentence split at commas: slot 1 holds the address ("$GPGGA"), slots 2..25 the data fields.
// Slot 0 is unused so that slot numbers read as in the protocol tables.
struct FieldArray {
  static constexpr int kSlots = 25;
  std::array<std::string, kSlots + 1> slot;
  const std::string& operator[](int n) const { return slot[static_cast<size_t>(n)]; }
  std::string& operator[](int n) { return slot[static_cast<size_t>(n)]; }
};

// XOR of every byte after the first, as two upper-case hex digits ("$PMTK182,2,7" -> "3C").
std::string NmeaChecksum(std::string_view body);
// body + "*" + checksum + CR LF: the form in which every command is sent.
std::string FrameSentence(std::string_view body);
// True when the line has no "*" or when the two characters after its first "*" match the XOR
// of the characters between the first character and the "*".
bool VerifySentence(std::string_view line);
// Fills the field array (see FieldArray) and returns the number of the last slot filled.
int SplitFields(std::string_view sentence, FieldArray& fields);

// Conversions that never fail: blanks and control characters around the text are ignored;
// empty or unconvertible text gives 0.
int32_t IntValue(std::string_view text);
// Hexadecimal, up to eight significant digits as a 32-bit pattern ("FFFFFFFF" -> -1).
int32_t HexValue(std::string_view text);
// Decimal number with "." as the decimal separator.
double FloatValue(std::string_view text);

// Removes leading and trailing characters with codes up to 32.
std::string_view TrimControl(std::string_view text);

}  // namespace quarnel
