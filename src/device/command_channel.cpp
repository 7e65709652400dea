#include "device/command_channel.h"

#include "device/device_link.h"
#include "device/receive_assembler.h"
#include "device/sentence_codec.h"

namespace quarnel {

CommandChannel::CommandChannel(Services& svc) : svc_(svc) {}

void CommandChannel::SendCommand(std::string_view body) {
  svc_.link->SendRaw(FrameSentence(body));
}

bool CommandChannel::StopWaiting() const {
  return !svc_.port.IsOpen() || svc_.state.Closing;
}

bool CommandChannel::SendAndWait(std::string_view body, int passes) {
  MainState& st = svc_.state;
  st.AckOk = st.AckFailed = st.AckRejected = false;
  svc_.link->SendRaw(FrameSentence(body));
  int left = passes;
  while (left > 0) {
    if (st.AckOk || st.AckFailed || st.AckRejected || StopWaiting()) break;
    PumpDelay(5);
    --left;
  }
  st.LastAckWaitMs = (passes - left) * 5;
  return st.AckOk;
}

bool CommandChannel::SendWithAck(std::string_view body) {
  return SendAndWait(body, 400);
}

bool CommandChannel::SendBlockCommand(std::string_view body) {
  MainState& st = svc_.state;
  st.BlockAckOk = st.BlockFailed = false;
  svc_.link->SendRaw(FrameSentence(body));
  for (int left = 300; left > 0; --left) {
    if (st.BlockAckOk || st.BlockFailed || StopWaiting()) break;
    PumpDelay(10);
  }
  return st.BlockAckOk;
}

bool CommandChannel::WaitNotBusy(int passes) {
  while (svc_.state.CommandBusy && passes > 0) {
    if (StopWaiting()) break;
    PumpDelay(50);
    --passes;
  }
  return passes > 0;
}

void CommandChannel::PumpPass(int32_t target) {
  svc_.loop.ProcessPendingEvents();
  svc_.receiver->PollReceive();
  // Sleep in the loop until the next event or the end of the wait; the difference taken on
  // the wrapping counter is right across the signed limit and across the wrap.
  const auto remaining =
      static_cast<int32_t>(static_cast<uint32_t>(target) - svc_.clock.TickCountMs());
  if (remaining > 0) svc_.loop.WaitForEvents(remaining);
}

void CommandChannel::PumpDelay(int ms) {
  // The counter and the sum are signed 32-bit numbers. A sum that crossed the signed limit is
  // negative: first wait for the counter itself to cross it, then for it to reach the sum.
  const auto counter = [this] { return static_cast<int32_t>(svc_.clock.TickCountMs()); };
  const auto target = static_cast<int32_t>(svc_.clock.TickCountMs() + static_cast<uint32_t>(ms));
  if (target < 0)
    while (counter() > 0) PumpPass(target);
  while (counter() < target) PumpPass(target);
}

}  // namespace quarnel
