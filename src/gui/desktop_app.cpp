#include "gui/desktop_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>
#include <array>
#include <cctype>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "app/engine.h"
#include "app/settings.h"
#include "gui/form_view.h"
#include "gui/qt_dialogs.h"
#include "gui/qt_text.h"
#include "gui/track_view.h"
#include "platform/clock.h"
#include "platform/locale.h"
#include "platform/paths.h"
#include "platform/port_directory.h"
#include "platform/qt_event_loop.h"
#include "platform/serial_port.h"
#include "trackfile/track_readers.h"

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

std::vector<std::string> ClippedCaptions(FormView& view);

// A small window as it looks when shown, without running what showing it starts; a caption
// that does not fit fails it as on the main window.
bool SaveSmallWindow(QtDialogs& dialogs, Form& form, const QString& dir) {
  FormView& view = dialogs.ViewFor(form);
  view.Window()->setFixedSize(static_cast<int>(form.Bounds().width * ViewScale() + 0.5),
                              static_cast<int>(form.Bounds().height * ViewScale() + 0.5));
  QApplication::processEvents();
  bool ok = Save(view.Window(), dir + "/" + QString::fromStdString(form.Name()) + ".png");
  for (const std::string& name : ClippedCaptions(view)) {
    std::cout << "clipped caption on " << form.Name() << ": " << name << std::endl;
    ok = false;
  }
  return ok;
}

// The tooltip of a control of the main window (its hint, in the user's language).
bool SaveHint(FormView& mainView, const char* name, const QString& dir) {
  QWidget* w = mainView.Widget(name);
  if (w == nullptr || w->toolTip().isEmpty()) return true;
  QToolTip::showText(w->mapToGlobal(QPoint(4, w->height())), w->toolTip(), w);
  QApplication::processEvents();
  bool ok = false;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->isVisible() && top->inherits("QTipLabel")) {
      ok = Save(top, dir + "/Hint-" + name + ".png");
      break;
    }
  }
  QToolTip::hideText();
  if (!ok) std::cout << "no tooltip shown for " << name << std::endl;
  return true;  // a platform without tooltip windows still has the other pictures
}

// A message box as the program shows it (placed over the main window, in the user's
// language): pictured as soon as it is up, then answered.
bool SaveMessageBox(Engine& engine, const QString& path) {
  bool ok = false;
  QTimer::singleShot(200, [&ok, path] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      ok = Save(box, path);
      box->close();
    }
  });
  engine.ShowMessage("Please open the serial port.", "シリアルポートを開いてください。",
                     MessageKind::Warning);
  return ok;
}

// The controls of a window whose caption needs more room than the control has, as "Name (needs
// N, has M)". Buttons, check boxes, radio buttons, group boxes and labels are measured in their
// own font. A label may shorten a long status text when its tooltip holds the whole text; the
// labels of Logger Status must show theirs whole.
std::vector<std::string> ClippedCaptions(FormView& view) {
  std::vector<std::string> clipped;
  for (const auto& c : view.Model().Controls()) {
    QWidget* w = view.Widget(c->Name());
    if (w == nullptr || c->Text().empty() || !w->isVisibleTo(view.Window())) continue;
    const QString text = Q(c->Text());
    const int textWidth = w->fontMetrics().horizontalAdvance(text);
    int need = 0;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (text.contains('\n') || textWidth <= label->width()) continue;
      const bool strict = c->ParentName() == "GroupBoxLogStatus";
      if (!strict && label->toolTip().contains(text)) continue;
      clipped.push_back(c->Name() + " (needs " + std::to_string(textWidth) + ", has " +
                        std::to_string(label->width()) + ")");
      continue;
    }
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      need = box->sizeHint().width();
    } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
      need = radio->sizeHint().width();
    } else if (qobject_cast<QPushButton*>(w) != nullptr) {
      need = textWidth + 6;
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      need = group->fontMetrics().horizontalAdvance(group->title()) + 12;
    } else {
      continue;
    }
    if (need > w->width())
      clipped.push_back(c->Name() + " (needs " + std::to_string(need) + ", has " +
                        std::to_string(w->width()) + ")");
  }
  return clipped;
}

