/*
 * Checks how BlockAttempts decides what follows one attempt at a block, and how it lengthens the
 * pause between blocks. Reset starts a download, and each Decide call may raise or clear the
 * repeat count that the next decision depends on. LineDamaged lengthens the pause. NewBlock keeps
 * the pause and Reset shortens it again.
 */
#include "download/block_attempt.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarnel::test {
namespace {

// Each case: the repeats already made of the block, the attempt's result, what follows and the
// repeat count after it.
struct Case {
  const char* name;
  int repeatsBefore;
  AttemptResult attempt;
  BlockAction action;
  int repeatsAfter;
};

// A missing part is asked for again until four repeats have been made; then it is accepted as a
// hole. Example: 2 repeats with 2048 bytes missing gives AskMissing and 3 repeats, while 4 repeats
// with the same result gives Accept and 0. If nothing was received after four repeats, the block
// is given up.
TEST(BlockAttempts, DecidesFromTheAttemptsResult) {
  using A = BlockAction;
  const std::vector<Case> cases = {
      {"whole block", 0, {true, false, 4096, 0}, A::Accept, 0},
      {"whole after two repeats", 2, {true, false, 4096, 0}, A::Accept, 0},
      {"a line missing", 0, {true, false, 2048, 2048}, A::AskMissing, 1},
      {"a line missing, third repeat", 2, {true, false, 2048, 2048}, A::AskMissing, 3},
      {"still missing after four repeats", 4, {true, false, 2048, 2048}, A::Accept, 0},
      {"next range of the attempt", 1, {true, true, 2048, 2048}, A::AskNextRange, 1},
      {"silent: other ranges not asked now", 1, {false, true, 2048, 2048}, A::AskMissing, 2},
      {"silent, nothing yet", 0, {false, false, 0, 4096}, A::AskMissing, 1},
      {"nothing after four repeats", 4, {false, false, 0, 4096}, A::GiveUp, 0},
      {"answered but nothing usable", 4, {true, false, 0, 4096}, A::GiveUp, 0},
      {"missing only past the end of the log", 0, {true, false, 1024, 0}, A::Accept, 0},
      {"silent past the end of the log", 0, {false, false, 0, 0}, A::Accept, 0},
  };
  for (const Case& c : cases) {
    BlockAttempts b;
    b.Reset();
    // The filler attempt answers with nothing received and one byte missing, so each call adds one
    // repeat; the ASSERT below checks that this holds before the case runs.
    for (int i = 0; i < c.repeatsBefore; ++i) b.Decide({true, false, 0, 1});
    ASSERT_EQ(b.Repeats(), c.repeatsBefore) << c.name;
    EXPECT_EQ(b.Decide(c.attempt), c.action) << c.name;
    EXPECT_EQ(b.Repeats(), c.repeatsAfter) << c.name;
  }
}

TEST(BlockAttempts, DamagedLinesLengthenThePauseUpToItsLimit) {
  BlockAttempts b;
  b.Reset();
  EXPECT_EQ(b.Delay(), BlockAttempts::kStartDelay);
  b.LineDamaged();
  EXPECT_EQ(b.Delay(), BlockAttempts::kStartDelay + 1);
  // Twenty more damaged lines are enough to reach the cap, and the delay stays there instead of
  // growing past it.
  for (int i = 0; i < 20; ++i) b.LineDamaged();
  EXPECT_EQ(b.Delay(), BlockAttempts::kMaxDelay);
  // A new block keeps the pause; a new download starts short again.
  b.NewBlock();
  EXPECT_EQ(b.Delay(), BlockAttempts::kMaxDelay);
  b.Reset();
  EXPECT_EQ(b.Delay(), BlockAttempts::kStartDelay);
}

}  // namespace
}  // namespace quarnel::test
