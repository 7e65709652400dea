// Whole downloads from the virtual logger through the idle step and the tick, in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "download/download_rig.h"
#include "export/csv_writer.h"
#include "support/stored_log.h"

namespace quarnel::test {
namespace {

struct Model {
  const char* name;
  int formatCode;
};

class CleanDownload : public ::testing::TestWithParam<Model> {};

TEST_P(CleanDownload, RecordsEqualTheLoggersOwn) {
  DownloadRig r(StoredLog(9000, GetParam().formatCode));
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Download completed.");
  EXPECT_GT(r.Logger().Flash().RecordPointer(), 0x20000u);  // several sectors
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
  EXPECT_EQ(r.rig.state.DecodedRecords, static_cast<int>(r.Logger().Flash().Logged().size()));
  EXPECT_TRUE(r.rig.main["ButtonSave"].Enabled());
  EXPECT_EQ(r.rig.main["LabelProgress"].Text().substr(0, 6), "100.0%");
}

INSTANTIATE_TEST_SUITE_P(Models, CleanDownload,
                         ::testing::Values(Model{"Standard", 0}, Model{"HoluxM241", 1},
                                           Model{"HoluxGr245", 4}),
                         [](const auto& p) { return std::string(p.param.name); });

class EveryBlockSize : public ::testing::TestWithParam<int> {};

TEST_P(EveryBlockSize, RecordsEqualTheLoggersOwn) {
  DownloadRig r(StoredLog(2500));
  r.rig.main["ComboBoxBlocks"].SetItemIndex(GetParam());
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.rig.state.BlockSize, 1024 << GetParam());
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
}

INSTANTIATE_TEST_SUITE_P(Items, EveryBlockSize, ::testing::Range(0, 7));

TEST(FaultyLine, ChecksumErrorsLostLinesAndMissingAcksAreRepeated) {
  sim::LoggerOptions o = StoredLog(9000);
  o.checksumErrorRate = 0.004;
  o.dropLineRate = 0.003;
  o.ackMissingRate = 0.05;
  o.seed = 7;
  DownloadRig r(o);
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Download completed.");
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
  EXPECT_EQ(r.rig.state.SkippedBlocks, 0);
  // What was damaged or lost was asked for again by its own range, not as a whole block.
  size_t partial = 0;
  for (const std::string& c : r.Logger().Commands())
    if (c.rfind("$PMTK182,7,", 0) == 0 && c.substr(c.rfind(',') + 1) != "10000") ++partial;
  EXPECT_GT(partial, 0u);
}

// Two lines that lost bytes on the way arrive as one line whose checksum fits: it is never
// placed (its bytes would shift the records after it); both lines are asked for again.
TEST(FaultyLine, LinesRunTogetherAreAskedAgainNotPlaced) {
  for (const bool rescue : {false, true}) {
    sim::LoggerOptions o = StoredLog(9000);
    o.runTogetherLines = {0x10800, 0x23000};
    o.faultsOnce = true;
    DownloadRig r(o);
    r.rig.main["CheckBoxRescue"].SetChecked(rescue);
    ASSERT_TRUE(r.Download());
    EXPECT_TRUE(r.download.engine.MissingRanges().empty()) << rescue;
    EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged())) << rescue;
  }
}

TEST(FaultyLine, FailedAcknowledgementsAreRepeated) {
  sim::LoggerOptions o = StoredLog(9000);
  o.ackFailRate = 0.05;
  DownloadRig r(o);
  ASSERT_TRUE(r.Download());
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
}

TEST(FailedSectors, AreNeverRequested) {
  sim::LoggerOptions o = StoredLog(9000);
  o.failedSectors = {1, 2};
  DownloadRig r(o);
  ASSERT_TRUE(r.Download());
  for (const std::string& c : r.Logger().Commands()) {
    EXPECT_NE(c.rfind("$PMTK182,7,10000,", 0), 0u) << c;
    EXPECT_NE(c.rfind("$PMTK182,7,20000,", 0), 0u) << c;
  }
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
}

