// The desktop's file dialogs placed over the main window, and the download progress in the
// window title.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "gui/desktop_app.h"
#include "gui/form_view.h"
#include "gui/qt_dialogs.h"
#include "platform/virtual_event_loop.h"

namespace quarnel {
namespace {

// Opens the file dialog over a main window at `mainRect` (its frame) and returns where the
// dialog's frame was shown.
QRect FileDialogPlace(const QRect& mainRect) {
  VirtualClock clock;
  VirtualEventLoop loop(clock);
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

TEST(DesktopTitle, DownloadProgressShowsInTheTitle) {
  struct Case {
    const char* progress;
    bool downloading;
    const char* title;
  };
  const Case cases[] = {
      {"42.7% (1,234 / 2,890)", true, "[42%] Quarnel Ver3.36"},
      {"100.0% (10 / 10)", true, "[100%] Quarnel Ver3.36"},
      {"0.0% (0 / 5)", true, "[0%] Quarnel Ver3.36"},
      {"42.7% (1,234 / 2,890)", false, "Quarnel Ver3.36"},  // done: the caption again
      {"", true, "Quarnel Ver3.36"},
      {"Waiting...", true, "Quarnel Ver3.36"},
      {"12 tracks", true, "Quarnel Ver3.36"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressTitle("Quarnel Ver3.36", c.progress, c.downloading), c.title) << c.progress;
  }
}

}  // namespace
}  // namespace quarnel
