#include "platform/form.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace quarnel {

namespace {

bool IsEditType(ControlType t) {
  return t == ControlType::Edit || t == ControlType::LabeledEdit;
}

bool IsComboType(ControlType t) {
  return t == ControlType::ComboBox || t == ControlType::ComboList;
}

// Runs a handler through a copy, so that a handler may replace itself while it runs.
void Fire(const std::function<void()>& handler) {
  if (!handler) return;
  auto copy = handler;
  copy();
}

int IndexOf(const std::vector<std::string>& items, const std::string& text) {
  auto it = std::find(items.begin(), items.end(), text);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

}  // namespace

// A labeled edit takes its table caption as the label above it and starts with empty text;
// every other control takes it as its caption or initial text.
Control::Control(Form& form, const ControlDef& def)
    : form_(form),
      name_(def.name ? def.name : ""),
      type_(def.type),
      parent_(def.parent ? def.parent : ""),
      hint_(def.hint ? def.hint : ""),
      checked_((def.flags & kChecked) != 0),
      enabled_((def.flags & kDisabled) == 0),
      visible_((def.flags & kHidden) == 0),
      flags_(def.flags),
      bounds_{def.left, def.top, def.width, def.height} {
  std::string caption = def.caption ? def.caption : "";
  if (type_ == ControlType::LabeledEdit) {
    edit_label_ = std::move(caption);
  } else {
    text_ = std::move(caption);
  }
  if (type_ == ControlType::Image) canvas_.Resize(def.width, def.height);
}

void Control::Notify(Property p, int index) {
  form_.NotifyChange(this, p, index);
}

void Control::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  if (IsComboType(type_)) item_index_ = IndexOf(items_, text_);
  Notify(Property::Text);
  if (IsEditType(type_)) Fire(OnChange);
}

void Control::SetEditLabel(std::string text) {
  if (text == edit_label_) return;
  edit_label_ = std::move(text);
  Notify(Property::Text, 1);
}

void Control::SetChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  Notify(Property::Checked);
  if (checked && type_ == ControlType::RadioButton) {
    for (const auto& c : form_.Controls()) {
      if (c.get() != this && c->type_ == ControlType::RadioButton && c->parent_ == parent_) {
        c->SetChecked(false);
      }
    }
  }
  // A handler that changes this control's state again must not re-enter itself.
  if (in_click_ || !OnClick) return;
  in_click_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_click_};
  Fire(OnClick);
}

void Control::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Notify(Property::Enabled);
}

void Control::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  Notify(Property::Visible);
}

bool Control::Showing() const {
  const Control* c = this;
  // The parent chain of a well-formed table is short; the limit only stops a cycle.
  for (size_t depth = 0; c != nullptr && depth <= form_.Controls().size(); ++depth) {
    if (!c->visible_) return false;
    if (c->parent_.empty()) return true;
    c = form_.Find(c->parent_);
  }
  return c == nullptr;
}

void Control::SetHint(std::string hint) {
  if (hint == hint_) return;
  hint_ = std::move(hint);
  Notify(Property::Hint);
}

void Control::SetItems(std::vector<std::string> items) {
  items_ = std::move(items);
  item_checked_.assign(items_.size(), false);
  if (type_ == ControlType::ComboBox) {
    item_index_ = IndexOf(items_, text_);
  } else if (type_ == ControlType::ComboList) {
    item_index_ = IndexOf(items_, text_);
    if (item_index_ < 0) text_.clear();
  } else {
    item_index_ = -1;
  }
  Notify(Property::Items);
}

void Control::AddItem(std::string item) {
  items_.push_back(std::move(item));
  item_checked_.push_back(false);
  if (IsComboType(type_) && item_index_ < 0 && !text_.empty() && items_.back() == text_) {
    item_index_ = static_cast<int>(items_.size()) - 1;
  }
  Notify(Property::Items);
}

void Control::ClearItems() {
  items_.clear();
  item_checked_.clear();
  item_index_ = -1;
  if (type_ == ControlType::ComboList) text_.clear();
  Notify(Property::Items);
}

void Control::SetItemIndex(int index) {
  if (index < -1 || index >= static_cast<int>(items_.size())) index = -1;
  bool changed = index != item_index_;
  item_index_ = index;
  if (IsComboType(type_)) {
    std::string text = index >= 0 ? items_[static_cast<size_t>(index)] : std::string();
    if (text != text_) {
      text_ = std::move(text);
      Notify(Property::Text);
    }
  }
  if (changed) Notify(Property::ItemIndex);
}

bool Control::ItemChecked(int index) const {
  if (index < 0 || index >= static_cast<int>(item_checked_.size())) return false;
  return item_checked_[static_cast<size_t>(index)];
}

void Control::SetItemChecked(int index, bool checked) {
  if (index < 0 || index >= static_cast<int>(item_checked_.size())) return;
  if (item_checked_[static_cast<size_t>(index)] == checked) return;
  item_checked_[static_cast<size_t>(index)] = checked;
  Notify(Property::ItemChecked, index);
}

