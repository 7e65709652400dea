// Downloads that reuse the image kept of the last download: each result is compared with the
// logger's own records, as a full download of the same log gives them, and the bytes read from
// the logger show what was read again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "download/download_rig.h"
#include "download/log_cache.h"
#include "platform/paths.h"
#include "support/stored_log.h"

namespace quarnel::test {
namespace {

constexpr uint64_t kSector = 0x10000;

// A cache folder of the test's own.
struct CacheFolder {
  CacheFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
      if (c == '/') c = '-';
    path = ::testing::TempDir() + "quarnel-cache-" + std::to_string(getpid()) + "-" + name + "/";
    std::filesystem::remove_all(path);
  }
  ~CacheFolder() { std::filesystem::remove_all(path); }
  std::vector<std::string> Images() const { return FilesIn(path, ".qimg"); }
  std::string path;
};

struct Incremental {
  explicit Incremental(const sim::LoggerOptions& o, const std::string& cache) : r(o) {
    r.rig.svc.cacheDir = cache;
  }
  // Downloads and checks the result against the logger's records.
  ::testing::AssertionResult DownloadExact() {
    if (!r.Download()) return ::testing::AssertionFailure() << "the download did not end";
    if (r.Status().rfind("Download completed.", 0) != 0)
      return ::testing::AssertionFailure() << "status: " << r.Status();
    return MatchesGroundTruth(r.Fixes(), r.Logger().Flash().Logged());
  }
  uint64_t Read() const { return r.download.engine.BytesRead(); }
  uint64_t LogBytes() { return r.Logger().Flash().RecordPointer(); }
  bool MonitorSays(const std::string& text) {
    for (const std::string& line : r.rig.main["Memo1"].Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  DownloadRig r;
};

struct Growth {
  const char* name;
  int added;  // records logged between the downloads
  int block;  // ComboBoxBlocks item
};

class LogGrowth : public ::testing::TestWithParam<Growth> {};

// The second download reads what was logged since, plus the checks: a few short reads per held
// sector, the overlap before where the old data ended, and a line or two past the write pointer
// (not the erased rest of its sector).
TEST_P(LogGrowth, ReadsOnlyWhatIsNew) {
  CacheFolder cache;
  Incremental d(StoredLog(9000), cache.path);
  d.r.rig.main["ComboBoxBlocks"].SetItemIndex(GetParam().block);
  ASSERT_TRUE(d.DownloadExact());
  const uint64_t before = d.LogBytes();
  EXPECT_GE(d.Read(), before);
  ASSERT_EQ(cache.Images().size(), 1u);

  ASSERT_EQ(d.r.Logger().LogBurst(GetParam().added), GetParam().added);
  const uint64_t added = d.LogBytes() - before;
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_GE(d.Read(), added);
  const uint64_t sectors = d.LogBytes() / kSector + 1;
  EXPECT_LE(d.Read(), added + sectors * 0x100 + 0x2000)
      << "log " << d.LogBytes() << ", new " << added;
  EXPECT_TRUE(d.MonitorSays("already downloaded; reading"));
  // The closing figures stay in the status line.
  EXPECT_NE(d.r.Status().find("bytes came from the image kept"), std::string::npos) << d.r.Status();
  EXPECT_EQ(cache.Images().size(), 1u);  // the image of this log replaced
}

INSTANTIATE_TEST_SUITE_P(Cases, LogGrowth,
                         ::testing::Values(Growth{"NothingNew", 0, 6},
                                           Growth{"PartOfASector", 400, 6},
                                           Growth{"SeveralSectors", 9000, 6},
                                           Growth{"SeveralSectors1kBlocks", 9000, 0},
                                           Growth{"PartOfASector4kBlocks", 400, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// A full read asked for (--full, the check box) reads the whole log again; the image stays one.
TEST(KeptImage, FullReadReadsEverything) {
  CacheFolder cache;
  Incremental d(StoredLog(6000), cache.path);
  ASSERT_TRUE(d.DownloadExact());
  d.r.rig.main["CheckBoxFullRead"].SetChecked(true);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_GE(d.Read(), d.LogBytes());
  d.r.rig.main["CheckBoxFullRead"].SetChecked(false);
  d.r.rig.state.FullReadRequested = true;
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_GE(d.Read(), d.LogBytes());
  EXPECT_EQ(cache.Images().size(), 1u);
}

// A ring-mode logger that wrapped since: the sectors written again are read, the others not.
TEST(KeptImage, RingLogThatWrappedSince) {
  CacheFolder cache;
  sim::LoggerOptions o = StoredLog(0);
  o.overwrite = true;
  Incremental d(o, cache.path);
  // Nearly full: the last sectors written.
  int logged = 0;
  while (d.LogBytes() < (2u << 20) - 3 * kSector) logged += d.r.Logger().LogBurst(500);
  ASSERT_GT(logged, 0);
  ASSERT_TRUE(d.DownloadExact());
  // Four sectors more: the memory wraps and the oldest two sectors are written again.
  const uint64_t pointer = d.LogBytes();
  int more = 0;
  while (d.LogBytes() >= pointer || d.LogBytes() < 2 * kSector) more += d.r.Logger().LogBurst(200);
  ASSERT_TRUE(d.DownloadExact());
  const uint64_t rewritten = (2u << 20) - pointer + d.LogBytes();
  EXPECT_LE(d.Read(), rewritten + 2 * kSector) << more << " records logged since";
  EXPECT_TRUE(d.MonitorSays("differs from the image kept of the last download"));
  // Wrapped at both downloads: the sector being written is new, and the note says so.
  ASSERT_GT(d.r.Logger().LogBurst(50), 0);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_FALSE(d.MonitorSays("reading 0 sectors"));
  EXPECT_TRUE(d.MonitorSays("; reading 1 sector.")) << d.r.rig.main["Memo1"].Lines().size();
}

// A log erased and written again has nothing in common with the image: everything is read.
TEST(KeptImage, ErasedAndRewrittenLogIsReadWhole) {
  CacheFolder cache;
  Incremental d(StoredLog(6000), cache.path);
  ASSERT_TRUE(d.DownloadExact());
  d.r.Logger().Flash().Erase();
  ASSERT_EQ(d.r.Logger().LogBurst(7000), 7000);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_GE(d.Read(), d.LogBytes());
  EXPECT_TRUE(d.MonitorSays("did not match the image kept of the last download"));
}

// Two loggers of one model: each has its image; neither is taken for the other's.
TEST(KeptImage, AnotherLoggerOfTheSameModel) {
  CacheFolder cache;
  sim::LoggerOptions first = StoredLog(6000), second = StoredLog(6000);
  second.seed = 7;
  second.startUtcMs += 86'400'000;
  {
    Incremental a(first, cache.path);
    ASSERT_TRUE(a.DownloadExact());
  }
  {
    Incremental b(second, cache.path);
    ASSERT_TRUE(b.DownloadExact());
    EXPECT_GE(b.Read(), b.LogBytes());
  }
  EXPECT_EQ(cache.Images().size(), 2u);
  Incremental a(first, cache.path);
  ASSERT_TRUE(a.DownloadExact());
  EXPECT_LE(a.Read(), kSector);
}

// A download cut by a hang-up at about 60% goes on from there the next time: the two together
// read about the log's size.
TEST(KeptImage, InterruptedDownloadResumes) {
  CacheFolder cache;
  sim::LoggerOptions o = StoredLog(20000);
  uint64_t first = 0, log = 0;
  {
    sim::LoggerOptions cut = o;
    Incremental probe(o, "");
    log = probe.LogBytes();
    cut.hangUpAfterBytes =
        static_cast<int64_t>(log * 2 * 6 / 10);  // hex text: two characters a byte
    Incremental d(cut, cache.path);
    ASSERT_TRUE(d.r.Download());
    EXPECT_NE(d.r.Status(), "Download completed.");
    first = d.Read();
    EXPECT_GT(first, log / 3);
    EXPECT_LT(first, log * 8 / 10);
  }
  Incremental d(o, cache.path);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_GE(first + d.Read(), log);
  EXPECT_LE(first + d.Read(), log + kSector);
}

// A link that drops more often than a 64 KiB block takes: every download keeps the lines it
// placed, the next goes on from there, and the log comes whole in the end.
TEST(KeptImage, HangUpsInsideEveryBlockStillMakeProgress) {
  CacheFolder cache;
  sim::LoggerOptions o = StoredLog(9000);
  sim::LoggerOptions cut = o;
  cut.hangUpAfterBytes = 100000;  // about 24 data lines: less than a block of 32
  uint64_t read = 0;
  int runs = 0;
  for (; runs < 20; ++runs) {
    Incremental d(cut, cache.path);
    ASSERT_TRUE(d.r.Download());
    read += d.Read();
    if (d.r.Status().rfind("Download completed.", 0) == 0) break;
    ASSERT_GT(d.Read(), 0u);
  }
  Incremental d(o, cache.path);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_LT(runs, 20);
  // What a run reads again is the checked head of each kept sector (1 KiB), an overlap of a line
  // and, once it reaches the end, the erased rest of the last sector: never the lines it had.
  const uint64_t sectors = (d.LogBytes() + kSector - 1) / kSector;
  const uint64_t tail = sectors * kSector - d.LogBytes();
  EXPECT_LT(read + d.Read(), d.LogBytes() + (runs + 1) * (sectors * 0x400 + 0x800) + 2 * tail);
}

// A range that could not be read stays out of the image and is read the next time.
TEST(KeptImage, HolesAreReadAgain) {
  CacheFolder cache;
  sim::LoggerOptions o = StoredLog(9000);
  {
    sim::LoggerOptions bad = o;
    bad.badLineAddress = 0x23000;
    Incremental d(bad, cache.path);
    ASSERT_TRUE(d.r.Download());
    ASSERT_FALSE(d.r.download.engine.MissingRanges().empty());
  }
  Incremental d(o, cache.path);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_TRUE(d.r.download.engine.MissingRanges().empty());
  EXPECT_LE(d.Read(), kSector);
}

// A download cancelled part-way goes on from there the next time.
TEST(KeptImage, CancelledDownloadResumes) {
  CacheFolder cache;
  Incremental d(StoredLog(20000), cache.path);
  const uint64_t log = d.LogBytes();
  d.r.rig.main["ButtonDownload"].SetEnabled(true);
  d.r.rig.main["ButtonDownload"].UserClick();
  ASSERT_TRUE(d.r.RunUntil([&] { return d.Read() > log / 2; }, 3'600'000));
  d.r.rig.main["ButtonCancel"].UserClick();
  ASSERT_TRUE(d.r.RunUntil([&] { return d.r.Idle(); }, 120'000));
  EXPECT_EQ(d.r.Status(), "Canceled.");
  const uint64_t first = d.Read();
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_LE(first + d.Read(), log + kSector);
}

// Erasing the log forgets its image.
TEST(KeptImage, EraseForgetsTheImage) {
  CacheFolder cache;
  Incremental d(StoredLog(3000), cache.path);
  ASSERT_TRUE(d.DownloadExact());
  ASSERT_EQ(cache.Images().size(), 1u);
  d.r.rig.dialogs.onShowWindow = [&](Form& form, bool) {
    d.r.RunUntil([&] { return !form.Visible() || (form["ButtonNo"].Visible() && d.r.Idle()); },
                 120'000);
    if (form.Visible()) form["ButtonNo"].UserClick();
  };
  d.r.rig.main["ButtonEraseLog"].UserClick();
  EXPECT_EQ(d.r.Logger().Flash().RecordCount(), 0u);
  EXPECT_TRUE(cache.Images().empty());
}

// The end of a sector's kept data no longer matching the logger (its head still does): that
// sector is read again from its start, and the result is still exact.
TEST(KeptImage, OverlapThatDiffersRereadsTheSector) {
  CacheFolder cache;
  Incremental d(StoredLog(9000), cache.path);
  ASSERT_TRUE(d.DownloadExact());
  const std::vector<std::string> images = cache.Images();
  ASSERT_EQ(images.size(), 1u);
  std::string bytes, why;
  CachedLog log;
  ASSERT_TRUE(ReadFileBytes(images[0], bytes));
  ASSERT_TRUE(DecodeCachedLog(bytes, log, why)) << why;
  const uint32_t end = log.held.back().End();
  ASSERT_NE(end % kSector, 0u);  // the last sector was still being written
  log.image[end - 10] ^= 0x01;
  ASSERT_TRUE(WriteFileAtomic(images[0], EncodeCachedLog(log), 0600));

  ASSERT_GT(d.r.Logger().LogBurst(400), 0);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_TRUE(d.MonitorSays("no longer matches the logger: the sector is read again"));
  EXPECT_GE(d.Read(), end % kSector);  // the sector from its start
}

// A cache folder that cannot be written costs only the next download's time.
TEST(KeptImage, UnwritableFolderLeavesTheDownloadWhole) {
  CacheFolder cache;
  std::filesystem::create_directories(cache.path);
  const std::string file = cache.path + "not-a-folder";
  ASSERT_TRUE(WriteFileAtomic(file, "x", 0600));
  Incremental d(StoredLog(3000), file + "/Quarnel/");
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_TRUE(d.MonitorSays("could not be kept"));
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_GE(d.Read(), d.LogBytes());
}

// A damaged image is never trusted: it is reported, the log is read whole, a good image replaces
// it.
TEST(KeptImage, DamagedImageIsIgnored) {
  CacheFolder cache;
  Incremental d(StoredLog(6000), cache.path);
  ASSERT_TRUE(d.DownloadExact());
  const std::vector<std::string> images = cache.Images();
  ASSERT_EQ(images.size(), 1u);
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(images[0], bytes));
  bytes[bytes.size() / 2] ^= 0x10;
  ASSERT_TRUE(WriteFileAtomic(images[0], bytes, 0600));

  ASSERT_TRUE(d.DownloadExact());
  EXPECT_TRUE(d.MonitorSays("is damaged"));
  EXPECT_GE(d.Read(), d.LogBytes());
  ASSERT_EQ(cache.Images().size(), 1u);
  ASSERT_TRUE(d.DownloadExact());
  EXPECT_LE(d.Read(), kSector);
}

}  // namespace
}  // namespace quarnel::test
