// The UI model: windows made of named controls that mirror the window definitions.
//
// The engine reads and writes only this model. The desktop window renders it and feeds user
// actions back through the User* calls; tests and the headless mode use it with no window.
// Event semantics follow the window framework the program was designed on:
// - a check box or radio button fires OnClick whenever its checked state changes, also when
//   the program changes it; checking a radio button unchecks the radio buttons of the same
//   parent;
// - an edit fires OnChange whenever its text changes, also when the program changes it;
// - a combo box fires OnChange only for a user's choice or typing, never for program changes;
// - a button fires OnClick only when clicked while enabled and visible.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/canvas.h"
#include "platform/geometry.h"

namespace quarnel {

enum class ControlType {
  Panel,
  GroupBox,
  Button,
  CheckBox,
  RadioButton,
  ComboBox,   // editable text with a drop-down list
  ComboList,  // drop-down list only
  Edit,
  LabeledEdit,  // an edit with its own caption label above it
  Label,
  Memo,
  ListView,  // rows of text with a check box each
  TabControl,
  Image,  // a Canvas
};

// One row of a form table: the definition of a control as a form file would hold it.
// Geometry is relative to the parent (the form's client area when parent is empty).
struct ControlDef {
  const char* name;
  ControlType type;
  const char* parent;
  int left, top, width, height;
  const char* caption;  // caption, or initial text of edits and combo boxes; a labeled
                        // edit's label (its text starts empty)
  const char* hint;     // English hint
  int flags = 0;        // ControlFlag bits
};

enum ControlFlag : int {
  kChecked = 1,       // initially checked
  kDisabled = 2,      // initially disabled
  kHidden = 4,        // initially invisible
  kPassword = 8,      // edit shows its text masked
  kReadOnly = 16,     // edit or memo the user cannot type in
  kNumbersOnly = 32,  // edit accepts digits only
  kDefault = 64,      // button pressed by Enter when no other button has the focus
  kCancel = 128,      // button pressed by Escape
};

struct FontSpec {
  std::string name = "Tahoma";
  int size = 8;
  int charset = 0;
  bool operator==(const FontSpec&) const = default;
};

// What changed, for a renderer that mirrors the model.
enum class Property {
  Text,
  Checked,
  Enabled,
  Visible,
  Hint,
  Items,
  ItemIndex,
  ItemChecked,
  Bounds,
  Font,
  LineAdded,
  LinesDeleted,  // first lines removed from a memo (index = how many)
  LinesCleared,
  Canvas,
  Caption,  // the window caption
  Cursor,
  DropDownWidth,
  Focus,  // the control that has the keyboard focus (the form's Focused())
};

class Form;

class Control {
 public:
  Control(Form& form, const ControlDef& def);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::string& Name() const { return name_; }
  ControlType Type() const { return type_; }
  const std::string& ParentName() const { return parent_; }
  Form& Owner() const { return form_; }

  // Caption of buttons, labels, check boxes, panels; text of edits and combo boxes.
  const std::string& Text() const { return text_; }
  void SetText(std::string text);
  // The caption label of a labeled edit (observers see Property::Text with index 1).
  const std::string& EditLabel() const { return edit_label_; }
  void SetEditLabel(std::string text);

  bool Checked() const { return checked_; }
  void SetChecked(bool checked);

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Visible, and every parent visible too.
  bool Showing() const;

  const std::string& Hint() const { return hint_; }
  void SetHint(std::string hint);

  // Combo boxes, list views, tab controls.
  const std::vector<std::string>& Items() const { return items_; }
  void SetItems(std::vector<std::string> items);
  void AddItem(std::string item);
  void ClearItems();
  int ItemIndex() const { return item_index_; }
  // Selects an item (-1: none); a combo box shows the item's text. Fires nothing.
  void SetItemIndex(int index);
  // List views: the check box of each row.
  bool ItemChecked(int index) const;
  void SetItemChecked(int index, bool checked);

  int Tag() const { return tag_; }
  void SetTag(int tag) { tag_ = tag; }
  bool Password() const { return (flags_ & kPassword) != 0; }
  bool ReadOnly() const { return (flags_ & kReadOnly) != 0; }
  bool NumbersOnly() const { return (flags_ & kNumbersOnly) != 0; }
  bool IsDefault() const { return (flags_ & kDefault) != 0; }
  bool IsCancel() const { return (flags_ & kCancel) != 0; }

