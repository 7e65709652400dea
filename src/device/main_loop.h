// MainLoop: the idle step (run whenever no event is pending) and the 50 ms tick, which serve
// the request flags in their fixed priority order, run the periodic polls and time-outs, and
// the window's close sequence.
#pragma once

#include "device/services.h"

namespace quarnel {

class MainLoop {
 public:
  static constexpr int kTickIntervalMs = 50;

  explicit MainLoop(Services& svc);

  // The idle handler (ApplicationEvents1Idle). Sets done to false at the end of a full pass.
  void ApplicationEvents1Idle(bool& done);
  // The 50 ms tick (Timer1Timer).
  void Timer1Timer();
  // Starts the tick timer on the loop.
  void StartTimer();
  // The main window's close sequence (stops the tick, returns a binary-mode receiver to NMEA,
  // closes the port, waits for a running tick, saves the settings).
  void FormClose();
  // Closes the main window: runs the close sequence once and ends the message loop.
  void CloseMainWindow();
  bool Closed() const { return closed_; }

 private:
  void FinishDownload();
  void OnceASecond(bool& setCommandBusy);
  void TrimMonitor();
  Services& svc_;
  int timer_id_ = -1;
  bool closed_ = false;
};

}  // namespace quarnel
