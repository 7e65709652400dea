// Downloads that end early: a lost link or a frozen logger keeps every record received, the
// messages name the last address received and what was not read (never past the end of the
// log), and Rescue still asks again for what a lossy link lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "download/download_rig.h"
#include "download/exchange.h"
#include "support/stored_log.h"

namespace quarnel::test {
namespace {

// The logged records that end at or before `end`.
std::vector<sim::LoggedRecord> Before(const std::vector<sim::LoggedRecord>& all, uint32_t end) {
  std::vector<sim::LoggedRecord> out;
  for (size_t i = 0; i + 1 < all.size() && all[i + 1].address <= end; ++i) out.push_back(all[i]);
  return out;
}

// A data line as the logger sends it ("$PMTK182,8,ADDRESS,DATA*CC" and its line end).
constexpr uint64_t kLineBytes = 25 + 2 * 0x800;

// The bytes a logger sends before the first data line of a download from its start (the
// answers of the start sequence): the logger sends a block's lines at once, then the
// acknowledgement, so they follow from its count of bytes sent once the first block is in.
uint64_t BytesBeforeFirstLine(const sim::LoggerOptions& o) {
  DownloadRig probe(o);
  probe.rig.main["ButtonDownload"].SetEnabled(true);
  probe.rig.main["ButtonDownload"].UserClick();
  EXPECT_TRUE(probe.RunUntil([&] { return probe.rig.state.DownloadCounter > 0; }, 600'000));
  const uint64_t ack = std::string("$PMTK001,182,7,3*00\r\n").size();
  return probe.Logger().BytesSent() - ack - 32 * kLineBytes;
}

bool MonitorHas(DownloadRig& r, const std::string& text) {
  for (const std::string& line : r.rig.main["Memo1"].Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// Cut inside the first 64 KiB block: the lines that came are decoded and offered.
struct Cut {
  const char* name;
  bool hangUp;  // else the logger freezes with the line up
};

class CutInFirstBlock : public ::testing::TestWithParam<Cut> {};

TEST_P(CutInFirstBlock, KeepsAndOffersWhatCame) {
  sim::LoggerOptions o = StoredLog(8000);
  // The start queries, then about fourteen 2 KiB data lines: the lines sent whole are the ones
  // received.
  constexpr int64_t kCut = 60000;
  const uint64_t before = BytesBeforeFirstLine(o);
  ASSERT_LT(before, static_cast<uint64_t>(kCut));
  const auto lineEnd = static_cast<uint32_t>((kCut - before) / kLineBytes * 0x800);
  (GetParam().hangUp ? o.hangUpAfterBytes : o.freezeAfterBytes) = kCut;
  DownloadRig r(o);
  r.rig.dialogs.answers = {MessageResult::No};
  ASSERT_TRUE(r.Download());
  const uint32_t pointer = r.Logger().Flash().RecordPointer();
  ASSERT_GT(pointer, 0x10000u);

  const int decoded = r.rig.state.DecodedRecords;
  EXPECT_GT(decoded, 300);
  EXPECT_TRUE(r.rig.main["ButtonSave"].Enabled());
  ASSERT_FALSE(r.rig.dialogs.messages.empty());
  EXPECT_EQ(r.rig.dialogs.messages.back().text.rfind("The download is incomplete:", 0), 0u);
  EXPECT_EQ(r.Status(), GetParam().hangUp ? "The link to the logger was lost."
                                          : "The logger stopped answering.");
  EXPECT_EQ(r.rig.device.run.DownloadMissing().find("damaged"), std::string::npos);

  // The records decoded are exactly the first ones logged, up to the last line received.
  const std::string& raw = r.download.engine.RawImage().Bytes();
  ASSERT_GT(lineEnd, 0x4000u);
  ASSERT_GE(raw.size(), lineEnd);
  const auto& all = r.Logger().Flash().Logged();
  const std::vector<sim::LoggedRecord> expected = Before(all, lineEnd);
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), expected));
  EXPECT_TRUE(raw.compare(0, lineEnd, r.Logger().Flash().Image(), 0, lineEnd) == 0);

  // The messages name the last address received and the rest up to the write position.
  const std::string read = "last address received 0x" + HexText(lineEnd - 1, 6);
  const std::string unread = "0x" + HexText(lineEnd, 6) + "-0x" + HexText(pointer - 1, 6);
  EXPECT_TRUE(MonitorHas(r, read)) << read;
  EXPECT_TRUE(MonitorHas(r, unread)) << unread;
  EXPECT_FALSE(MonitorHas(r, "0x" + HexText(pointer, 6))) << "an address past the log";
}

INSTANTIATE_TEST_SUITE_P(Ways, CutInFirstBlock,
                         ::testing::Values(Cut{"LinkLost", true}, Cut{"LoggerFrozen", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// A logger that freezes after sending its last record (before the erased memory behind it): the
// log was read whole, so the download is complete.
TEST(FrozenLogger, PastTheEndOfTheLogIsNotMissingData) {
  const sim::LoggerOptions o = StoredLog(1500);
  uint64_t bytes = 0;
  uint32_t pointer = 0;
  {
    // The logger sends a block's lines at once, then the acknowledgement: the bytes it has sent
    // when the line holding its last record is through.
    DownloadRig probe(o);
    pointer = probe.Logger().Flash().RecordPointer();
    ASSERT_LT(pointer, 0x10000u - 0x1000);
    bytes = BytesBeforeFirstLine(o) + ((pointer - 1) / 0x800 + 1) * kLineBytes;
  }
  sim::LoggerOptions frozen = o;
  frozen.freezeAfterBytes = static_cast<int64_t>(bytes) + 10;
  DownloadRig r(frozen);
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Download completed.");
  EXPECT_TRUE(r.download.engine.MissingRanges().empty());
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
  EXPECT_TRUE(r.rig.device.run.DownloadMissing().empty());
  EXPECT_EQ(r.rig.device.run.ExitStatus(), kExitDone);
}

// Flash inside the written log that reads back as neither records, markers nor erased space:
// every record around it is kept, the damaged range is named, and the result is incomplete, so
// no erase follows it.
TEST(DamagedFlash, InsideTheLogLeavesTheResultIncomplete) {
  DownloadRig r(StoredLog(3000));
  const std::vector<sim::LoggedRecord> logged = r.Logger().Flash().Logged();
  constexpr uint32_t kFrom = 0x10400, kTo = 0x10800;
  ASSERT_GT(r.Logger().Flash().RecordPointer(), kTo + 0x1000);
  r.Logger().Flash().Damage(kFrom, kTo - kFrom);
  ASSERT_TRUE(r.Download());
  // The records clear of the damage, and only those (a record touching it is lost).
  std::vector<sim::LoggedRecord> intact;
  for (size_t i = 0; i < logged.size(); ++i) {
    const uint32_t end = i + 1 < logged.size() ? logged[i + 1].address : 0xFFFFFFFF;
    if (end <= kFrom || logged[i].address >= kTo) intact.push_back(logged[i]);
  }
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), intact));
  EXPECT_TRUE(r.rig.device.run.DownloadIncomplete());
  // The range from the start of the record it cut to the end of the one it cut last.
  EXPECT_EQ(r.rig.device.run.DownloadMissing(), "damaged flash inside the log: 0x0103FE-0x01081B");
  EXPECT_TRUE(MonitorHas(r, "Damaged flash inside the log at 0x0103FE-0x01081B"));
}

// Rescue takes damaged lines as read, but asks again for lines that never came: on a link that
// drops lines it saves at least what a normal download saves.
TEST(Rescue, AsksAgainForWhatALossyLinkDropped) {
  sim::LoggerOptions o = StoredLog(8000);
  o.dropLineRate = 0.15;
  o.seed = 5;
  DownloadRig normal(o);
  ASSERT_TRUE(normal.Download());
  DownloadRig rescue(o);
  rescue.rig.main["CheckBoxRescue"].SetChecked(true);
  ASSERT_TRUE(rescue.Download());
  const auto& truth = rescue.Logger().Flash().Logged();
  EXPECT_GE(rescue.rig.state.DecodedRecords, normal.rig.state.DecodedRecords);
  EXPECT_TRUE(MatchesGroundTruth(rescue.Fixes(), truth));
  EXPECT_TRUE(rescue.download.engine.MissingRanges().empty());
}

}  // namespace
}  // namespace quarnel::test
