/*
 * Turns SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 into bytes on a non-blocking pipe. The constructor
 * makes the pipe, stores its write end in a global the handler reads, and installs the handler.
 * Take drains the read end and maps each byte back to a ProcessSignal. The destructor restores
 * default handling before closing both ends.
 */
#include "platform/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quarnel {

namespace {

// Global because a signal handler cannot reach the object; -1 means no pipe exists, and the
// handler then writes nothing.
volatile sig_atomic_t g_writeFd = -1;

const int kSignals[] = {SIGINT, SIGTERM, SIGUSR1, SIGUSR2};

void OnSignal(int sig) {
  // Only async-signal-safe calls here: one byte into the pipe, errno kept as it was.
  const int saved = errno;
  // The byte holds the signal number itself, which Take compares against the four signals.
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_writeFd >= 0 && write(g_writeFd, &b, 1) < 0) {
    // A full pipe already holds enough wake-ups.
  }
  errno = saved;
}

}  // namespace

SignalPipe::SignalPipe() {
  int fds[2];
  // Non-blocking, so the handler never stalls on a full pipe, and Take's read loop ends when the
  // pipe is empty instead of waiting.
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("signal pipe: pipe failed");
  read_ = fds[0];
  write_ = fds[1];
  // Set before the handlers are installed, so the first signal already finds the pipe.
  g_writeFd = write_;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &sa, nullptr);
}

SignalPipe::~SignalPipe() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  // Cleared after the defaults are back and before closing, so no handler writes to a closed
  // descriptor.
  g_writeFd = -1;
  close(read_);
  close(write_);
}

std::vector<ProcessSignal> SignalPipe::Take() {
  std::vector<ProcessSignal> out;
  unsigned char buf[64];
  ssize_t n;
  while ((n = read(read_, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == SIGINT) out.push_back(ProcessSignal::kInterrupt);
      if (buf[i] == SIGTERM) out.push_back(ProcessSignal::kTerminate);
      if (buf[i] == SIGUSR1) out.push_back(ProcessSignal::kUser1);
      if (buf[i] == SIGUSR2) out.push_back(ProcessSignal::kUser2);
    }
  }
  return out;
}

}  // namespace quarnel