  const Rect& Bounds() const { return bounds_; }
  void SetBounds(const Rect& r);
  const FontSpec& Font() const { return font_; }
  void SetFont(const FontSpec& f);
  // Combo boxes: width of the drop-down list in pixels; 0 means as wide as the box.
  int DropDownWidth() const { return drop_down_width_; }
  void SetDropDownWidth(int width);

  // Memo lines, oldest first.
  const std::deque<std::string>& Lines() const { return lines_; }
  void AddLine(std::string line);
  void DeleteFirstLines(int count);
  void ClearLines();

  // Image controls: the drawing surface. Call Repainted() after drawing.
  Canvas& GetCanvas() { return canvas_; }
  const Canvas& GetCanvas() const { return canvas_; }
  void Repainted();

  // Event handlers, set by the engine.
  std::function<void()> OnClick;
  std::function<void()> OnChange;
  std::function<void()> OnDropDown;
  std::function<void()> OnCloseUp;

  // User actions, from the window or a test. They respect enabled and visible state.
  void UserClick();                    // button, check box (toggles), radio button (checks)
  void UserSetText(std::string text);  // typing into an edit or combo box
  void UserSelect(int index);          // choosing a combo box item
  void UserDropDown();
  void UserCloseUp();
  void UserSetItemChecked(int index, bool checked);

 private:
  void Notify(Property p, int index = 0);
  Form& form_;
  std::string name_;
  ControlType type_;
  std::string parent_;
  std::string text_;
  std::string edit_label_;
  std::string hint_;
  bool checked_ = false;
  bool enabled_ = true;
  bool visible_ = true;
  int flags_ = 0;
  std::vector<std::string> items_;
  std::vector<bool> item_checked_;
  int item_index_ = -1;
  int tag_ = 0;
  int drop_down_width_ = 0;
  Rect bounds_;
  FontSpec font_;
  std::deque<std::string> lines_;
  Canvas canvas_;
  bool in_click_ = false;
};

enum class CursorKind { Default, Wait };

// A window: its caption, bounds, and controls in table order.
class Form {
 public:
  Form(std::string name, std::string caption, Rect bounds, std::span<const ControlDef> table);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  const Rect& Bounds() const { return bounds_; }
  // Tells the observer (Property::Bounds without a control), so a shown window follows.
  void SetBounds(const Rect& r);
  bool Visible() const { return visible_; }
  void SetVisible(bool v);

  // The control of that name; an unknown name is a programming error (std::out_of_range).
  Control& operator[](std::string_view name);
  const Control& operator[](std::string_view name) const;
  Control* Find(std::string_view name);
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

  // The control that has the keyboard focus (empty: none). Setting it tells the observer
  // (Property::Focus with that control); an unknown name is a programming error.
  const std::string& Focused() const { return focused_; }
  void SetFocus(std::string_view name);

  // Handlers of the window itself.
  std::function<void()> OnShow;   // each time the window is shown
  std::function<void()> OnClose;  // when the window closes

  // Closing: runs OnClose and hides the window. Modal loops end when the window hides.
  void Close();

  // A renderer's observer: told of every change of a control or of the window.
  using Observer = std::function<void(Control* control, Property property, int index)>;
  void SetObserver(Observer o) { observer_ = std::move(o); }
  void NotifyChange(Control* c, Property p, int index) {
    if (observer_) observer_(c, p, index);
  }

 private:
  std::string name_;
  std::string caption_;
  Rect bounds_;
  bool visible_ = false;
  std::string focused_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::unordered_map<std::string, Control*> by_name_;
  Observer observer_;
};

// The screen cursor, shared by all windows (normal or the wait cursor).
class Screen {
 public:
  CursorKind Cursor() const { return cursor_; }
  void SetCursor(CursorKind c) {
    cursor_ = c;
    if (observer_) observer_(c);
  }
  void SetObserver(std::function<void(CursorKind)> o) { observer_ = std::move(o); }

 private:
  CursorKind cursor_ = CursorKind::Default;
  std::function<void(CursorKind)> observer_;
};

}  // namespace quarnel
