// Message boxes, file dialogs and the program's small windows on the desktop.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/event_loop.h"

class QSize;
class QWidget;

namespace quarnel {

class FormView;

class QtDialogs : public Dialogs {
 public:
  // `loop` runs the modal waits (EventLoop::RunModal): the program's idle step and tick go on
  // while a box, a file dialog or a small window is open. Titles follow the user's language.
  explicit QtDialogs(EventLoop& loop);
  ~QtDialogs() override;

  // The main window: owner of the boxes, dialogs and small windows. May be null (no owner).
  void SetMainWindow(QWidget* window) { main_ = window; }

  // Sizes are those of the framed window (a move places the frame's corner).
  Size MessageSize(const std::string& text, MessageKind kind, MessageButtons buttons) override;
  MessageResult ShowMessage(const std::string& text, MessageKind kind, MessageButtons buttons,
                            std::optional<Point> topLeft) override;
  Rect WorkAreaFor(const Rect& window) override;
  bool OpenFile(FileDialogParams& params) override;
  bool SaveFile(FileDialogParams& params) override;
  // Renders the form on first use. Modal: the other windows take no input and the call
  // pumps the loop until the form hides (it closes itself or the user closes it).
  void ShowWindow(Form& form, bool modal) override;

  // The rendering of a small window (made on first use).
  FormView& ViewFor(Form& form);
  // Drops the renderings; before the forms they show go away.
  void ReleaseViews() { views_.clear(); }

 private:
  bool FileDialog(FileDialogParams& params, bool save);
  // What the window frame adds to a client size, taken from the main window's frame (none
  // before it shows).
  QSize FrameExtra() const;

  EventLoop& loop_;
  bool english_ = true;
  QWidget* main_ = nullptr;
  std::map<Form*, std::unique_ptr<FormView>> views_;
};

// "EPO (*.epo)|*.epo|ALL (*.*)|*.*" as Qt's filter list {"EPO (*.epo)", "ALL (*)"}: pairs of
// description and patterns; ";" between patterns becomes a space and "*.*" means every file.
std::vector<std::string> QtFilterList(const std::string& filter);

}  // namespace quarnel
