// Message boxes, file dialogs and showing the program's small windows.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace quarnel {

class EventLoop;
class Form;

enum class MessageKind { Warning, Error, Information, Confirmation };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageResult { Ok, Yes, No, Cancel };

const char* MessageKindName(MessageKind kind);
// What a message box nobody sees answers: OK, else No, else Cancel (never a destructive Yes).
MessageResult UnattendedAnswer(MessageButtons buttons);

// The parameters of one use of a file dialog (kept between uses).
struct FileDialogParams {
  std::string initialDir;
  std::string fileName;
  std::string filter;      // "EPO (*.epo)|*.epo|ALL (*.*)|*.*"
  std::string defaultExt;  // without the dot
  int filterIndex = 1;     // 1-based
  std::string title;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // The size a message dialog for this text will have, for placing it before it is shown.
  virtual Size MessageSize(const std::string& text, MessageKind kind, MessageButtons buttons) = 0;
  // Shows a message box modally with its top-left corner at `topLeft` (nullopt: the platform's
  // default place) and returns the button pressed.
  virtual MessageResult ShowMessage(const std::string& text, MessageKind kind,
                                    MessageButtons buttons, std::optional<Point> topLeft) = 0;
  // The work area (screen minus panels) of the monitor that holds most of `window`.
  virtual Rect WorkAreaFor(const Rect& window) = 0;

  // File dialogs: true when the user chose a file (its full path in params.fileName).
  virtual bool OpenFile(FileDialogParams& params) = 0;
  virtual bool SaveFile(FileDialogParams& params) = 0;

  // Shows one of the program's windows at its bounds. Modal: returns when it has closed.
  virtual void ShowWindow(Form& form, bool modal) = 0;
};

// Answers from a script; records every message. For tests.
class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    std::string text;
    MessageKind kind;
    MessageButtons buttons;
    std::optional<Point> topLeft;
  };

  std::vector<Shown> messages;
  // Answers used in order; when empty, OK for OK boxes and the first button otherwise (Yes).
  std::deque<MessageResult> answers;
  Size messageSize{300, 120};
  Rect workArea{0, 0, 1920, 1040};
  // File dialog answers: the chosen path, or empty for Cancel.
  std::deque<std::string> fileAnswers;
  // Called for each window shown; a modal window should be closed by it (or by events it runs).
  std::function<void(Form&, bool modal)> onShowWindow;
  // Without onShowWindow: a modal window waits on this loop until it closes, the idle step
  // running, as on the desktop (EventLoop::RunModal). Unset: it is closed at once.
  EventLoop* modalLoop = nullptr;

  Size MessageSize(const std::string&, MessageKind, MessageButtons) override { return messageSize; }
  MessageResult ShowMessage(const std::string& text, MessageKind kind, MessageButtons buttons,
                            std::optional<Point> topLeft) override;
  Rect WorkAreaFor(const Rect&) override { return workArea; }
  bool OpenFile(FileDialogParams& params) override;
  bool SaveFile(FileDialogParams& params) override;
  void ShowWindow(Form& form, bool modal) override;
};

// The dialogs of an unattended run: every message is printed to `out` with its kind and
// answered the way that changes nothing: OK, No for Yes/No questions, Cancel for Yes/No/Cancel.
// File dialogs are cancelled; windows are shown without waiting.
class HeadlessDialogs : public Dialogs {
 public:
  explicit HeadlessDialogs(std::function<void(const std::string&)> out) : out_(std::move(out)) {}
  Size MessageSize(const std::string&, MessageKind, MessageButtons) override { return {300, 120}; }
  MessageResult ShowMessage(const std::string& text, MessageKind kind, MessageButtons buttons,
                            std::optional<Point> topLeft) override;
  Rect WorkAreaFor(const Rect&) override { return {0, 0, 1920, 1080}; }
  bool OpenFile(FileDialogParams&) override { return false; }
  bool SaveFile(FileDialogParams&) override { return false; }
  void ShowWindow(Form& form, bool modal) override;

 private:
  std::function<void(const std::string&)> out_;
};

}  // namespace quarnel
