// How much processor time a pumping wait costs on the real event loop.
//
// The engine, headless, opens a pseudo-terminal whose other end never answers and sends
// commands with SendWithAck: each waits its full 2 s in 400 pumping delays of 5 ms, with the
// 50 ms tick running. This waits about 10 s of real time that way and prints the processor time
// used as a share of one core. A wait must block between events, so the share must stay well
// under 5 %; the exit status is 1 when it does not.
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

#include "app/engine.h"
#include "device/device_link.h"
#include "platform/clock.h"
#include "platform/poll_event_loop.h"
#include "platform/port_directory.h"
#include "platform/serial_port.h"
#include "support/test_engine.h"

namespace {

using namespace quarnel;

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  auto secs = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return secs(ru.ru_utime) + secs(ru.ru_stime);
}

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
  LinuxPortDirectory ports;
  HeadlessDialogs dialogs(
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  quarnel::test::TestEngine engine(Platform{clock, loop, *port, ports, dialogs, true});
  engine.main["ComboBoxPort"].SetText(ptsname(master));
  if (engine.device.link.OpenPort(115200) != OpenResult::Opened) {
    std::fprintf(stderr, "pump_wait_cpu: %s\n", engine.device.link.LastOpenError().c_str());
    return 2;
  }
  engine.Start();

  const auto wallStart = std::chrono::steady_clock::now();
  const double cpuStart = CpuSeconds();
  const long exchanges = std::max(1L, static_cast<long>(seconds / 2.0));
  long unanswered = 0;
  for (long i = 0; i < exchanges; ++i)
    if (!engine.device.channel.SendWithAck("$PMTK182,2,7")) ++unanswered;
  const double cpu = CpuSeconds() - cpuStart;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  engine.device.link.ClosePort();
  close(master);

  const double percent = 100.0 * cpu / wall;
  std::printf(
      "pumping wait: %.2f s real, %.3f s CPU = %.2f %% of one core (limit %.1f %%); "
      "%ld unanswered exchanges of 2 s, %d ticks\n",
      wall, cpu, percent, limit, unanswered, engine.state.TickCount);
  return percent <= limit ? 0 : 1;
}
