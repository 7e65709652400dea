// Small pieces the log download routines share: the command exchange frame (CommandScope) and
// hexadecimal texts as the log commands write them.
#pragma once

#include <cstdint>
#include <string>

#include "device/command_scope.h"

namespace quarnel {

// Upper-case hexadecimal without leading zeros ("0" for 0), or zero-padded to `digits`.
std::string HexText(uint32_t value, int digits = 0);

}  // namespace quarnel
