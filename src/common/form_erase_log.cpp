/*
 * Holds the erase window's control table: two full-width labels and a Close button marked both
 * default and cancel, centred since (263 − 75) / 2 = 94.
 */
#include "common/form_erase_log.h"

namespace quarnel {

namespace {

using enum ControlType;

// clang-format off
constexpr ControlDef kEraseLogForm[] = {
    {"LabelMsg", Label, "", 0, 22, 263, 22, "", ""},
    {"LabelEtime", Label, "", 0, 54, 263, 15, "", ""},
    {"ButtonNo", Button, "", 94, 84, 75, 27, "Close", "", kDefault | kCancel},
};
// clang-format on

}  // namespace

std::span<const ControlDef> EraseLogFormTable() {
  return kEraseLogForm;
}

}  // namespace quarnel
