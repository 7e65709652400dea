// How much processor time a pumping wait costs on the real event loop.
//
// The program waits for a device the way its command exchanges do: short pumping delays of
// 5 ms, one after another, each processing pending events and draining the port, with the 50 ms
// tick running and a port open on which nothing arrives. This waits 10 s of real time that way
// and prints the processor time used as a share of one core. A wait must block between events,
// so the share must stay well under 5 %; the exit status is 1 when it does not.
//
// Usage: pump_wait_cpu [seconds] [limit-percent]

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/poll_event_loop.h"
#include "platform/serial_port.h"

namespace {

using namespace quarnel;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

struct Waiter {
  EventLoop& loop;
  Clock& clock;
  SerialPort& port;
  long passes = 0;

  // Drains waiting bytes as the program's receive poll does.
  void PollReceive() {
    const int waiting = port.PendingReceive();
    if (waiting > 0) port.Read(std::min(waiting, SerialPort::kReceiveBufferLength));
  }
  void Pass(int remainingMs) {
    loop.ProcessPendingEvents();
    PollReceive();
    loop.WaitForEvents(remainingMs);
    ++passes;
  }
  // Waits ms milliseconds on the wrapping 32-bit millisecond counter, read as signed numbers.
  void PumpDelay(int ms) {
    const int32_t deadline = static_cast<int32_t>(clock.TickCountMs() + static_cast<uint32_t>(ms));
    auto now = [&] { return static_cast<int32_t>(clock.TickCountMs()); };
    if (deadline < 0) {
      while (now() > 0) Pass(ms);
    }
    while (now() < deadline) Pass(deadline - now());
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const double limit = argc > 2 ? std::atof(argv[2]) : 5.0;

  // The device end of a pseudo-terminal: held open, sends nothing.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "pump_wait_cpu: no pseudo-terminal available\n");
    return 2;
  }
  termios tio{};
  tcgetattr(master, &tio);
  cfmakeraw(&tio);
  tcsetattr(master, TCSANOW, &tio);

  PollEventLoop loop;
  RealClock clock;
  std::unique_ptr<SerialPort> port = MakePosixSerialPort(loop);
  std::string error;
  if (!port->Open(ptsname(master), 115200, error)) {
    std::fprintf(stderr, "pump_wait_cpu: %s\n", error.c_str());
    return 2;
  }
  port->SetReceiveHandler([&](int count) { port->Read(count); });

  long ticks = 0;
  loop.AddTimer(50, [&] {
    ++ticks;
    if (port->PendingTransmit() == 0) port->PendingReceive();
  });

  Waiter waiter{loop, clock, *port};
  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  const long delays = static_cast<long>(seconds * 1000.0 / 5.0);
  for (long i = 0; i < delays; ++i) waiter.PumpDelay(5);
  const double cpu = CpuSeconds() - cpuStart;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();

  port->Close();
  close(master);

  const double percent = 100.0 * cpu / wall;
  std::printf(
      "pumping wait: %.2f s real, %.3f s CPU = %.2f %% of one core (limit %.1f %%); "
      "%ld delays of 5 ms, %ld passes, %ld ticks\n",
      wall, cpu, percent, limit, delays, waiter.passes, ticks);
  return percent <= limit ? 0 : 1;
}
