// Small pieces shared by the XML track writers (GPX, KML): text escaping and the test for a
// record that carries a time.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/log_record.h"
#include "export/nmea_writer.h"

namespace quarnel {

// `text` with &, <, > and " written as XML entities.
inline std::string XmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// True when the log holds times (UTC bit of `mask`) and `r` has one.
inline bool RecordHasTime(int32_t mask, const LogRecord& r) {
  return (mask & kMaskUtc) && !std::isnan(r.Time) && r.Time != 0;
}

}  // namespace quarnel
