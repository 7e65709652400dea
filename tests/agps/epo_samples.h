// EPO data made for the tests: segments of 32 satellite records sharing one start hour.
#pragma once

#include <cstdint>
#include <string>

namespace quarnel::test {

constexpr uint32_t kHour = 388488;  // 2024-05-01 00:00 in GPS hours: the virtual logger's start
constexpr double kDay = 45413.0;    // 2024-05-01 00:00 as a date-time

// EPO data of `segments` 6-hour windows from GPS hour `firstHour`, records of `length` bytes
// (the rest of each record is filler that differs from satellite to satellite).
inline std::string MakeEpo(uint32_t firstHour, int segments, int length = 60) {
  std::string data;
  for (int s = 0; s < segments; ++s) {
    const uint32_t hour = firstHour + 6 * static_cast<uint32_t>(s);
    for (int sat = 0; sat < 32; ++sat) {
      std::string record(static_cast<size_t>(length), static_cast<char>(sat + 1));
      record[0] = static_cast<char>(hour & 0xFF);
      record[1] = static_cast<char>(hour >> 8 & 0xFF);
      record[2] = static_cast<char>(hour >> 16);
      data += record;
    }
  }
  return data;
}

}  // namespace quarnel::test
