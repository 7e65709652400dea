// The desktop rendering of a Form: one top-level Qt window with a widget for every control of
// the form's table, kept in step with the model both ways. Model changes reach the widgets
// through the form's observer; user actions on the widgets reach the model through the
// controls' User* calls. A model change applied to a widget never comes back as a user action.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/canvas.h"
#include "platform/form.h"

class QColor;
class QImage;
class QPainter;
class QWidget;

namespace quarnel {

class FormWindow;

class FormView {
 public:
  // Builds the window and its widgets from the form's current state and takes the form's
  // observer. `owner` (may be null) makes the window a dialog over that window.
  explicit FormView(Form& form, QWidget* owner = nullptr);
  ~FormView();
  FormView(const FormView&) = delete;
  FormView& operator=(const FormView&) = delete;

  Form& Model() const { return form_; }
  QWidget* Window() const;
  // The widget of a control (the edit of a labeled edit); null for an unknown name.
  QWidget* Widget(std::string_view name) const;
  // The caption label above a labeled edit; null for other controls.
  QWidget* EditLabel(std::string_view name) const;

  // The window's close box. Unset: the form closes (Form::Close).
  std::function<void()> onCloseRequest;
  // Local files dropped on the window, as paths. Unset: drops are not accepted.
  std::function<void(const std::vector<std::string>& paths)> onDropFiles;

 private:
  struct Entry {
    Control* control = nullptr;
    QWidget* widget = nullptr;
    QWidget* label = nullptr;  // labeled edits only
  };

  QWidget* Create(Control& c, QWidget* parent, Entry& e);
  void Connect(Control& c, QWidget* w);
  void ApplyAll(Control& c);
  void Apply(Control* c, Property p, int index);
  void ApplyWindow(Property p);
  // Sizes the window as drawn and places it: a small window centred on its owner, the main
  // window where its model says; both kept fully inside the work area of their monitor.
  void PlaceWindow();
  void ApplyText(Control& c, QWidget* w);
  void ApplyItems(Control& c, QWidget* w);
  void ApplyItemIndex(Control& c, QWidget* w);
  void SyncChecked(Control& c);
  // Runs a model call made by the user, then brings the widget back to the model's state
  // (the model may have refused or changed what the widget shows).
  void FromUser(Control& c, const std::function<void()>& action);
  bool Applying() const { return applying_ > 0; }

  Form& form_;
  // Owned by this view; an owner window deletes its dialogs with it, which the pointer notes.
  QPointer<FormWindow> window_;
  std::unordered_map<const Control*, Entry> entries_;
  // The control that had the focus when it was disabled (see Property::Enabled).
  QPointer<QWidget> parked_;
  int applying_ = 0;
  int moving_ = 0;  // > 0 while a move by the user is written to the model
};

// Paints a canvas display list with the canvas's raster operations, pixel for pixel.
void PaintCanvas(QPainter& painter, const Canvas& canvas);
// The canvas as a picture of its own size, on `background`.
QImage RenderCanvas(const Canvas& canvas, const QColor& background);
// 0x00BBGGRR as a Qt colour.
QColor ToQColor(Color c);

// How much larger than the form tables the windows are drawn: the screen's logical dots per
// inch over 96 (1.5 at 150 %), never below 1, but made smaller when the main window would not
// fit the screen's work area; set by the first window without an owner (FitViewScale), 1 before.
// Geometry and the controls' fonts scale together, so texts fit as they do at 100 %.
double ViewScale();
void FitViewScale(Size window);

// Canvas text metrics from the real fonts (Canvas::SetTextMeasurer).
void InstallQtTextMeasurer();
// A style whose focus frame is plain to see (the platform's style otherwise).
void InstallFocusFrameStyle();
// The screen cursor follows the model's (the busy cursor while the program works).
void BindScreenCursor(Screen& screen);

}  // namespace quarnel
