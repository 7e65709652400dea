/*
 * Starts programs with posix_spawn, an argument vector and the inherited environment, and keeps
 * every started pid in one shared list. StartProgram reaps ended children from that list without
 * blocking before it spawns. WaitProgram only waits for pids found in the list.
 */
#include "platform/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace quarnel {

namespace {

// Children started here and not yet reaped.
std::vector<pid_t>& Started() {
  // A function-local static, so the list exists from the first call on.
  static std::vector<pid_t> pids;
  return pids;
}

void ReapEnded() {
  auto& pids = Started();
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [](pid_t pid) {
                              int status = 0;
                              const pid_t r = waitpid(pid, &status, WNOHANG);
                              // A pid leaves the list when waitpid reaped it, or when ECHILD shows
                              // it is no longer a child of this process; a result of 0 (still
                              // running) keeps it.
                              return r == pid || (r < 0 && errno == ECHILD);
                            }),
             pids.end());
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& args) {
  ReapEnded();
  if (program.empty()) return -1;
  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  // `storage` owns writable copies and is not resized after this, so the char pointers taken here
  // stay valid until posix_spawn has read them.
  for (std::string& a : storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child starts with the default signal dispositions and an empty signal mask, whatever
  // this program set up for itself.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Both attributes only take effect with their flags set below: every signal goes back to its
  // default action and the mask is emptied in the child.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn rather than posix_spawnp, so `program` is used as a path with no PATH search.
  const int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  Started().push_back(pid);
  return static_cast<int>(pid);
}

int WaitProgram(int pid) {
  auto& pids = Started();
  const auto it = std::find(pids.begin(), pids.end(), static_cast<pid_t>(pid));
  if (it == pids.end()) return -1;
  // The pid is dropped before waiting, so a second WaitProgram for it returns -1.
  pids.erase(it);
  int status = 0;
  pid_t r = -1;
  do {
    r = waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != static_cast<pid_t>(pid)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace quarnel
