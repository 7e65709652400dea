/*
 * Defines the Track select window as one constant table. The list view fills the top 354 pixels
 * and takes the tab-joined column titles as its text. Below it, one row holds Toggle, the UTC
 * check box, Cancel as the cancel button and OK as the default.
 */
#include "common/form_track_sel.h"

namespace quarnel {

namespace {

using enum ControlType;

// clang-format off
constexpr ControlDef kTrackSelForm[] = {
    {"ListView1", ListView, "", 0, 0, 379, 354, kTrackSelColumnCaption, ""},
    {"ButtonToggle", Button, "", 8, 369, 75, 25, "Toggle", "Toggle selection"},
    {"CheckBoxByUTC", CheckBox, "", 100, 373, 90, 17, "UTC time", "Change the Start time to UTC"},
    {"ButtonCan", Button, "", 204, 369, 75, 25, "Cancel", "", kCancel},
    {"ButtonOK", Button, "", 292, 369, 75, 25, "OK", "", kDefault},
};
// clang-format on

}  // namespace

// The table has static storage, so the returned span stays valid.
std::span<const ControlDef> TrackSelFormTable() {
  return kTrackSelForm;
}

}  // namespace quarnel
