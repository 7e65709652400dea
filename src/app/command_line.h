// The automatic-run switches of the command line: /A (scan and download), /D (erase), /G (AGPS
// update), /Q (quit when done), each a two-character argument with any letter case, and their
// long forms --download, --erase, --agps, --quit.
#pragma once

#include <string_view>

namespace quarnel {

struct MainState;

struct AutoSwitches {
  bool scanAndDownload = false;  // /A
  bool autoErase = false;        // /D
  bool autoAgps = false;         // /G
  bool quitWhenDone = false;     // /Q

  bool Any() const { return scanAndDownload || autoErase || autoAgps; }
};

// Takes one argument; true when it was a switch (and recorded), false for anything else.
// "/x", "/ab" and other texts are not switches.
bool ParseSwitch(std::string_view arg, AutoSwitches& switches);

// Sets the MainState flags at the window's first activation: QuitWhenDone only together with
// one of the automatic steps, and the scan request from /A.
void ApplySwitches(const AutoSwitches& switches, MainState& state);

}  // namespace quarnel
