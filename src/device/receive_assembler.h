// ReceiveAssembler: turns received bytes into lines, recognises MTK binary packets and the
// download's data lines, hands every other sentence to the dispatcher, echoes traffic to the
// monitor, and feeds the raw byte capture of the Holux block transfer.
#pragma once

#include <string>
#include <string_view>

#include "device/services.h"

namespace quarnel {

class ReceiveAssembler {
 public:
  explicit ReceiveAssembler(Services& svc);

  // The receive handler: reads `count` waiting bytes (negative: a buffer's worth) and processes
  // every complete line. A count above the buffer length purges the port instead.
  void CommX1Receive(int count);
  // Drains waiting bytes while the program waits inside a pumping delay.
  void PollReceive();
  // Marks binary protocols in ProbeVerdict for a line that does not begin with "$".
  void ClassifyLine(std::string_view line);

  // Upper bound on RxBuffer: bytes that never form a line (noise at a wrong baud rate) are cut
  // from the front beyond this, so the buffer cannot grow without bound.
  static constexpr size_t kMaxPendingBytes = 64 * 1024;
  // Upper bound on the raw capture: a CaptureLength above this (a damaged length field) ends
  // the capture at this many bytes. Holux blocks are a few kilobytes.
  static constexpr size_t kMaxCaptureBytes = 1024 * 1024;

 private:
  void Capture();
  void CutLines();
  void ProcessLine(std::string line);
  Services& svc_;
};

}  // namespace quarnel
