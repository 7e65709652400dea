// Fields of a catalogue row or of one group of a layout description, split at ",". Pure.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quarnel {

// A row or layout group split at ",": at most 15 fields. A field that begins with a double
// quote runs to the next double quote (the quotes are removed, so it may hold commas) and the
// text after the closing quote up to the next "," is appended; every field is trimmed of
// blanks; missing fields are empty. Index 0 holds field 1.
constexpr int kRowFields = 15;
using RowFields = std::array<std::string, kRowFields>;
RowFields SplitRowFields(std::string_view text);

// The text without the blanks and control characters (bytes up to " ") at its ends.
std::string_view TrimFieldBlanks(std::string_view text);

}  // namespace quarnel
