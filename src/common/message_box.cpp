/*
 * Places message boxes and small windows relative to the main window, and formats counts.
 * MessageBox picks the owner or the main window and asks Dialogs for the box's size and that
 * window's work area. PlaceMessageBox then centres and clamps the box. ShowCentred finds the
 * monitor from where the centred window would land, fits the window with PlaceCentred, sets its
 * bounds and shows it.
 */
#include "common/message_box.h"

#include <algorithm>
#include <optional>

namespace quarnel {

MessageResult MessageBox(Dialogs& dialogs, const Form* mainWindow, const std::string& text,
                         MessageKind kind, MessageButtons buttons, const Form* owner) {
  const Form* over = owner != nullptr ? owner : mainWindow;
  // With neither window, no position is passed and the platform places the box.
  if (over == nullptr) return dialogs.ShowMessage(text, kind, buttons, std::nullopt);
  Size size = dialogs.MessageSize(text, kind, buttons);
  Rect area = dialogs.WorkAreaFor(over->Bounds());
  return dialogs.ShowMessage(text, kind, buttons, PlaceMessageBox(over->Bounds(), size, area));
}

// The bottom and right fits come last, so a box larger than the area keeps those edges inside.
Point PlaceMessageBox(const Rect& owner, Size size, const Rect& workArea) {
  int top = owner.top + (owner.height - size.height) / 2;
  int left = owner.left + (owner.width - size.width) / 2;
  top = std::max(top, workArea.top);
  // Example: work area top 0, bottom 768, box height 900: top is raised to 0, then lowered to
  // -132.
  if (top + size.height > workArea.Bottom()) top = workArea.Bottom() - size.height;
  left = std::max(left, workArea.left);
  if (left + size.width > workArea.Right()) left = workArea.Right() - size.width;
  return {left, top};
}

Rect PlaceCentred(const Rect& main, Size size, const Rect& workArea) {
  int left = main.left + (main.width - size.width) / 2;
  int top = main.top + (main.height - size.height) / 2;
  left = std::max(left, workArea.left);
  top = std::max(top, workArea.top);
  if (left + size.width > workArea.Right()) left = workArea.Right() - size.width;
  if (top + size.height > workArea.Bottom()) top = workArea.Bottom() - size.height;
  return {left, top, size.width, size.height};
}

void ShowCentred(Dialogs& dialogs, const Form& mainWindow, Form& window, bool modal) {
  const Rect& main = mainWindow.Bounds();
  Size size{window.Bounds().width, window.Bounds().height};
  // The monitor is the one the centred window would lie on.
  Rect centred{main.left + (main.width - size.width) / 2,
               main.top + (main.height - size.height) / 2, size.width, size.height};
  // The window keeps its size; only its position changes.
  window.SetBounds(PlaceCentred(main, size, dialogs.WorkAreaFor(centred)));
  dialogs.ShowWindow(window, modal);
}

std::string GroupThousands(int64_t n) {
  if (n < 0) return "0";
  std::string digits = std::to_string(n);
  std::string out;
  // At most one comma per three digits, so the string never reallocates.
  out.reserve(digits.size() + digits.size() / 3);
  for (size_t i = 0; i < digits.size(); ++i) {
    // For "1234567" (7 digits) a comma goes before i = 1 and i = 4, where 7 - i is 6 and 3, giving
    // "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace quarnel
