// Fuzz target for the receive path: received bytes through the in-memory line, the receive
// assembler and the sentence dispatcher with its handlers.
//
// Input: the first byte chooses the set-up, the rest is what the device sends.
//   bits 0-1: how many pieces the bytes arrive in (1, 2, 3 or 7), each one pumped before the next
//   bit 2:    rescue mode (damaged "$PMTK" lines count as download data)
//   bit 3:    a download runs (DownloadCounter 0; data lines go to a counting handler)
//   bits 4-5: raw capture off, from the first byte, awaiting FF, or awaiting FF with a length
//             field out of range (negative or huge)
//   bit 6:    every monitor check box on (otherwise the defaults)
//   bit 7:    the port is being probed (ProbeVerdict 1) and the bytes come 8 times over, as a
//             receiver at a wrong baud rate keeps sending noise (enough to reach RxBuffer's bound)
// While capturing, the second byte gives the capture length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/receive_assembler.h"
#include "support/virtual_rig.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "receive_fuzz: %s\n", what);
    std::abort();
  }
}

void CheckBounds(const quarnel::MainState& st, int32_t captureLength) {
  using quarnel::ReceiveAssembler;
  Check(!st.InReceive, "InReceive left set");
  Check(st.RxBuffer.size() <= ReceiveAssembler::kMaxPendingBytes, "RxBuffer beyond its bound");
  Check(st.CaptureBuffer.size() <= ReceiveAssembler::kMaxCaptureBytes,
        "CaptureBuffer beyond its bound");
  if (st.CaptureDone) {
    const size_t expected = captureLength < 0
                                ? 0
                                : std::min<size_t>(static_cast<size_t>(captureLength),
                                                   ReceiveAssembler::kMaxCaptureBytes);
    Check(st.CaptureBuffer.size() == expected, "finished capture of the wrong length");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  quarnel::test::VirtualRig rig;
  if (!rig.Open(115200)) return 0;
  quarnel::MainState& st = rig.state;

  st.RescueMode = (mode & 0x04) != 0;
  if (mode & 0x08) st.DownloadCounter = 0;
  size_t dataLines = 0;
  rig.hooks.ReceiveDataLine = [&dataLines](const std::string&) { ++dataLines; };
  int32_t captureLength = 0;
  const int capture = (mode >> 4) & 3;
  if (capture != 0 && !bytes.empty()) {
    captureLength = static_cast<uint8_t>(bytes.front()) * 16;
    bytes.remove_prefix(1);
    if (capture == 3) captureLength = (captureLength & 16) ? -captureLength : INT32_MAX;
    st.CaptureActive = true;
    st.CaptureAwaitStart = capture >= 2;
    st.CaptureLength = captureLength;
  }
  if (mode & 0x40) {
    for (const char* box : {"CheckBoxNMEA", "CheckBoxMTK", "CheckBoxLogData"}) {
      rig.main[box].SetChecked(true);
    }
  }
  if (mode & 0x80) st.ProbeVerdict = 1;

  static constexpr size_t kPieces[] = {1, 2, 3, 7};
  const size_t pieces = kPieces[mode & 3];
  const size_t step = bytes.size() / pieces + 1;
  const int rounds = (mode & 0x80) ? 8 : 1;
  for (int round = 0; round < rounds; ++round) {
    for (std::string_view rest = bytes; !rest.empty();) {
      const std::string_view piece = rest.substr(0, step);
      rest.remove_prefix(piece.size());
      // Enough virtual time for the piece to cross the line (about 87 us a byte at 115200 baud).
      rig.Feed(piece, static_cast<int>(piece.size() / 10 + 20));
      CheckBounds(st, captureLength);
    }
  }
  rig.Pump(50);
  CheckBounds(st, captureLength);
  Check(rig.port.PendingReceive() == 0 || st.Closing, "bytes left waiting in the port");
  Check(dataLines == 0 || (mode & 0x08), "data line handed over while no download runs");
  return 0;
}
