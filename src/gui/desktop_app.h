// The program with its desktop window: the engine on Qt's event loop, the main window
// rendered from the engine's form, message boxes and file dialogs on the desktop.
#pragma once

#include <string>
#include <vector>

#include "app/command_line.h"

namespace quarnel {

struct DesktopOptions {
  std::string portText;                   // open this port at start (empty: none)
  int baud = 0;                           // the baud rate to start with (0: the saved one)
  int seconds = 0;                        // close after this many seconds (0: run until closed)
  std::vector<std::string> settingsArgs;  // a settings file named on the command line
  // Write a PNG of each panel and of the small windows to this folder, then close (the shots
  // are taken after `seconds`, or after 2 s when that is 0).
  std::string screenshotDir;
  AutoSwitches switches;  // /A, /D, /G, /Q
};

// The main window's title while a download runs: "[42%] " + caption, the percentage being the
// whole-number part of the progress text ("42.7% (1,234 / 2,890)"). The caption alone when no
// download runs or the text starts with no percentage. This stands in for the task-bar button's
// progress of other desktops, which Linux desktops have no common way to show. A known time left
// follows the percentage: "[42%, about 12 min left] " + caption.
std::string ProgressTitle(const std::string& caption, const std::string& progressText,
                          bool downloading, const std::string& timeLeft = {});

// Runs the window until it closes; returns the process exit status.
int RunDesktop(int& argc, char** argv, const DesktopOptions& options);

}  // namespace quarnel
