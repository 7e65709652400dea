// TFormEraseLog: the small window shown while the log memory is erased: the message, the
// elapsed time and the Close button (hidden while the erase runs).
#pragma once

#include <span>

#include "platform/form.h"

namespace quarnel {

std::span<const ControlDef> EraseLogFormTable();
// Client area 263 x 122.
inline constexpr Rect kEraseLogFormBounds{0, 0, 263, 122};

}  // namespace quarnel