void Control::SetBounds(const Rect& r) {
  if (r == bounds_) return;
  bounds_ = r;
  if (type_ == ControlType::Image) canvas_.Resize(r.width, r.height);
  Notify(Property::Bounds);
}

void Control::SetFont(const FontSpec& f) {
  if (f == font_) return;
  font_ = f;
  Notify(Property::Font);
}

void Control::SetDropDownWidth(int width) {
  if (width == drop_down_width_) return;
  drop_down_width_ = width;
  Notify(Property::DropDownWidth);
}

void Control::AddLine(std::string line) {
  lines_.push_back(std::move(line));
  Notify(Property::LineAdded, static_cast<int>(lines_.size()) - 1);
}

void Control::DeleteFirstLines(int count) {
  count = std::min(count, static_cast<int>(lines_.size()));
  if (count <= 0) return;
  lines_.erase(lines_.begin(), lines_.begin() + count);
  Notify(Property::LinesDeleted, count);
}

void Control::ClearLines() {
  if (lines_.empty()) return;
  lines_.clear();
  Notify(Property::LinesCleared);
}

void Control::Repainted() {
  Notify(Property::Canvas);
}

void Control::UserClick() {
  if (!enabled_ || !Showing()) return;
  switch (type_) {
    case ControlType::CheckBox:
      SetChecked(!checked_);
      break;
    case ControlType::RadioButton:
      SetChecked(true);
      break;
    default:
      Fire(OnClick);
      break;
  }
}

void Control::UserSetText(std::string text) {
  if (!enabled_ || !Showing()) return;
  if (IsEditType(type_)) {
    if (ReadOnly()) return;
    if (NumbersOnly()) {
      std::erase_if(text, [](char ch) { return !std::isdigit(static_cast<unsigned char>(ch)); });
    }
    SetText(std::move(text));
  } else if (type_ == ControlType::ComboBox) {
    if (text == text_) return;
    text_ = std::move(text);
    item_index_ = IndexOf(items_, text_);
    Notify(Property::Text);
    Fire(OnChange);
  } else if (type_ == ControlType::ComboList) {
    // A drop-down list only takes one of its items.
    int index = IndexOf(items_, text);
    if (index >= 0) UserSelect(index);
  } else if (type_ == ControlType::Memo) {
    if (ReadOnly() || text == text_) return;
    text_ = std::move(text);
    Notify(Property::Text);
    Fire(OnChange);
  }
}

void Control::UserSelect(int index) {
  if (!enabled_ || !Showing()) return;
  if (index < 0 || index >= static_cast<int>(items_.size())) return;
  SetItemIndex(index);
  if (IsComboType(type_) || type_ == ControlType::TabControl) Fire(OnChange);
}

void Control::UserDropDown() {
  if (!enabled_ || !Showing()) return;
  Fire(OnDropDown);
}

void Control::UserCloseUp() {
  if (!enabled_ || !Showing()) return;
  Fire(OnCloseUp);
}

void Control::UserSetItemChecked(int index, bool checked) {
  if (!enabled_ || !Showing()) return;
  if (index < 0 || index >= static_cast<int>(item_checked_.size())) return;
  if (item_checked_[static_cast<size_t>(index)] == checked) return;
  SetItemChecked(index, checked);
  Fire(OnChange);
}

Form::Form(std::string name, std::string caption, Rect bounds, std::span<const ControlDef> table)
    : name_(std::move(name)), caption_(std::move(caption)), bounds_(bounds) {
  controls_.reserve(table.size());
  for (const ControlDef& def : table) {
    auto control = std::make_unique<Control>(*this, def);
    by_name_[control->Name()] = control.get();
    controls_.push_back(std::move(control));
  }
}

void Form::SetCaption(std::string caption) {
  if (caption == caption_) return;
  caption_ = std::move(caption);
  NotifyChange(nullptr, Property::Caption, 0);
}

void Form::SetBounds(const Rect& r) {
  if (r == bounds_) return;
  bounds_ = r;
  NotifyChange(nullptr, Property::Bounds, 0);
}

void Form::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  NotifyChange(nullptr, Property::Visible, 0);
  if (v) Fire(OnShow);
}

Control& Form::operator[](std::string_view name) {
  if (Control* c = Find(name)) return *c;
  throw std::out_of_range("form " + name_ + " has no control " + std::string(name));
}

const Control& Form::operator[](std::string_view name) const {
  return const_cast<Form&>(*this)[name];
}

Control* Form::Find(std::string_view name) {
  auto it = by_name_.find(std::string(name));
  return it == by_name_.end() ? nullptr : it->second;
}

void Form::SetFocus(std::string_view name) {
  Control& c = (*this)[name];
  focused_ = c.Name();
  NotifyChange(&c, Property::Focus, 0);
}

void Form::Close() {
  Fire(OnClose);
  SetVisible(false);
}

}  // namespace quarnel
