/*
 * Defines the port scan window as one constant table (the read-only result memo, the stay-scanning
 * check box, and the Abort button, which is both the default and the cancel button) and hands the
 * table out as a span.
 */
#include "common/form_port_scan.h"

namespace quarnel {

namespace {

using enum ControlType;

// clang-format off
constexpr ControlDef kPortScanForm[] = {
    {"MemoS", Memo, "", 8, 8, 384, 260, "", "Result of the port scan", kReadOnly},
    {"CheckBoxAllChk", CheckBox, "", 8, 280, 250, 19, "Scan and stay of all effective port", "Scan every port and keep the window open"},
    {"ButtonOK", Button, "", 304, 276, 88, 29, "Abort", "", kDefault | kCancel},
};
// clang-format on

}  // namespace

// The span views the array's static storage, so callers may keep it for the program's lifetime.
std::span<const ControlDef> PortScanFormTable() {
  return kPortScanForm;
}

}  // namespace quarnel
