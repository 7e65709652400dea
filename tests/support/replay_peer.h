// The device end of the in-memory line played from a recorded serial session: each time the
// program does what the session's program did next (the same line sent, the port opened or
// closed), the lines that came back after it are sent again with their recorded delays. Once
// the program does something else, that is noted and nothing more comes back.
#pragma once

#include <string>
#include <vector>

#include "platform/memory_port.h"
#include "platform/serial_session.h"
#include "platform/virtual_event_loop.h"

namespace quarnel::test {

class ReplayPeer final : public PortPeer {
 public:
  // Becomes the port's peer.
  ReplayPeer(VirtualEventLoop& loop, MemoryPort& port, std::vector<SessionEvent> session);

  void OnHostBytes(std::string_view bytes) override;
  void OnHostOpen(bool open) override;

  // Where the program left the session: "program sent X where the session has Y", and how many
  // of the session's program events were never reached. Empty when it followed to the end.
  std::vector<std::string> Differences() const;

 private:
  void ProgramDid(SessionEvent::Kind kind, const std::string& text);
  int64_t LineMs(size_t bytes) const;

  VirtualEventLoop& loop_;
  MemoryPort& port_;
  std::vector<SessionEvent> session_;
  size_t next_ = 0;  // the session event the program is expected to do next
  std::string pending_;
  std::string difference_;
};

}  // namespace quarnel::test