// One picture per panel, switching panels the way the top row does, then the small windows, a
// hint and a message box; the panel that was showing is shown again afterwards. A caption that
// does not fit its control fails the run.
bool TakeScreenshots(Engine& engine, FormView& mainView, QtDialogs& dialogs, const QString& dir) {
  QDir().mkpath(dir);
  Form& main = engine.MainForm();
  std::array<bool, 5> before{};
  for (size_t i = 0; i < kPanels.size(); ++i) before[i] = main[kPanels[i]].Visible();
  // Texts of a finished download as the log panel shows them, so that their fit is checked:
  // the status line of a save and Logger Status figures of a log 4.6 % full.
  const std::vector<std::pair<const char*, const char*>> examples = {
      {"LabelStatus",
       "Log saved: 2024-03-01_075812.csv && 2024-03-01_075812.nmea && 2024-03-01_075812.bin "
       "in /home/user/Documents/GPS logs/"},
      {"LabelLogCount", "3,021 (4.6%)"},
      {"LabelFailSector", "0.0% (0/256)"},
      {"LabelRecPoint", "0002F3A4"},
  };
  std::vector<std::string> kept;
  for (const auto& [name, text] : examples) {
    kept.push_back(main[name].Text());
    // A binary-mode logger's panel shows its own figures (track count, no failed sectors).
    if (!engine.BinaryMode() || std::string_view(name) == "LabelStatus") main[name].SetText(text);
  }
  bool ok = true;
  for (size_t n = 0; n < kPanels.size(); ++n) {
    for (size_t i = 0; i < kPanels.size(); ++i) {
      main[kPanels[i]].SetVisible(i == n);
      main[kPanelButtons[i]].SetEnabled(i != n);
    }
    QApplication::processEvents();
    ok = Save(mainView.Window(), dir + "/" + kPanels[n] + ".png") && ok;
    for (const std::string& name : ClippedCaptions(mainView)) {
      std::cout << "clipped caption on " << kPanels[n] << ": " << name << std::endl;
      ok = false;
    }
  }
  for (size_t i = 0; i < kPanels.size(); ++i) {
    main[kPanels[i]].SetVisible(before[i]);
    main[kPanelButtons[i]].SetEnabled(!before[i]);
  }
  for (size_t i = 0; i < examples.size(); ++i) main[examples[i].first].SetText(kept[i]);
  QApplication::processEvents();
  ok = SaveHint(mainView, "ButtonOpenRs", dir) && ok;
  ok = SaveMessageBox(engine, dir + "/MessageBox.png") && ok;

  // The small windows as they look when shown (the erase window in its running state).
  for (Form* form : engine.SmallWindowsForPictures())
    ok = SaveSmallWindow(dialogs, *form, dir) && ok;
  return ok;
}

}  // namespace

std::string ProgressTitle(const std::string& caption, const std::string& progressText,
                          bool downloading, const std::string& timeLeft) {
  if (!downloading) return caption;
  size_t digits = 0;
  while (digits < progressText.size() && digits < 3 &&
         std::isdigit(static_cast<unsigned char>(progressText[digits])))
    ++digits;
  if (digits == 0 || digits >= progressText.size()) return caption;
  const char after = progressText[digits];
  if (after != '%' && !(after == '.' && progressText.find('%') != std::string::npos))
    return caption;
  return "[" + progressText.substr(0, digits) + "%" + (timeLeft.empty() ? "" : ", " + timeLeft) +
         "] " + caption;
}

