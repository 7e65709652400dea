// The MTK logger commands the download, the status queries and the log control send, by name.
#pragma once

namespace quarnel::mtk {

inline constexpr const char* kQueryStatus = "$PMTK182,2,7";        // log status word
inline constexpr const char* kQueryFailSectors = "$PMTK182,2,11";  // failed-sector map
inline constexpr const char* kQueryBitmask = "$PMTK182,2,2";       // record-content bitmask
inline constexpr const char* kReadLog = "$PMTK182,7,";             // + address "," size (hex)
inline constexpr const char* kDataLine = "$PMTK182,8,";            // a data line of the reply
inline constexpr const char* kStopLogging = "$PMTK182,5";
inline constexpr const char* kEraseLog = "$PMTK182,6,1";

}  // namespace quarnel::mtk
