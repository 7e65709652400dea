// The record content of an MTK logger: the 32-bit mask of the fields every record holds, its
// check boxes on the log-setting panel, the bytes a record takes and the capacity estimate
// shown under the check boxes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "device/services.h"
#include "export/log_fields.h"

namespace quarnel {

// The record content most models start with: Date Time, Valid, Latitude, Longitude, Height,
// Speed, RCR and Fix Only.
constexpr uint32_t kDefaultRecordMask = 0x8002003F;
constexpr uint32_t kSidBit = kMaskSid;  // bit 13: satellite ids
// Bits 14 to 16: fields of each satellite entry, counted only with bit 13.
constexpr uint32_t kPerSatelliteBits =
    FieldsWhere([](const LogFieldRow& f) { return f.perSatellite && f.field != LogField::Sid; });
// Bits 0 to 19: the fields a record holds.
constexpr uint32_t kContentBits =
    FieldsWhere([](const LogFieldRow& f) { return f.field != LogField::FixOnly; });
// Bits 0 to 13 and 17 to 19: real content (the per-satellite fields need SID).
constexpr uint32_t kRecordItemBits = kContentBits & ~kPerSatelliteBits;

// A record check box and the mask bit it owns.
struct RecordBox {
  const char* name;
  uint32_t bit;
};
// The 21 record check boxes of the log field table, bit 0 first, "Fix Only" (bit 31) last.
inline constexpr std::array<RecordBox, kLogFields.size()> kRecordBoxes = [] {
  std::array<RecordBox, kLogFields.size()> boxes{};
  for (size_t i = 0; i < kLogFields.size(); ++i)
    boxes[i] = {kLogFields[i].checkBox, MaskOf(kLogFields[i].field)};
  return boxes;
}();

// Bytes of the per-satellite fields for one satellite: 0 without bit 13, else 2 for each of
// bits 14, 15 and 16.
int PerSatelliteExtra(uint32_t mask);

// What the capacity estimate depends on.
struct CapacityInput {
  int32_t flashBytes = 0;  // 0: not known yet
  uint32_t mask = 0;
  int32_t formatCode = 0;
  bool smartLogShown = false;  // two-set loggers: the shown tab logs by smart speed
  double timeS = 0;            // auto-log time interval in use, seconds; 0 none
  double distanceM = 0;        // auto-log distance in use, metres; 0 none
};
// The text of Label_LogBytes, e.g. "34 Bytes/Record  Max:493,431 Records.  Time:5.7days";
// empty when the estimate cannot be made (binary-mode logger, unknown flash size, no content,
// smart log shown).
std::string CapacityText(const CapacityInput& in);

// "BitMask: 8002003F".
std::string BitmaskCaption(uint32_t mask);
// The value of an auto-log edit: trimmed, read with "." as separator; empty or unreadable 0.
double EditNumber(std::string_view text);

// The record-content part of the log-setting panel.
class RecordContent {
 public:
  explicit RecordContent(Services& svc);

  // The model's default mask (0 or unset: kDefaultRecordMask).
  std::function<uint32_t()> DefaultMask;

  // Reads the check boxes (bits 14 to 16 only while "SID" is checked) and shows the mask on
  // LabelBitmask.
  uint32_t MaskFromPanel();
  // Checks the boxes from `mask` and enables the per-satellite boxes with "SID". (The
  // recording method comes with the status reply, not with the mask.)
  void MaskToPanel(uint32_t mask);
  // The capacity estimate of `mask` with the auto-log values of the panel.
  std::string CapacityFor(uint32_t mask);
  // Label_LogBytes = capacity of `mask`.
  void ShowCapacity(uint32_t mask);
  // Label_LogBytes = capacity of the logger's current mask.
  void ShowLoggerCapacity() { ShowCapacity(static_cast<uint32_t>(svc_.state.LogFormatMask)); }

  // --- Handlers ---
  void RecordBoxClick();  // every record box but "SID", and the auto-log edits
  void CheckBoxSIDClick();
  void ButtonDefaultClick();
  void ButtonSelectAllClick();
  void ButtonClearAllClick();

 private:
  Control& C(std::string_view name) { return svc_.main[name]; }
  void EnableSatelliteBoxes(bool on);
  Services& svc_;
};

}  // namespace quarnel
