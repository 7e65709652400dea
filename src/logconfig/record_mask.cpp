/*
 * Turns the record-content check boxes into the logger's 32-bit record mask and back, and
 * estimates how many records the flash holds. MaskFromPanel and MaskToPanel move the mask between
 * the form and a number; each click handler ends by recomputing the capacity label. CapacityFor
 * gathers the flash size, format code and the checked auto-log values into a CapacityInput, and
 * CapacityText turns that into text. The per-satellite boxes count, and stay enabled, only while
 * SID is checked.
 */
#include "logconfig/record_mask.h"

#include <cctype>

#include "export/record_variant.h"
#include "logconfig/log_settings.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr int kSmallOverhead = 32;   // bytes of the flash not available to the first count
constexpr int kLargeOverhead = 544;  // ... and to the second (sector headers)
constexpr int kMaxSatellites = 13;   // satellite entries counted for the largest record
}  // namespace

int PerSatelliteExtra(uint32_t mask) {
  return (mask & kSidBit) == 0 ? 0 : SatelliteEntryBytes(mask) - 4;  // less the SID word
}

std::string CapacityText(const CapacityInput& in) {
  const RecordVariant& variant = VariantOf(in.formatCode);
  // The estimate needs a known flash size and a non-zero mask; binary-mode loggers never get one.
  if (variant.family == LoggerFamily::Binary || in.flashBytes == 0 || in.mask == 0) return "";
  const int64_t b = RecordBytes(in.mask, variant);
  if (b <= 2) return "";
  if (variant.family == LoggerFamily::TwoSet && in.smartLogShown) return "";
  const int64_t x = PerSatelliteExtra(in.mask);
  const int64_t f = in.flashBytes;
  int64_t bmax = b, n1 = 0, n2 = 0;
  // With satellite fields, the estimate is a range. For example, flash 1,048,576, b 20 and x 4
  // give bmax 72, n1 = 1,048,544 / 24 = 43,689 and n2 = 1,048,032 / 72 = 14,556. Without them, b
  // 32 gives n1 = 32,751.
  if (x > 0) {
    bmax = b + kMaxSatellites * x;
    n1 = (f - kSmallOverhead) / (b + x);
    n2 = (f - kLargeOverhead) / bmax;
  } else {
    n1 = (f - kLargeOverhead) / b;
  }
  const double t = in.timeS, d = in.distanceM;
  // Days are interval × records / 86400; for example, 5 s × 32,751 gives "1.9".
  auto days = [&](int64_t n) { return FormatFloat("%3.1f", t * static_cast<double>(n) / 86400.0); };
  auto km = [&](int64_t n) { return FormatFloat("%3.1f", d * static_cast<double>(n) / 1000.0); };
  std::string text;
  // n2 stays 0 without satellite fields, so only that case gives a single count.
  if (n2 != 0) {
    text = GroupThousands(b) + " to " + std::to_string(bmax) +
           " Bytes/Record  Max:" + GroupThousands(n1) + " to " + GroupThousands(n2) + " Records.";
    if (t > 0) text += "  Time:" + days(n1) + " to " + days(n2) + "days";
    if (d > 0) text += "  Distance:" + km(n1) + " to " + km(n2) + "km";
  } else {
    text = GroupThousands(b) + " Bytes/Record  Max:" + GroupThousands(n1) + " Records.";
    if (t > 0) text += "  Time:" + days(n1) + "days";
    if (d > 0) text += "  Distance:" + km(n1) + "km";
  }
  return text;
}

std::string BitmaskCaption(uint32_t mask) {
  return "BitMask: " + FormatInt("%08X", mask);
}

double EditNumber(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  double value = 0;
  // Surrounding whitespace is trimmed first, so "  2.5 " reads as 2.5; a failed parse gives 0.
  return ParseDouble(text, value) ? value : 0.0;
}

RecordContent::RecordContent(Services& svc) : svc_(svc) {}

uint32_t RecordContent::MaskFromPanel() {
  const bool sid = C("CheckBoxSID").Checked();
  uint32_t mask = 0;
  for (const RecordBox& box : kRecordBoxes) {
    // While SID is unchecked, per-satellite boxes are ignored even if they are checked.
    if ((box.bit & kPerSatelliteBits) != 0 && !sid) continue;
    if (C(box.name).Checked()) mask |= box.bit;
  }
  C("LabelBitmask").SetText(BitmaskCaption(mask));
  return mask;
}

void RecordContent::MaskToPanel(uint32_t mask) {
  for (const RecordBox& box : kRecordBoxes) C(box.name).SetChecked((mask & box.bit) != 0);
  // The boxes are checked first, so the enable step reads the SID state that this mask set.
  EnableSatelliteBoxes(C("CheckBoxSID").Checked());
}

std::string RecordContent::CapacityFor(uint32_t mask) {
  const MainState& st = svc_.state;
  CapacityInput in;
  in.flashBytes = st.FlashBytes;
  in.mask = mask;
  in.formatCode = st.FormatCode;
  std::string time = "CheckBoxByTime", distance = "CheckBoxByDistance";
  std::string timeEdit = "EditByTime", distanceEdit = "EditByDistance";
  // The two tabs only while the logger is a two-set logger: a 747ProS that did not answer the
  // profile query works as a standard logger with the standard auto-log group.
  if (FamilyOf(st) == LoggerFamily::TwoSet) {
    // Tab index 1 reads the "2" controls; any other index reads the "1" controls.
    const std::string tab = C("TabControl747ProS").ItemIndex() == 1 ? "2" : "1";
    in.smartLogShown = C("CheckBoxSmartLog" + tab).Checked();
    time += tab;
    distance += tab;
    timeEdit += tab;
    distanceEdit += tab;
  }
  // An unchecked box leaves the value at 0, which drops the time or distance part of the text.
  if (C(time).Checked()) in.timeS = EditNumber(C(timeEdit).Text());
  if (C(distance).Checked()) in.distanceM = EditNumber(C(distanceEdit).Text());
  return CapacityText(in);
}

void RecordContent::ShowCapacity(uint32_t mask) {
  C("Label_LogBytes").SetText(CapacityFor(mask));
}

void RecordContent::RecordBoxClick() {
  ShowCapacity(MaskFromPanel());
}

void RecordContent::CheckBoxSIDClick() {
  EnableSatelliteBoxes(C("CheckBoxSID").Checked());
  RecordBoxClick();
}

void RecordContent::ButtonDefaultClick() {
  // When DefaultMask is unset or returns 0, kDefaultRecordMask is used.
  uint32_t mask = DefaultMask ? DefaultMask() : 0;
  if (mask == 0) mask = kDefaultRecordMask;
  MaskToPanel(mask);
  RecordBoxClick();
}

void RecordContent::ButtonSelectAllClick() {
  for (const RecordBox& box : kRecordBoxes) C(box.name).SetChecked(true);
  EnableSatelliteBoxes(true);
  RecordBoxClick();
}

void RecordContent::ButtonClearAllClick() {
  for (const RecordBox& box : kRecordBoxes) C(box.name).SetChecked(false);
  EnableSatelliteBoxes(false);
  RecordBoxClick();
}

void RecordContent::EnableSatelliteBoxes(bool on) {
  for (const RecordBox& box : kRecordBoxes)
    if ((box.bit & kPerSatelliteBits) != 0) C(box.name).SetEnabled(on);
}

}  // namespace quarnel
