// Message boxes placed over the window that asked, the placement of the program's small
// windows, and counts with thousands separators.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dialogs.h"
#include "platform/form.h"

namespace quarnel {

// Shows a message box centred on `owner` (the main window when owner is null) and kept inside
// the work area of the owner's monitor; with no main window yet, at the platform's default
// place. Returns the button pressed.
MessageResult MessageBox(Dialogs& dialogs, const Form* mainWindow, const std::string& text,
                         MessageKind kind, MessageButtons buttons, const Form* owner = nullptr);

// The top-left corner of a box of `size` centred on `owner` and moved into `workArea`: top
// raised to the area's top, then lowered so the bottom fits; left raised, then lowered so the
// right edge fits. A box larger than the area keeps its right and bottom edges inside.
Point PlaceMessageBox(const Rect& owner, Size size, const Rect& workArea);

// Places `window` centred over the main window, inside the work area of its monitor (left and
// top raised first, then right and bottom fitted), and shows it, modally or not.
void ShowCentred(Dialogs& dialogs, const Form& mainWindow, Form& window, bool modal);
Rect PlaceCentred(const Rect& main, Size size, const Rect& workArea);

// "1,234,567" for 1234567; "0" for a negative value.
std::string GroupThousands(int64_t n);

}  // namespace quarnel
