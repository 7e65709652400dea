// The window definitions: every control of the main window and of the small windows, with its
// type, parent, geometry, caption and English hint, as one table per window.
#pragma once

#include <span>

#include "platform/form.h"

namespace quarnel {

// TFormMain: the top row of buttons and the five panels.
std::span<const ControlDef> MainFormTable();
inline constexpr Rect kMainFormBounds{0, 0, 620, 560};

}  // namespace quarnel
