// The exchange frame around a command, shared by everything that talks to the logger outside the
// command channel's own calls.
#pragma once

#include "device/command_channel.h"
#include "device/services.h"

namespace quarnel {

// The exchange frame around a command: waits (pumping) up to passes x 50 ms for a running
// exchange to end, then holds CommandBusy until the scope ends, whatever way it is left.
class CommandScope {
 public:
  explicit CommandScope(Services& svc, int passes = 40) : busy_(svc.state.CommandBusy) {
    svc.channel->WaitNotBusy(passes);
    busy_ = true;
  }
  ~CommandScope() { busy_ = false; }
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  bool& busy_;
};

}  // namespace quarnel
