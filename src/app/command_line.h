// The automatic-run switches of the command line: /A (scan and download), /D (erase), /G (AGPS
// update), /Q (quit when done), each a two-character argument with any letter case, and their
// long forms --download, --erase, --agps, --quit. Besides them --full: every download of this run
// reads the whole log again (a run's request only; the settings file is not touched).
#pragma once

#include <string_view>

namespace quarnel {

struct MainState;

struct AutoSwitches {
  bool scanAndDownload = false;  // /A
  bool autoErase = false;        // /D
  bool autoAgps = false;         // /G
  bool quitWhenDone = false;     // /Q
  bool fullRead = false;         // --full (not a step of its own)

  bool Any() const { return scanAndDownload || autoErase || autoAgps; }
};

// Takes one argument; true when it was a switch (and recorded), false for anything else.
// "/x", "/ab" and other texts are not switches.
bool ParseSwitch(std::string_view arg, AutoSwitches& switches);

// Sets the MainState flags at the window's first activation, after the settings are loaded:
// QuitWhenDone only together with one of the automatic steps, the scan request from /A, and
// FullReadRequested from --full (never cleared here).
void ApplySwitches(const AutoSwitches& switches, MainState& state);

}  // namespace quarnel
