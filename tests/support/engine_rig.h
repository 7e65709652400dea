// A whole engine on an in-memory line in virtual time, with the virtual logger in-process: the
// set-up of engine-level tests that go through the real wiring of the subsystems.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "lib/in_process_link.h"
#include "platform/dialogs.h"
#include "platform/memory_port.h"
#include "platform/port_directory.h"
#include "platform/virtual_event_loop.h"
#include "support/test_engine.h"

namespace quarnel::test {

struct EngineRig {
  // Powers the virtual logger on with `options`; the port stays closed until Connect.
  explicit EngineRig(const sim::LoggerOptions& options = {});

  // Opens "COM1" with the Open button (detection and identification of the logger included)
  // and starts the tick. True when the port is open.
  bool Connect(int baud = 115200);
  // Runs the program's loop (idle step and tick) until pred holds or limitMs of virtual time
  // passed; true when pred held.
  bool RunUntil(const std::function<bool()>& pred, int64_t limitMs);
  // No download pending, running or finishing.
  bool DownloadIdle() const;
  // Presses Download and runs until the download has ended one way or another.
  bool Download(int64_t limitMs = 3'600'000);

  Control& C(std::string_view name) { return engine.main[name]; }
  sim::VirtualLogger& Logger() { return logger->Logger(); }
  // The binary-mode download subsystem of the engine.
  Holux& H() { return engine.holux; }

  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  FixedPortDirectory ports{{{1, "/dev/virtual0", "Virtual logger"}}};
  ScriptedDialogs dialogs;
  TestEngine engine{Platform{clock, loop, port, ports, dialogs}};
  std::unique_ptr<sim::InProcessLogger> logger;
};

}  // namespace quarnel::test