// A wrapped ring log has erased space after the write position, which ends a normal download
// there; rescue mode reads every sector and the records come out in time order.
TEST(RingLog, RescueReadsAWrappedLogInTimeOrder) {
  sim::LoggerOptions o = StoredLog(80000);  // more than 2 MiB holds
  o.overwrite = true;
  DownloadRig r(o);
  r.rig.main["CheckBoxRescue"].SetChecked(true);
  ASSERT_TRUE(r.Download());
  EXPECT_NE(r.records.NewestIndex(), 0u);
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
}

// A normal download of a wrapped ring log: the erased space behind the newest records does not
// end it; the rest of that sector is skipped and the older records in the following sectors are
// read. The store in ring order and the CSV are in time order.
class RingLogNormal : public ::testing::TestWithParam<int> {};

TEST_P(RingLogNormal, ReadsPastTheErasedSpaceToTheOlderRecords) {
  sim::LoggerOptions o = StoredLog(80000);  // more than 2 MiB holds
  o.overwrite = true;
  DownloadRig r(o);
  r.rig.main["ComboBoxBlocks"].SetItemIndex(GetParam());
  const uint32_t pointer = r.Logger().Flash().RecordPointer();
  const uint32_t writeSector = pointer & ~0xFFFFu;
  ASSERT_LT(writeSector + 0x10000, 2u << 20);  // older sectors follow the write sector
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Download completed.");
  const auto& truth = r.Logger().Flash().Logged();
  EXPECT_EQ(r.rig.state.DecodedRecords, static_cast<int>(truth.size()));
  EXPECT_NE(r.records.NewestIndex(), 0u);
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), truth));

  // Within the write sector nothing past the block holding the first erased line is asked for.
  const int32_t block = r.rig.state.BlockSize;
  const uint32_t lastWritten = (pointer / 2048 + 1) * 2048;  // erased lines start here or later
  for (const std::string& c : r.Logger().Commands()) {
    if (c.rfind("$PMTK182,7,", 0) != 0) continue;
    const uint32_t address = static_cast<uint32_t>(std::stoul(c.substr(11), nullptr, 16));
    if (address > writeSector && address < writeSector + 0x10000) {
      EXPECT_LE(address, lastWritten / block * block) << c;
    }
  }

  // The CSV runs in time order, one line per logged record.
  ExportOptions options;
  options.Index = false;
  options.WithGPSname = false;
  const std::string csv = WriteCsv(r.records, options, CsvModel{}, r.rig.state.LogFormatMask);
  std::vector<std::string> times;
  size_t column = std::string::npos;
  for (size_t begin = 0, end; begin < csv.size(); begin = end + 2) {
    end = csv.find("\r\n", begin);
    if (end == std::string::npos) end = csv.size();
    std::vector<std::string> cells;
    for (size_t b = begin, e; b <= end; b = e + 1) {
      e = std::min(csv.find(',', b), end);
      cells.push_back(csv.substr(b, e - b));
    }
    if (column == std::string::npos) {
      column = static_cast<size_t>(std::find(cells.begin(), cells.end(), "TIME") - cells.begin());
      ASSERT_LT(column, cells.size()) << csv.substr(0, end);
    } else if (end > begin) {
      times.push_back(cells.at(column));
    }
  }
  EXPECT_EQ(times.size(), truth.size());
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());  // 5 s apart
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, RingLogNormal, ::testing::Values(6, 0),
                         [](const auto& p) { return p.param == 6 ? "64kb" : "1kb"; });

TEST(Rescue, ReadsOnToErasedMemory) {
  DownloadRig r(StoredLog(3000));
  r.rig.main["CheckBoxRescue"].SetChecked(true);
  ASSERT_TRUE(r.Download());
  EXPECT_TRUE(r.rig.state.EndOfDataSeen);
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
  // The read went past the last written sector to the first erased one.
  const uint32_t lastSector = r.Logger().Flash().RecordPointer() & ~0xFFFFu;
  EXPECT_EQ(static_cast<uint32_t>(r.rig.state.ReadAddress), lastSector + 0x20000);
}

