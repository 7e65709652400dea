// CommandChannel: sending commands and waiting for their acknowledgements without blocking the
// program: every wait pumps events and drains the port.
#pragma once

#include <cstdint>
#include <string_view>

#include "device/services.h"

namespace quarnel {

class CommandChannel {
 public:
  explicit CommandChannel(Services& svc);

  // Frames and queues a command; returns at once.
  void SendCommand(std::string_view body);
  // Clears the acknowledgement flags, sends, and waits up to passes x 5 ms for AckOk, AckFailed
  // or AckRejected (or a closed port, or closing). Returns AckOk; sets LastAckWaitMs.
  bool SendAndWait(std::string_view body, int passes);
  // SendAndWait with 400 passes (about 2 s).
  bool SendWithAck(std::string_view body);
  // Sends and waits up to 300 x 10 ms for BlockAckOk or BlockFailed. Returns BlockAckOk.
  bool SendBlockCommand(std::string_view body);
  // Waits up to passes x 50 ms for CommandBusy to clear; true when passes remained.
  bool WaitNotBusy(int passes);
  // Waits `ms` milliseconds on the wrapping 32-bit millisecond counter while processing events
  // and draining the port. Blocks in the loop between events instead of spinning.
  void PumpDelay(int ms);

 private:
  bool StopWaiting() const;
  void PumpPass(int32_t target);
  Services& svc_;
};

}  // namespace quarnel
