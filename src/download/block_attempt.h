// The decision after one attempt at a block: ask for what is still missing, accept the block, or
// give up on it. It owns the repeat count of the block and the pause before the next request,
// and nothing else: no loop, no form, no link.
#pragma once

#include <cstdint>

namespace quarnel {

// What an attempt at a block came to, as the engine saw it.
struct AttemptResult {
  bool answered = false;       // at least one data line arrived in this attempt
  bool moreRanges = false;     // other missing ranges of this attempt are still to be asked for
  uint32_t receivedBytes = 0;  // bytes of the block placed so far, over all attempts
  // Bytes of the block still missing that lie inside the log: what lies past the end of the log
  // (the write position) holds no records and is never missing.
  uint32_t missingBytes = 0;
};

enum class BlockAction {
  AskNextRange,  // the attempt goes on with its next missing range
  AskMissing,    // a repeat: the ranges still missing are asked for again
  Accept,        // the block is taken; what is still missing stays a hole
  GiveUp,        // nothing of the block came after every repeat: the download ends here
};

class BlockAttempts {
 public:
  static constexpr int kMaxRepeats = 4;
  static constexpr int kStartDelay = 3;  // ticks between blocks at the start (150 ms)
  static constexpr int kMaxDelay = 10;   // ... growing by one per damaged line up to 500 ms

  // A new download: no repeats, the shortest pause.
  void Reset() {
    repeats_ = 0;
    delay_ = kStartDelay;
  }
  // A new block: no repeats yet.
  void NewBlock() { repeats_ = 0; }
  // A data line failed its checksum: the link is noisy, the pause grows.
  void LineDamaged() {
    if (delay_ < kMaxDelay) ++delay_;
  }

  // The attempt ended (acknowledged, failed or silent). Rescue mode takes damaged lines as read
  // before they get here; it repeats for what is missing as a normal download does.
  BlockAction Decide(const AttemptResult& r);

  int Repeats() const { return repeats_; }
  int Delay() const { return delay_; }

 private:
  int repeats_ = 0;
  int delay_ = kStartDelay;
};

}  // namespace quarnel
