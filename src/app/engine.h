// The engine: the main window's model, MainState and the device layer on a set of platform
// services. The desktop window and the headless program both run one.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agps/agps.h"
#include "app/gps_models.h"
#include "app/identification.h"
#include "app/main_window.h"
#include "app/port_scan.h"
#include "app/settings.h"
#include "device/device.h"
#include "download/download.h"
#include "export/log_record.h"
#include "export/log_saver.h"
#include "geoid/geoid_loader.h"
#include "holux/holux.h"
#include "logconfig/log_settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/event_loop.h"
#include "platform/form.h"
#include "platform/port_directory.h"
#include "platform/serial_port.h"
#include "receiver/receiver_settings.h"

namespace quarnel {

namespace test {
class TestEngine;
}

// What the engine says, for a front end that shows no window.
enum class EngineText {
  Monitor,  // a line of the monitor
  Status,   // the status line
  Error,    // the error line of the log panel
  Agps,     // the AGPS status
};

struct Platform {
  Clock& clock;
  EventLoop& loop;
  SerialPort& port;
  PortDirectory& ports;
  Dialogs& dialogs;
  bool languageEnglish = true;
  // Where downloads keep their images for the next download of the same log (the user's cache
  // folder); empty: nothing is kept.
  std::string cacheDir{};
  // Nobody sees the program (the unattended program): every question and window is answered by
  // the run's rule from the start.
  bool nobodyWatching = false;
};

class Engine {
 public:
  explicit Engine(const Platform& p);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Loads the settings file named by the command line (or the default one) into the window
  // model. A settings file that cannot be created or copied is reported and the defaults stay.
  void LoadSettings(const std::vector<std::string>& args);
  // The main window's first activation (MainWindow::FormActivate): loads the settings file
  // named in `settingsArgs` (or the default one), shows the window and takes the switches.
  void Activate(const std::vector<std::string>& settingsArgs, const AutoSwitches& switches);
  // The unattended program (quarnel --headless), after Activate: a port and a baud rate from the
  // command line go into ComboBoxPort and ComboBoxBaud (empty, 0: the saved ones stay; the baud
  // is the rate detection starts with), every device sentence and sent command shows on the
  // monitor, and the settings file is shared with the window without being taken over: a save
  // writes only what the run's own work changed (SettingsStore::KeepChangesOnly).
  void PrepareUnattended(const std::string& portText, int baud);
  // Starts the tick and makes Idle() the loop's idle handler, modal waits included; the caller
  // then runs the loop (Run).
  void Start();
  // Opens the port named on the command line (--port, at `baud`; 0: the rate in ComboBoxBaud)
  // as the Open button does:
  // detection, identification and the device's state, so that the automatic steps (/A, /D, /G)
  // find the receiver as they would after opening it from the window. True when the port is
  // open afterwards.
  bool OpenNamedPort(const std::string& portText, int baud);
  void Idle(bool& done) { device.mainLoop.ApplicationEvents1Idle(done); }
  // Runs the message loop until the main window closes.
  void Run();

  // --- What the front ends (the desktop window, the headless program) call ---
  // The Escape key: stops an AGPS upload and cancels a running download.
  void EscapeKey();
  // Closes the main window (its close box, a timed run's end): the close sequence, then the loop
  // ends. Runs once.
  void CloseRequest();
  // A stop from outside (the headless program's SIGINT or SIGTERM; `why` names it): the steps
  // not begun are dropped (an erase above all) and QuitWhenDone cleared; a running download is
  // stopped and keeps what it received (saved as incomplete when the run saves, its image kept);
  // a complete download waiting for its save is still saved. The caller closes once Busy() is
  // false.
  void StopFromOutside(const std::string& why);
  // Files dropped on the main window (a settings file, an EPO file).
  void DropFiles(const std::vector<std::string>& paths);
  // The progress text of a running download ("42.7% (1,234 / 2,890)"); empty when none runs.
  std::string ProgressText() const;
  // The time left of a running log download ("about 12 min left"); empty when not known.
  std::string TimeLeft() const;
  // Work is waiting or running: a request, an automatic step, a download or a long operation.
  bool Busy() const;
  // The erase window's work (asked for or running) is not over yet.
  bool EraseRunning() const;
  // The decoded log of the last download, and a handler called when a download has finished
  // and its log is decoded (after the save that follows it).
  const RecordStore& DecodedLog() const { return records; }
  void SetLogDecodedHandler(std::function<void()> handler);
  // The records of the decoded log chosen in the track view (one flag per record of
  // DecodedLog(); empty: every record): Save and KMZ/GPX write only those until another choice
  // is made or the next download ends (LogSaver::ChooseRecords).
  void ChooseRecordsToSave(std::vector<bool> chosen) { saver.ChooseRecords(std::move(chosen)); }

