#include "gui/qt_dialogs.h"
#include "gui/qt_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>
#include <utility>

#include "common/message_box.h"
#include "gui/form_view.h"
#include "platform/form.h"
#include "platform/locale.h"

namespace quarnel {

namespace {

QMessageBox::Icon IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return QMessageBox::Warning;
    case MessageKind::Error:
      return QMessageBox::Critical;
    case MessageKind::Information:
      return QMessageBox::Information;
    case MessageKind::Confirmation:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::Ok:
      return QMessageBox::Ok;
    case MessageButtons::YesNo:
      return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
      return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  }
  return QMessageBox::Ok;
}

// The title of a box in a Japanese locale (the buttons come from Qt's own translations).
QString JapaneseTitle(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return QStringLiteral("警告");
    case MessageKind::Error:
      return QStringLiteral("エラー");
    case MessageKind::Information:
      return QStringLiteral("情報");
    case MessageKind::Confirmation:
      return QStringLiteral("確認");
  }
  return {};
}

// The box as it will be shown: Escape answers with the button that changes nothing. A warning
// that asks Yes or No comes before a destructive action (erase, reset), so Enter answers No.
void SetUp(QMessageBox& box, const std::string& text, MessageKind kind, MessageButtons buttons,
           bool english) {
  box.setIcon(IconOf(kind));
  box.setWindowTitle(english ? QString::fromLatin1(MessageKindName(kind)) : JapaneseTitle(kind));
  box.setText(Q(text));
  box.setStandardButtons(ButtonsOf(buttons));
  switch (buttons) {
    case MessageButtons::Ok:
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case MessageButtons::YesNo:
      box.setDefaultButton(kind == MessageKind::Warning ? QMessageBox::No : QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      break;
    case MessageButtons::YesNoCancel:
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
  }
}

// Shows a dialog modally and waits for it to close, the program's loop (idle step and tick)
// running meanwhile. A dialog still open when the program quits is closed.
void RunDialog(EventLoop& loop, QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  loop.RunModal([&dialog] { return !dialog.isVisible(); });
  if (dialog.isVisible()) dialog.reject();
}

std::vector<std::string> SplitBar(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t bar = s.find('|', start);
    parts.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return parts;
}

}  // namespace

std::vector<std::string> QtFilterList(const std::string& filter) {
  std::vector<std::string> out;
  if (filter.empty()) return out;
  const auto parts = SplitBar(filter);
  for (size_t i = 0; i < parts.size(); i += 2) {
    std::string description = parts[i];
    std::string patterns = i + 1 < parts.size() ? parts[i + 1] : "*";
    std::string qt;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t semi = patterns.find(';', start);
      std::string p =
          patterns.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
      if (p == "*.*") p = "*";
      if (!p.empty()) qt += (qt.empty() ? "" : " ") + p;
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
    if (qt.empty()) qt = "*";
    // Qt takes the patterns from the last parentheses, so a description that already shows
    // them gets them replaced rather than repeated.
    const size_t open = description.rfind(" (");
    if (open != std::string::npos && !description.empty() && description.back() == ')') {
      description.erase(open);
    }
    out.push_back(description + " (" + qt + ")");
  }
  return out;
}

QtDialogs::QtDialogs(EventLoop& loop) : loop_(loop), english_(DetectLanguageEnglish()) {}

QtDialogs::~QtDialogs() = default;

QSize QtDialogs::FrameExtra() const {
  if (main_ == nullptr || !main_->isVisible()) return {0, 0};
  return main_->frameGeometry().size() - main_->size();
}

Size QtDialogs::MessageSize(const std::string& text, MessageKind kind, MessageButtons buttons) {
  QMessageBox box(main_);
  SetUp(box, text, kind, buttons, english_);
  const QSize s = box.sizeHint() + FrameExtra();
  return {s.width(), s.height()};
}

