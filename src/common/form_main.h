// The window definitions: every control of the main window and of the small windows, with its
// type, parent, geometry, caption and English hint, as one table per window.
#pragma once

#include <span>

#include "platform/form.h"

namespace quarnel {

// TFormMain: the top row of buttons and the five panels.
std::span<const ControlDef> MainFormTable();
inline constexpr Rect kMainFormBounds{0, 0, 620, 560};

// The fixed item lists of TFormMain's list controls (rate combo boxes "0" to "5", block sizes
// "1kb" to "64kb", the auto-log choices of binary-mode loggers). The baud lists are filled when
// the window is first activated.
void FillMainFormItems(Form& form);

}  // namespace quarnel
