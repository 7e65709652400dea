#include "platform/event_loop.h"

namespace quarnel {

namespace {

// The longest a modal wait blocks without looking at its end condition; events end it sooner.
constexpr int kModalWaitMs = 100;

}  // namespace

void EventLoop::RunModal(const std::function<bool()>& finished) {
  while (!QuitRequested() && !finished()) {
    ProcessPendingEvents();
    if (QuitRequested() || finished()) break;
    bool done = true;
    if (idle_) idle_(done);
    if (QuitRequested() || finished()) break;
    // done left true: the idle handler had nothing to do (or is already running further up).
    if (done) WaitForEvents(kModalWaitMs);
  }
}

}  // namespace quarnel