// An empty log is nothing to download: said as information, not as an error.
TEST(NoRecords, IsNothingToDownload) {
  DownloadRig r(StoredLog(0));
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Nothing to download.");
  ASSERT_FALSE(r.rig.dialogs.messages.empty());
  EXPECT_EQ(r.rig.dialogs.messages.back().text, "Nothing to download: the log is empty.");
  EXPECT_EQ(r.rig.dialogs.messages.back().kind, MessageKind::Information);
}

TEST(StartQueries, UnansweredQueryAbortsWithItsMessage) {
  DownloadRig r(StoredLog(100));
  r.logger.reset();  // nobody answers
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Aborted.");
  ASSERT_FALSE(r.rig.dialogs.messages.empty());
  EXPECT_EQ(r.rig.dialogs.messages.back().text, "No response for Fail-sector information.");
}

TEST(Cancel, EndsWithCanceledOnceNmeaResumes) {
  sim::LoggerOptions o = StoredLog(40000);
  DownloadRig r(o);
  r.rig.main["ButtonDownload"].SetEnabled(true);
  r.rig.main["ButtonDownload"].UserClick();
  ASSERT_TRUE(r.RunUntil([&] { return r.rig.state.DownloadCounter > 200; }, 600'000));
  r.rig.main["ButtonCancel"].UserClick();
  ASSERT_TRUE(r.RunUntil([&] { return r.Idle(); }, 120'000));
  EXPECT_EQ(r.Status(), "Canceled.");
  EXPECT_FALSE(r.rig.main["ButtonCancel"].Enabled());
  EXPECT_FALSE(r.rig.state.DownloadFinished);
}

// The download of a full 2 MiB log over a line paced at 115200 baud takes about what the line
// needs to carry the data lines: the pauses between blocks add little.
TEST(PacedLine, FullLogTakesTheLinesTime) {
  sim::LoggerOptions o = StoredLog(200000);
  o.paceAtBaud = true;
  DownloadRig r(o);
  ASSERT_TRUE(r.Logger().Flash().Full());
  const int64_t start = r.rig.loop.NowMs();
  ASSERT_TRUE(r.Download(4 * 3'600'000));
  const double seconds = static_cast<double>(r.rig.loop.NowMs() - start) / 1000.0;
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
  // Each 2048-byte line is "$PMTK182,8,AAAAAAAA," + 4096 hex digits + "*CC" CR LF: 4121
  // characters of 10 bits.
  const double bytes = 2.0 * 1024 * 1024;
  const double rawMinimum = bytes * 10 / 115200;
  const double lineMinimum = bytes / 2048 * 4121 * 10 / 115200;
  RecordProperty("virtual_seconds", std::to_string(seconds));
  std::printf("2 MiB at 115200 baud: %.1f s (data lines alone %.1f s, raw bytes %.1f s)\n", seconds,
              lineMinimum, rawMinimum);
  EXPECT_LT(seconds, lineMinimum * 1.05);
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// Lines damaged or lost once come clean when asked again: only they are asked for again, each
// at its own address, and the log is exact however noisy the link.
struct Noise {
  const char* name;
  double checksumErrorRate;
  double dropLineRate;
};

class NoisyLink : public ::testing::TestWithParam<Noise> {};

TEST_P(NoisyLink, FaultsThatComeCleanOnARepeatGiveAnExactLog) {
  sim::LoggerOptions o = StoredLog(9000);
  o.checksumErrorRate = GetParam().checksumErrorRate;
  o.dropLineRate = GetParam().dropLineRate;
  o.faultsOnce = true;
  o.seed = 11;
  DownloadRig r(o);
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Download completed.");
  EXPECT_TRUE(r.download.engine.MissingRanges().empty());
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged()));
  const std::string& raw = r.download.engine.RawImage().Bytes();
  const std::string& flash = r.Logger().Flash().Image();
  ASSERT_LE(raw.size(), flash.size());
  EXPECT_TRUE(raw == flash.substr(0, raw.size()));
}

INSTANTIATE_TEST_SUITE_P(Rates, NoisyLink,
                         ::testing::Values(Noise{"OneLineInThree", 1.0 / 3, 0},
                                           Noise{"OneLineInSeven", 1.0 / 7, 0},
                                           Noise{"OneLineInForty", 1.0 / 40, 0},
                                           Noise{"DroppedLines", 0, 0.1}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NoisyLink, EveryBlockSizeAssemblesByAddress) {
  for (int item = 0; item <= 6; ++item) {
    sim::LoggerOptions o = StoredLog(2500);
    o.checksumErrorRate = 1.0 / 7;
    o.dropLineRate = 0.05;
    o.faultsOnce = true;
    DownloadRig r(o);
    r.rig.main["ComboBoxBlocks"].SetItemIndex(item);
    ASSERT_TRUE(r.Download()) << item;
    EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged())) << item;
  }
}

// One line damaged on every attempt: exactly its records are missing, the outcome names its
// range, nothing after it shifts, and the raw image keeps every other byte at its address.
TEST(NoisyLink, ALineBadOnEveryAttemptLosesOnlyItsRecords) {
  constexpr uint32_t kHole = 0x10800, kHoleEnd = 0x11000;
  sim::LoggerOptions o = StoredLog(9000);
  o.badLineAddress = kHole;
  DownloadRig r(o);
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.download.engine.MissingRangesText(), "0x010800-0x010FFF");
  const std::string& raw = r.download.engine.RawImage().Bytes();
  const std::string& flash = r.Logger().Flash().Image();
  ASSERT_GT(raw.size(), kHoleEnd);
  EXPECT_TRUE(raw.substr(0, kHole) == flash.substr(0, kHole));
  EXPECT_EQ(raw.substr(kHole, kHoleEnd - kHole), std::string(kHoleEnd - kHole, '\0'));
  EXPECT_TRUE(raw.substr(kHoleEnd) == flash.substr(kHoleEnd, raw.size() - kHoleEnd));

  // The records that lie (even in part) in the hole are the ones missing.
  const auto& all = r.Logger().Flash().Logged();
  std::vector<sim::LoggedRecord> kept;
  for (size_t i = 0; i < all.size(); ++i) {
    const uint32_t begin = all[i].address;
    const uint32_t end = i + 1 < all.size() ? all[i + 1].address : begin + 1;
    if (end <= kHole || begin >= kHoleEnd) kept.push_back(all[i]);
  }
  ASSERT_LT(kept.size(), all.size());
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), kept));
}

