#include "lib/in_process_link.h"

namespace quarnel::sim {

InProcessLink::InProcessLink(VirtualEventLoop& loop, MemoryPort& port) : loop_(loop), port_(port) {
  port_.SetPeer(this);
}

InProcessLink::~InProcessLink() {
  port_.SetPeer(nullptr);
}

void InProcessLink::Schedule(int64_t delayMs, std::function<void()> fn) {
  loop_.ScheduleIn(delayMs, std::move(fn));
}

void InProcessLink::Send(std::string_view bytes) {
  if (!hungUp_) port_.PeerSend(bytes);
}

void InProcessLink::OnHostBytes(std::string_view bytes) {
  if (!hungUp_ && logger_) logger_->OnBytes(bytes);
}

InProcessLogger::InProcessLogger(VirtualEventLoop& loop, MemoryPort& port,
                                 const LoggerOptions& options)
    : link_(loop, port), logger_(link_, options) {
  link_.Attach(&logger_);
  logger_.Start();
}

}  // namespace quarnel::sim
