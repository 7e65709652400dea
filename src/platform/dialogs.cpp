#include "platform/dialogs.h"

#include "platform/event_loop.h"
#include "platform/form.h"

namespace quarnel {

const char* MessageKindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return "Warning";
    case MessageKind::Error:
      return "Error";
    case MessageKind::Information:
      return "Information";
    case MessageKind::Confirmation:
      return "Confirmation";
  }
  return "Message";
}

MessageResult ScriptedDialogs::ShowMessage(const std::string& text, MessageKind kind,
                                           MessageButtons buttons, std::optional<Point> topLeft) {
  messages.push_back({text, kind, buttons, topLeft});
  if (!answers.empty()) {
    MessageResult r = answers.front();
    answers.pop_front();
    return r;
  }
  return buttons == MessageButtons::Ok ? MessageResult::Ok : MessageResult::Yes;
}

namespace {

// The next scripted file answer: a path chooses it, an empty answer or none left cancels.
bool NextFile(std::deque<std::string>& fileAnswers, FileDialogParams& params) {
  if (fileAnswers.empty()) return false;
  std::string path = std::move(fileAnswers.front());
  fileAnswers.pop_front();
  if (path.empty()) return false;
  params.fileName = std::move(path);
  return true;
}

}  // namespace

bool ScriptedDialogs::OpenFile(FileDialogParams& params) {
  return NextFile(fileAnswers, params);
}

bool ScriptedDialogs::SaveFile(FileDialogParams& params) {
  return NextFile(fileAnswers, params);
}

// The window is made visible first (its OnShow runs, as on screen); then the script acts on it.
// Without a script or a loop a modal window is closed at once, so that nothing waits for a user.
void ScriptedDialogs::ShowWindow(Form& form, bool modal) {
  form.SetVisible(true);
  if (onShowWindow) {
    onShowWindow(form, modal);
  } else if (modal && modalLoop != nullptr) {
    modalLoop->RunModal([&form] { return !form.Visible(); });
  } else if (modal) {
    form.Close();
  }
}

MessageResult UnattendedAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return MessageResult::Ok;
    case MessageButtons::YesNo:
      return MessageResult::No;
    case MessageButtons::YesNoCancel:
      return MessageResult::Cancel;
  }
  return MessageResult::Cancel;
}

MessageResult HeadlessDialogs::ShowMessage(const std::string& text, MessageKind kind,
                                           MessageButtons buttons, std::optional<Point>) {
  if (out_) out_(std::string("[") + MessageKindName(kind) + "] " + text);
  return UnattendedAnswer(buttons);
}

void HeadlessDialogs::ShowWindow(Form& form, bool) {
  form.SetVisible(true);
}

}  // namespace quarnel
