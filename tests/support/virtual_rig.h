// The engine's device layer on an in-memory line in virtual time, for tests.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/form_main.h"
#include "device/device.h"
#include "platform/dialogs.h"
#include "platform/memory_port.h"
#include "platform/port_directory.h"
#include "platform/virtual_event_loop.h"

namespace quarnel::test {

// A device end that answers each complete command line the program sends with replies chosen
// by a rule, after a delay. Rules are tried in order; the first whose prefix matches wins.
class ScriptedPeer : public PortPeer {
 public:
  struct Rule {
    std::string prefix;                // matched against the command line without CR LF
    std::vector<std::string> replies;  // complete sentences (framed with checksum and CR LF)
    int delayMs = 5;
  };

  ScriptedPeer(VirtualEventLoop& loop, MemoryPort& port) : loop_(loop), port_(port) {
    port_.SetPeer(this);
  }
  ~ScriptedPeer() override { port_.SetPeer(nullptr); }

  // Adds a rule; replies are command bodies, framed here.
  void On(std::string prefix, std::vector<std::string> replyBodies, int delayMs = 5);
  // Command lines received from the program, without CR LF.
  const std::vector<std::string>& Received() const { return received_; }
  // Sends raw bytes to the program at once.
  void Send(std::string_view bytes) { port_.PeerSend(bytes); }

  void OnHostBytes(std::string_view bytes) override;

 private:
  VirtualEventLoop& loop_;
  MemoryPort& port_;
  std::string pending_;
  std::vector<Rule> rules_;
  std::vector<std::string> received_;
};

struct VirtualRig {
  VirtualRig();
  explicit VirtualRig(uint32_t tickStart);

  // Opens the port named "COM1" at `baud` through DeviceLink::OpenPort.
  bool Open(int baud = 115200);
  // Lets `ms` virtual milliseconds pass in a pumping wait (events processed, port drained).
  void Pump(int ms) { device.channel.PumpDelay(ms); }
  // The device sends bytes; then enough virtual time passes for them to arrive and be handled.
  void Feed(std::string_view bytes, int settleMs = 200);
  // Runs the program's message loop (idle step and tick) for `ms` virtual milliseconds.
  void RunFor(int64_t ms);
  const std::deque<std::string>& MonitorLines() { return main["Memo1"].Lines(); }

  VirtualClock clock;
  VirtualEventLoop loop{clock};
  MemoryPort port{loop};
  FixedPortDirectory ports{{{1, "/dev/virtual0", "Virtual logger"}}};
  ScriptedDialogs dialogs;
  Screen screen;
  Form main{"FormMain", "Quarnel", kMainFormBounds, MainFormTable()};
  MainState state;
  EngineHooks hooks;
  Services svc{state, main, screen, clock, loop, port, ports, dialogs, hooks};
  Device device{svc};
};

}  // namespace quarnel::test
