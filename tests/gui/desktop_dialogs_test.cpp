// The desktop's file dialogs placed over the main window, and the download progress in the
// window title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "gui/desktop_app.h"
#include "gui/form_view.h"
#include "gui/qt_dialogs.h"
#include "platform/qt_event_loop.h"

namespace quarnel {
namespace {

// Opens the file dialog over a main window at `mainRect` (its frame) and returns where the
// dialog's frame was shown.
QRect FileDialogPlace(const QRect& mainRect) {
  QtEventLoop loop;
  QtDialogs dialogs(loop);
  QWidget main;
  main.show();
  main.move(mainRect.topLeft());
  main.resize(mainRect.size() - (main.frameGeometry().size() - main.size()));
  dialogs.SetMainWindow(&main);
  QRect shown;
  QTimer::singleShot(0, [&shown] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) return;
    shown = d->frameGeometry();
    d->reject();
  });
  FileDialogParams params;
  params.filter = "EPO (*.epo)|*.epo|ALL (*.*)|*.*";
  EXPECT_FALSE(dialogs.OpenFile(params));
  return shown;
}

TEST(DesktopDialogs, FileDialogIsCentredOnTheMainWindowAndKeptOnItsMonitor) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // A main window in the middle of the screen: the dialog's centre is the window's.
  const QRect middle(area.center().x() - 150, area.center().y() - 100, 300, 200);
  const QRect centred = FileDialogPlace(middle);
  ASSERT_FALSE(centred.isEmpty());
  if (centred.width() <= area.width() && centred.height() <= area.height()) {
    EXPECT_LE(std::abs(centred.center().x() - middle.center().x()), 1) << centred.x();
    EXPECT_LE(std::abs(centred.center().y() - middle.center().y()), 1) << centred.y();
  }

  // A main window in the bottom right corner: the dialog is pulled up and left to stay fully
  // on the monitor (its right and bottom edges inside the work area).
  const QRect corner(area.right() - 200, area.bottom() - 100, 300, 200);
  const QRect pulled = FileDialogPlace(corner);
  ASSERT_FALSE(pulled.isEmpty());
  EXPECT_LE(pulled.right(), area.right());
  EXPECT_LE(pulled.bottom(), area.bottom());
}

// A message box waits in the program's loop: the idle step runs while it is open (here the idle
// step answers it), and a warning that asks Yes or No (before an erase) defaults to No.
TEST(DesktopDialogs, MessageBoxKeepsTheIdleStepRunningAndWarningsDefaultToNo) {
  QtEventLoop loop;
  QtDialogs dialogs(loop);
  int idlePasses = 0;
  int defaultIsNo = -1;
  loop.SetIdleHandler([&](bool&) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || ++idlePasses < 2) return;
    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No) ? 1 : 0;
    box->button(QMessageBox::Yes)->click();
  });
  EXPECT_EQ(dialogs.ShowMessage("Erase all Log data?", MessageKind::Warning, MessageButtons::YesNo,
                                std::nullopt),
            MessageResult::Yes);
  EXPECT_EQ(idlePasses, 2);
  EXPECT_EQ(defaultIsNo, 1);

  // Other questions keep Yes as their default; closing the box answers with its escape button.
  loop.SetIdleHandler([&](bool&) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    defaultIsNo = box->defaultButton() == box->button(QMessageBox::No) ? 1 : 0;
    box->close();
  });
  EXPECT_EQ(
      dialogs.ShowMessage("Save?", MessageKind::Confirmation, MessageButtons::YesNo, std::nullopt),
      MessageResult::No);
  EXPECT_EQ(defaultIsNo, 0);
}

TEST(DesktopTitle, DownloadProgressShowsInTheTitle) {
  struct Case {
    const char* progress;
    bool downloading;
    const char* title;
    const char* timeLeft = "";
  };
  const Case cases[] = {
      {"42.7% (1,234 / 2,890)", true, "[42%] Quarnel Ver3.36"},
      {"100.0% (10 / 10)", true, "[100%] Quarnel Ver3.36"},
      {"0.0% (0 / 5)", true, "[0%] Quarnel Ver3.36"},
      {"42.7% (1,234 / 2,890)", false, "Quarnel Ver3.36"},  // done: the caption again
      {"", true, "Quarnel Ver3.36"},
      {"Waiting...", true, "Quarnel Ver3.36"},
      {"12 tracks", true, "Quarnel Ver3.36"},
      {"42.7% (1,234 / 2,890)", true, "[42%, about 12 min left] Quarnel Ver3.36",
       "about 12 min left"},
      {"42.7% (1,234 / 2,890)", false, "Quarnel Ver3.36", "about 12 min left"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressTitle("Quarnel Ver3.36", c.progress, c.downloading, c.timeLeft), c.title)
        << c.progress;
  }
}

}  // namespace
}  // namespace quarnel