  // The main window's model, which the desktop window renders, and the screen's cursor.
  Form& MainForm() { return main; }
  Screen& ScreenModel() { return screen; }
  // The connected logger speaks the binary protocol (its panels show their own figures).
  bool BinaryMode() const { return state.BinaryMode; }
  // Every monitor line and status text as it appears, for a front end without a window.
  void SetTextOutput(std::function<void(EngineText, const std::string&)> out);
  // The port and baud rate boxes as the command line gives them (empty, 0: as they are).
  void ShowPortChoice(const std::string& portText, int baud);
  std::string PortText() const { return main["ComboBoxPort"].Text(); }
  std::string BaudText() const { return main["ComboBoxBaud"].Text(); }
  // Why the last opening of the port failed; empty when it did not.
  const std::string& LastOpenError() const;
  // A message box in the user's language, as the engine's parts show them.
  MessageResult ShowMessage(const char* english, const char* japanese, MessageKind kind,
                            MessageButtons buttons = MessageButtons::Ok);
  // The small windows (port scan, erase, track selection) set up to be pictured: the erase
  // window in its running state, the track list with the connected logger's tracks or example
  // rows. Nothing is started.
  std::vector<Form*> SmallWindowsForPictures();

  // --- The automatic run of the switches ---
  // /Q with a step: the program ends when the steps are done.
  bool QuitAsked() const;
  // The automatic steps ended with a failure that leaves a window open for the user: nothing is
  // pending or running and the program will not close by itself.
  bool AutomaticRunStopped() const;
  // The exit status of the automatic run (AutoRun::ExitStatus) and a line per step not done.
  int ExitStatus() const;
  std::vector<std::string> Problems() const;

 private:
  friend class test::TestEngine;
  friend void InstallSettings(Engine& engine, SettingsStore& store);

  // The dialogs every part of the engine uses: the front end's own, except while nobody watches
  // (AutoRun::Unattended), when each message and window is answered by the run's rule
  // (AnswerUnattended, AnswerWindow) and nobody waits at a box.
  class RunDialogs : public Dialogs {
   public:
    RunDialogs(Dialogs& shown, Engine& engine) : shown_(shown), engine_(engine) {}
    Size MessageSize(const std::string& text, MessageKind kind, MessageButtons buttons) override;
    MessageResult ShowMessage(const std::string& text, MessageKind kind, MessageButtons buttons,
                              std::optional<Point> topLeft) override;
    Rect WorkAreaFor(const Rect& window) override { return shown_.WorkAreaFor(window); }
    bool OpenFile(FileDialogParams& params) override;
    bool SaveFile(FileDialogParams& params) override;
    void ShowWindow(Form& form, bool modal) override;

   private:
    Dialogs& shown_;
    Engine& engine_;
  };

  // Nobody answers questions: the automatic run with /Q, or the unattended program.
  bool NobodyWatching() const;
  // The run's rule for a message: its text goes to the monitor (an error's to the status line
  // as well) and the answer is the one that changes nothing: OK, No, Cancel.
  MessageResult AnswerUnattended(const std::string& text, MessageKind kind, MessageButtons buttons);
  // The run's rule for a modal window shown while nobody watches: the erase window runs its
  // work to the end; the port scan is closed as its Close button does (unless a logger was
  // found: the main loop closes it); the track selection takes every track; any other window
  // is closed as its Cancel does.
  void AnswerWindow(Form& form);

  EventLoop& loop_;
  RunDialogs dialogs_;
  std::vector<std::string> settings_args_;

  MainState state;
  Screen screen;
  Form main;
  EngineHooks hooks;
  Services svc;
  Device device;
  GpsModelCatalogue models;
  Identification identification{svc, models};
  SettingsStore settings{svc};
  RecordStore records;
  Download download{svc, records};
  Holux holux{svc, download.engine};
  PortScan portScan{svc, settings.values, identification};
  GeoidLoader geoid{svc};
  LogSaver saver{svc};
  LiveFix liveFix{svc};
  ReceiverSettings receiverSettings{svc, liveFix};
  LogSettings logSettings{svc, download.status, download.control};
  Agps agps{svc};
  MainWindow window{svc};
};

}  // namespace quarnel
