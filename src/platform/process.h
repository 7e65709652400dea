// Starting other programs: directly with an argument vector, never through a shell, so that no
// character of a file name or an option is ever interpreted.
#pragma once

#include <string>
#include <vector>

namespace quarnel {

// Starts `program` (a path; not searched for in PATH) with the arguments `args` (argv[0] is the
// program path itself). The program runs on its own; the caller does not wait for it. Returns
// the process id, or -1 when it could not be started (missing, not executable, no resources).
// Programs started earlier that have ended are reaped on each call.
int StartProgram(const std::string& program, const std::vector<std::string>& args);

// Waits until a program started by StartProgram ends. Returns its exit status (0..255), 128 +
// the signal number when a signal ended it, or -1 when `pid` is not such a running program.
int WaitProgram(int pid);

}  // namespace quarnel
