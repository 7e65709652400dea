// Stop and dump requests from the operating system's signals, delivered into the event loop: the
// signal handler only writes one byte into a pipe, and the loop reads it like any descriptor.
#pragma once

#include <vector>

namespace quarnel {

enum class ProcessSignal {
  kInterrupt,  // Ctrl+C (SIGINT)
  kTerminate,  // SIGTERM
  kUser1,      // SIGUSR1
  kUser2,      // SIGUSR2
};

// One per process: while it exists, SIGINT, SIGTERM, SIGUSR1 and SIGUSR2 no longer take their
// default action but arrive on ReadFd(). The destructor restores the defaults.
class SignalPipe {
 public:
  SignalPipe();
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable when a signal has arrived; for a read watch.
  int ReadFd() const { return read_; }
  // The signals received since the last call, in arrival order.
  std::vector<ProcessSignal> Take();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace quarnel