// The overall progress moves with every line (not once a block is in), the status line tells
// the time left once a few seconds of reading have passed, and neither outlives the download.
TEST(DownloadProgress, MovesWithEveryLineAndTellsTheTimeLeft) {
  DownloadRig r(StoredLog(20000));
  r.rig.main["ButtonDownload"].SetEnabled(true);
  r.rig.main["ButtonDownload"].UserClick();
  ASSERT_TRUE(r.RunUntil([&] { return r.rig.state.DownloadCounter >= 3; }, 600'000));
  ASSERT_LT(r.rig.state.DownloadCounter, 32);  // still inside the first 64 KiB block
  const std::string early = r.rig.main["LabelProgress"].Text();
  EXPECT_NE(early.rfind("0.0%", 0), 0u) << early;
  ASSERT_TRUE(
      r.RunUntil([&] { return r.Status().find(" min left") != std::string::npos; }, 600'000))
      << r.Status();
  EXPECT_EQ(r.Status().rfind("Downloaded: 0x", 0), 0u) << r.Status();
  ASSERT_TRUE(r.RunUntil([&] { return r.Idle(); }, 3'600'000));
  EXPECT_EQ(r.Status(), "Download completed.");
  EXPECT_EQ(r.download.engine.TimeLeft(), "");
  EXPECT_EQ(r.rig.main["LabelProgress"].Text().rfind("100.0%", 0), 0u)
      << r.rig.main["LabelProgress"].Text();
}

TEST(DownloadProgress, TimeLeftText) {
  const std::pair<double, const char*> cases[] = {
      {-1, ""},
      {0, "less than a minute left"},
      {59, "less than a minute left"},
      {60, "about 1 min left"},
      {725, "about 12 min left"},
      {89 * 60, "about 89 min left"},
      {49 * 60 * 2, "about 1 h 38 min left"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
}

}  // namespace
}  // namespace quarnel::test
