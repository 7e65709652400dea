// TFormTrackSel: the "Track select" window of binary-mode loggers: one list row per track with a
// check box, and the Toggle, UTC time, Cancel and OK controls in one row under the list.
//
// ListView1 holds one item per track: its cells (Track, Start time, Time length, Points) joined
// by "\t"; the check box column is the item's check state. The list's text holds the column
// titles joined the same way.
#pragma once

#include <array>
#include <span>

#include "platform/form.h"

namespace quarnel {

std::span<const ControlDef> TrackSelFormTable();
// Client area 379 x 402 at design time.
inline constexpr Rect kTrackSelFormBounds{0, 0, 379, 402};

// The list's columns: titles (the first, the check box column, has none) and design widths in
// pixels; "Points" is widened or narrowed to fill the list.
inline constexpr std::array<const char*, 5> kTrackSelColumnTitles{"", "Track", "Start time",
                                                                  "Time length", "Points"};
inline constexpr std::array<int, 5> kTrackSelColumnWidths{20, 45, 120, 100, 60};
// The column titles as the list's text: "Track\tStart time\tTime length\tPoints".
inline constexpr const char* kTrackSelColumnCaption = "Track\tStart time\tTime length\tPoints";

}  // namespace quarnel
