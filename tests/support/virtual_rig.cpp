/*
 * Test rigs for the device layer. ScriptedPeer splits what the program writes into CR LF lines and
 * schedules framed replies on the event loop. VirtualRig opens COM1 through DeviceLink and moves
 * virtual time on, either by pumping the channel or by running the main loop's idle step.
 */
#include "support/virtual_rig.h"

#include "device/sentence_codec.h"

namespace quarnel::test {

void ScriptedPeer::On(std::string prefix, std::vector<std::string> replyBodies, int delayMs) {
  Rule r;
  r.prefix = std::move(prefix);
  for (auto& b : replyBodies) r.replies.push_back(FrameSentence(b));
  r.delayMs = delayMs;
  rules_.push_back(std::move(r));
}

void ScriptedPeer::OnHostBytes(std::string_view bytes) {
  pending_.append(bytes);
  size_t end;
  while ((end = pending_.find("\r\n")) != std::string::npos) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    received_.push_back(line);
    for (const Rule& r : rules_) {
      // Prefix match; the break makes only the first matching rule answer. A line that matches no
      // rule is still kept in Received.
      if (line.compare(0, r.prefix.size(), r.prefix) != 0) continue;
      std::string all;
      for (const auto& s : r.replies) all += s;
      loop_.ScheduleIn(r.delayMs, [this, all] { port_.PeerSend(all); });
      break;
    }
  }
}

VirtualRig::VirtualRig() : VirtualRig(1000) {}

VirtualRig::VirtualRig(uint32_t tickStart) {
  clock.SetTickCount(tickStart);
  main.SetVisible(true);
  main["ComboBoxPort"].SetText("COM1");
}

bool VirtualRig::Open(int baud) {
  return device.link.OpenPort(baud) == OpenResult::Opened;
}

void VirtualRig::Feed(std::string_view bytes, int settleMs) {
  port.PeerSend(bytes);
  Pump(settleMs);
}

void VirtualRig::RunFor(int64_t ms) {
  loop.RunFor(ms, [this](bool& done) { device.mainLoop.ApplicationEvents1Idle(done); });
}

}  // namespace quarnel::test