int RunDesktop(int& argc, char** argv, const DesktopOptions& options) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quarnel");
  // The window closes through the engine (FormClose), never by Qt on its own.
  QApplication::setQuitOnLastWindowClosed(false);
  // In a Japanese locale Qt's own texts (standard buttons, file dialogs) are Japanese too.
  QTranslator qtTexts;
  const bool english = DetectLanguageEnglish();
  if (!english && qtTexts.load(QLocale(QLocale::Japanese), "qtbase", "_",
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTexts);

  InstallFocusFrameStyle();
  QtEventLoop loop;
  RealClock clock;
  auto port = MakePosixSerialPort(loop);
  LinuxPortDirectory ports;
  QtDialogs dialogs(loop);
  InstallQtTextMeasurer();
  Engine engine(Platform{clock, loop, *port, ports, dialogs, english, UserCacheDir()});
  BindScreenCursor(engine.ScreenModel());

  FormView view(engine.MainForm());
  dialogs.SetMainWindow(view.Window());
  view.onCloseRequest = [&engine] { engine.CloseRequest(); };
  // The track view: its own window, shown after a download, for a track file dropped on the
  // main window, and on Ctrl+T.
  TrackViewWindow trackView;
  trackView.SetSettingsArgs(options.settingsArgs);
  engine.SetLogDecodedHandler([&engine, &trackView] {
    trackView.ShowRecords(engine.DecodedLog(), "downloaded log", true);
    trackView.show();
    trackView.raise();
  });
  // Its selection, made on the downloaded log, is what Save and KMZ/GPX write; one made on a
  // file opened in the view leaves the save writing the whole log.
  QObject::connect(&trackView, &TrackViewWindow::SelectionChanged, [&engine, &trackView] {
    engine.ChooseRecordsToSave(
        trackView.ShowsDecodedLog()
            ? ChosenRecords(trackView.Model(), trackView.Selection(), engine.DecodedLog())
            : std::vector<bool>{});
  });
  view.onDropFiles = [&engine, &trackView](const std::vector<std::string>& paths) {
    std::vector<std::string> others;
    for (const std::string& path : paths) {
      if (TrackFileKindOf(path) != TrackFileKind::Unknown && trackView.OpenFile(Q(path)))
        trackView.show();
      else
        others.push_back(path);
    }
    if (!others.empty()) engine.DropFiles(others);
  };
  QShortcut showTrack(QKeySequence(Qt::CTRL | Qt::Key_T), view.Window());
  QObject::connect(&showTrack, &QShortcut::activated, [&trackView] {
    trackView.show();
    trackView.raise();
  });
  // Ctrl+G: the geotagging dialog over the track view.
  QShortcut geotag(QKeySequence(Qt::CTRL | Qt::Key_G), view.Window());
  QObject::connect(&geotag, &QShortcut::activated, [&trackView] { trackView.OpenGeotag(); });
  // Escape stops an AGPS upload and cancels a running download.
  QShortcut escape(QKeySequence(Qt::Key_Escape), view.Window());
  QObject::connect(&escape, &QShortcut::activated, [&engine] { engine.EscapeKey(); });

  engine.Activate(options.settingsArgs, options.switches);
  engine.Start();

  // A port named on the command line is opened as the Open button does (detection included)
  // once the window is up.
  int openTimer = -1;
  engine.ShowPortChoice(options.portText, options.baud);
  if (!options.portText.empty()) {
    openTimer = loop.AddTimer(50, [&engine, &loop, &openTimer, &options] {
      loop.SetTimerEnabled(openTimer, false);
      engine.OpenNamedPort(options.portText, options.baud);
    });
  }

  // The download's progress in the window title (shown on the task bar of most desktops).
  loop.AddTimer(250, [&engine, &view] {
    const std::string progress = engine.ProgressText();
    const std::string title =
        ProgressTitle(engine.MainForm().Caption(), progress, !progress.empty(), engine.TimeLeft());
    QWidget* w = view.Window();
    if (w->windowTitle() != Q(title)) w->setWindowTitle(Q(title));
  });

  int status = 0;
  // Timer ids outlive the blocks that start them: the callbacks read them when they run.
  int timer = -1;
  if (!options.screenshotDir.empty()) {
    const int delayMs = options.seconds > 0 ? options.seconds * 1000 : 2000;
    timer = loop.AddTimer(delayMs, [&] {
      loop.SetTimerEnabled(timer, false);
      if (trackView.isVisible()) {
        const QString dir = QString::fromStdString(options.screenshotDir);
        QDir().mkpath(dir);
        if (!Save(&trackView, dir + "/TrackView.png") ||
            !Save(trackView.MapWidget(), dir + "/TrackMap.png"))
          status = 1;
      }
      if (!TakeScreenshots(engine, view, dialogs, QString::fromStdString(options.screenshotDir)))
        status = 1;
      engine.CloseRequest();
    });
  } else if (options.seconds > 0) {
    loop.AddTimer(options.seconds * 1000, [&engine] { engine.CloseRequest(); });
  }
  engine.Run();
  // The small windows' forms belong to the engine, which goes before the dialogs do.
  dialogs.ReleaseViews();
  return status;
}

}  // namespace quarnel
