// TFormPortScan: the port scan window, one line per listed port in MemoS, the Abort / Close
// button and the stay-scanning check box.
#pragma once

#include <span>

#include "platform/form.h"

namespace quarnel {

std::span<const ControlDef> PortScanFormTable();
// Design size; FormCreate fits the client area to MemoS and ButtonOK.
inline constexpr Rect kPortScanFormBounds{0, 0, 400, 330};

}  // namespace quarnel
