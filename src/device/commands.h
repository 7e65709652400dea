// The logger commands the engine sends in more than one place, by name (framed with "*",
// checksum and CR LF when sent).
#pragma once

namespace quarnel {

namespace mtk {
inline constexpr const char* kQueryStatus = "$PMTK182,2,7";        // log status word
inline constexpr const char* kQueryFailSectors = "$PMTK182,2,11";  // failed-sector map
inline constexpr const char* kQueryBitmask = "$PMTK182,2,2";       // record-content bitmask
inline constexpr const char* kReadLog = "$PMTK182,7,";             // + address "," size (hex)
inline constexpr const char* kDataLine = "$PMTK182,8,";            // a data line of the reply
inline constexpr const char* kStopLogging = "$PMTK182,5";
inline constexpr const char* kEraseLog = "$PMTK182,6,1";
}  // namespace mtk

// The block transfer of binary-mode loggers.
namespace holux {
inline constexpr const char* kOpenTransfer = "$PHLX826";       // leave NMEA output for transfers
inline constexpr const char* kCloseTransfer = "$PHLX827";      // back to NMEA output
inline constexpr const char* kQueryTracks = "$PHLX701";        // track count (also a keep-alive)
inline constexpr const char* kAnnounce = "$PHLX900,901,3";     // announce the next block
inline constexpr const char* kSendBlock = "$PHLX900,902,3";    // send the announced block
inline constexpr const char* kRepeatBlock = "$PHLX900,902,2";  // send the last block again
}  // namespace holux

}  // namespace quarnel