MessageResult QtDialogs::ShowMessage(const std::string& text, MessageKind kind,
                                     MessageButtons buttons, std::optional<Point> topLeft) {
  QMessageBox box(main_);
  SetUp(box, text, kind, buttons, english_);
  // A moved dialog keeps its place instead of being centred by Qt when shown. The place is
  // worked out again on the window as drawn (the forms' sizes are unscaled): over the window
  // that has the user's attention (a small window asking), else the main window.
  if (topLeft && main_ != nullptr && main_->isVisible()) {
    QWidget* over = QApplication::activeWindow();
    if (over == nullptr || over->inherits("QMessageBox") || !over->isVisible()) over = main_;
    const QRect o = over->frameGeometry();
    const QSize s = box.sizeHint() + FrameExtra();
    const Rect owner{o.x(), o.y(), o.width(), o.height()};
    const Point at = PlaceMessageBox(owner, {s.width(), s.height()}, WorkAreaFor(owner));
    box.move(at.x, at.y);
  } else if (topLeft) {
    box.move(topLeft->x, topLeft->y);
  }
  RunDialog(loop_, box);
  QAbstractButton* clicked = box.clickedButton();
  switch (clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Yes:
      return MessageResult::Yes;
    case QMessageBox::No:
      return MessageResult::No;
    case QMessageBox::Cancel:
      return MessageResult::Cancel;
    case QMessageBox::Ok:
      return MessageResult::Ok;
    default:
      break;
  }
  // Closed without an answer (the program quits): the answer that changes nothing.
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

Rect QtDialogs::WorkAreaFor(const Rect& window) {
  const QRect w(window.left, window.top, window.width, window.height);
  QScreen* best = QGuiApplication::primaryScreen();
  long long bestArea = -1;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry().intersected(w);
    const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  // A window on no screen at all belongs to the primary one.
  if (bestArea <= 0) best = QGuiApplication::primaryScreen();
  if (best == nullptr) return {0, 0, 1920, 1080};
  const QRect a = best->availableGeometry();
  return {a.x(), a.y(), a.width(), a.height()};
}

bool QtDialogs::FileDialog(FileDialogParams& params, bool save) {
  QFileDialog dialog(main_, Q(params.title), Q(params.initialDir));
  // Qt's own dialog: it is placed over the main window the same on every desktop.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList filters;
  for (const auto& f : QtFilterList(params.filter)) filters << Q(f);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = params.filterIndex - 1;
    if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
  }
  if (!params.defaultExt.empty()) dialog.setDefaultSuffix(Q(params.defaultExt));
  if (!params.fileName.empty()) dialog.selectFile(Q(params.fileName));
  // Centred on the main window and kept inside its monitor's work area like a message box; a
  // moved dialog is not placed again by Qt when it shows.
  if (main_ != nullptr) {
    dialog.resize(dialog.sizeHint());
    const QRect owner = main_->frameGeometry();
    const QSize frame = FrameExtra();
    const Size size{dialog.width() + frame.width(), dialog.height() + frame.height()};
    const Rect ownerRect{owner.x(), owner.y(), owner.width(), owner.height()};
    const Point at = PlaceMessageBox(ownerRect, size, WorkAreaFor(ownerRect));
    dialog.move(at.x, at.y);
  }
  RunDialog(loop_, dialog);
  const bool chosen = dialog.result() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // Whatever the outcome, the dialog's values are kept for its next use.
  params.initialDir = S(dialog.directory().absolutePath());
  const int index = filters.indexOf(dialog.selectedNameFilter());
  if (index >= 0) params.filterIndex = index + 1;
  if (chosen) params.fileName = S(dialog.selectedFiles().front());
  return chosen;
}

bool QtDialogs::OpenFile(FileDialogParams& params) {
  return FileDialog(params, false);
}

bool QtDialogs::SaveFile(FileDialogParams& params) {
  return FileDialog(params, true);
}

FormView& QtDialogs::ViewFor(Form& form) {
  auto& view = views_[&form];
  if (!view) view = std::make_unique<FormView>(form, main_);
  return *view;
}

void QtDialogs::ShowWindow(Form& form, bool modal) {
  FormView& view = ViewFor(form);
  view.Window()->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
  form.SetVisible(true);
  if (!modal) return;
  loop_.RunModal([&form] { return !form.Visible(); });
  view.Window()->setWindowModality(Qt::NonModal);
}

}  // namespace quarnel
