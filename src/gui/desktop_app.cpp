#include "gui/desktop_app.h"

#include <QApplication>
#include <QDir>
#include <QKeySequence>
#include <QPixmap>
#include <QShortcut>
#include <QWidget>
#include <array>
#include <iostream>
#include <utility>

#include "app/engine.h"
#include "app/settings.h"
#include "device/device_link.h"
#include "gui/form_view.h"
#include "gui/qt_dialogs.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/port_directory.h"
#include "platform/qt_event_loop.h"
#include "platform/serial_port.h"

namespace quarnel {

namespace {

constexpr std::array<const char*, 5> kPanels{"PanelConect", "PanelLog", "PanelSet", "PanelNMEA",
                                             "PanelAGPS"};
constexpr std::array<const char*, 5> kPanelButtons{"ButtonConect", "ButtonDL", "ButtonLogSet",
                                                   "ButtonNMEAset", "ButtonAGPS"};

bool Save(QWidget* w, const QString& path) {
  const bool ok = w->grab().save(path, "PNG");
  std::cout << (ok ? "wrote " : "could not write ") << path.toStdString() << std::endl;
  return ok;
}

// One picture per panel, switching panels the way the top row does, then the small windows;
// the panel that was showing is shown again afterwards.
bool TakeScreenshots(Engine& engine, FormView& mainView, QtDialogs& dialogs, const QString& dir) {
  QDir().mkpath(dir);
  Form& main = engine.main;
  std::array<bool, 5> before{};
  for (size_t i = 0; i < kPanels.size(); ++i) before[i] = main[kPanels[i]].Visible();
  bool ok = true;
  for (size_t n = 0; n < kPanels.size(); ++n) {
    for (size_t i = 0; i < kPanels.size(); ++i) {
      main[kPanels[i]].SetVisible(i == n);
      main[kPanelButtons[i]].SetEnabled(i != n);
    }
    QApplication::processEvents();
    ok = Save(mainView.Window(), dir + "/" + kPanels[n] + ".png") && ok;
  }
  for (size_t i = 0; i < kPanels.size(); ++i) {
    main[kPanels[i]].SetVisible(before[i]);
    main[kPanelButtons[i]].SetEnabled(!before[i]);
  }
  // The small windows as they look when shown, without running what showing them starts.
  Form& scan = engine.portScan.ScanWindow();
  FormView& scanView = dialogs.ViewFor(scan);
  scanView.Window()->setFixedSize(scan.Bounds().width, scan.Bounds().height);
  ok = Save(scanView.Window(), dir + "/" + QString::fromStdString(scan.Name()) + ".png") && ok;
  return ok;
}

}  // namespace

int RunDesktop(int& argc, char** argv, const DesktopOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quarnel");
  // The window closes through the engine (FormClose), never by Qt on its own.
  QApplication::setQuitOnLastWindowClosed(false);

  QtEventLoop loop;
  RealClock clock;
  auto port = MakePosixSerialPort(loop);
  LinuxPortDirectory ports;
  QtDialogs dialogs(loop);
  InstallQtTextMeasurer();
  Engine engine(Platform{clock, loop, *port, ports, dialogs, DetectLanguageEnglish()});
  BindScreenCursor(engine.screen);

  FormView view(engine.main);
  dialogs.SetMainWindow(view.Window());
  view.onCloseRequest = [&engine] { engine.device.mainLoop.CloseMainWindow(); };
  view.onDropFiles = [&engine](const std::vector<std::string>& paths) {
    engine.settings.DropFiles(paths);
  };
  // Escape stops an AGPS upload and cancels a running download.
  QShortcut escape(QKeySequence(Qt::Key_Escape), view.Window());
  QObject::connect(&escape, &QShortcut::activated, [&engine] {
    engine.state.StopRequested = true;
    if (engine.state.DownloadCounter > 0) {
      if (Control* cancel = engine.main.Find("ButtonCancel"); cancel && cancel->OnClick) {
        auto click = cancel->OnClick;
        click();
      }
    }
  });

  engine.Activate(options.settingsArgs, options.switches);
  engine.Start();

  if (!options.portText.empty()) {
    engine.main["ComboBoxPort"].SetText(options.portText);
    const OpenResult r = engine.device.link.OpenPort(options.baud);
    if (r == OpenResult::OpenFailed) {
      std::cerr << "RS-232C Open error!! " << engine.device.link.LastOpenError() << std::endl;
    }
  }

  int status = 0;
  if (!options.screenshotDir.empty()) {
    const int delayMs = options.seconds > 0 ? options.seconds * 1000 : 2000;
    int timer = -1;
    timer = loop.AddTimer(delayMs, [&] {
      loop.SetTimerEnabled(timer, false);
      if (!TakeScreenshots(engine, view, dialogs, QString::fromStdString(options.screenshotDir)))
        status = 1;
      engine.device.mainLoop.CloseMainWindow();
    });
  } else if (options.seconds > 0) {
    loop.AddTimer(options.seconds * 1000, [&engine] { engine.device.mainLoop.CloseMainWindow(); });
  }
  engine.Run();
  // The small windows' forms belong to the engine, which goes before the dialogs do.
  dialogs.ReleaseViews();
  return status;
}

}  // namespace quarnel
