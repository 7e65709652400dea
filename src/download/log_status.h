// The logger status queries of the log panel: the settings and status chains, the record count
// with the fill level, the last-sector probe, the failed-sector display and the Refresh button.
// The replies themselves are recorded by the sentence dispatcher; these routines only ask.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "device/services.h"

namespace quarnel {

// Failed sectors of a fail-sector map text (hexadecimal digits, a clear bit marks a failed
// sector): the clear bits counted over every digit ("F" and non-digits count none).
int CountFailedSectorBits(std::string_view mapText);

// The text of LabelLogCount: the count with thousands separators, then the fill level:
// none when flashBytes or lastSectorProbe is 0; " (x.y%)" of recordPointer / flashBytes while
// the last sector is still erased (65535) or the logger stops when full (status bit value 4);
// " (100%)" once the memory has wrapped in overwrite mode.
std::string RecordCountText(int32_t recordCount, int32_t recordPointer, int32_t flashBytes,
                            int32_t lastSectorProbe, int32_t logStatusFlags);

class LogStatus {
 public:
  explicit LogStatus(Services& svc);

  // The full settings and status chain (detection, Refresh, after the log settings were
  // written). Does nothing while an operation or a download runs or the port is closed.
  void RefreshLogStatus();
  // Flash identifier, record-content mask (read twice), auto-log criteria and log version; marks
  // a fix-only logger on LabelGpsType; sets SlowLink from the wait for the distance query.
  void QueryLogSettings();
  // Record pointer and record count; LabelLogCount with the fill level.
  void QueryLogStatus();
  // Reads the first word of the last 64 KiB sector (the caller holds CommandBusy).
  void LastSectorProbe();
  // LabelFailSector: share and number of failed sectors of the 64-digit map text.
  void ShowFailSectors(const std::string& mapText);
  // Empties the logger status labels.
  void ClearLogStatus();
  // The log panel's Refresh button.
  void ButtonRefreshLogClick();

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  Services& svc_;
  MainState& st_;
};

}  // namespace quarnel
