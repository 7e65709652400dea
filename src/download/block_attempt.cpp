#include "download/block_attempt.h"

namespace quarnel {

BlockAction BlockAttempts::Decide(const AttemptResult& r) {
  // A logger that went silent ends the attempt: its other ranges are not asked for now.
  if (r.moreRanges && r.answered) return BlockAction::AskNextRange;
  if (r.missingBytes == 0) {
    repeats_ = 0;
    return BlockAction::Accept;
  }
  if (repeats_ < kMaxRepeats) {
    ++repeats_;
    return BlockAction::AskMissing;
  }
  repeats_ = 0;
  return r.receivedBytes > 0 ? BlockAction::Accept : BlockAction::GiveUp;
}

}  // namespace quarnel
