// Folders and files the program uses.
#pragma once

#include <string>

namespace quarnel {

// The folder holding the running program, with a trailing "/".
std::string ProgramDir();
// The per-user settings folder: $XDG_CONFIG_HOME/Quarnel/, else ~/.config/Quarnel/ (trailing
// "/"). Not created here.
std::string UserConfigDir();
// Creates a folder and its parents; true when it exists afterwards.
bool MakeDirs(const std::string& dir);
// True when the folder exists and the program may create files in it.
bool IsWritableDir(const std::string& dir);
// A folder for temporary files, with a trailing "/".
std::string TempDir();

}  // namespace quarnel
