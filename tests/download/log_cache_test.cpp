// The kept image's file form and the ranges an image holds.
#include "download/log_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "download/log_cache_store.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

constexpr char kFF = static_cast<char>(0xFF);

CachedLog Sample() {
  CachedLog log;
  log.model = "747 Pro\nS";
  log.flashId = "C22016C2";
  log.formatCode = 6;
  log.recordPointer = 0x12345;
  log.recordCount = 4321;
  log.savedUtc = 46000.5;
  log.image = std::string(0x11000, 'a');
  log.image[7] = '\n';
  log.held = {{0, 0x10000}, {0x10000, 0x800}, {0x10900, 0x100}};
  return log;
}

TEST(KeptImageFile, RoundTripKeepsEverything) {
  const CachedLog in = Sample();
  CachedLog out;
  std::string why;
  ASSERT_TRUE(DecodeCachedLog(EncodeCachedLog(in), out, why)) << why;
  EXPECT_EQ(out.model, "747 Pro S");  // one line in the head
  EXPECT_EQ(out.flashId, in.flashId);
  EXPECT_EQ(out.formatCode, 6);
  EXPECT_EQ(out.recordPointer, in.recordPointer);
  EXPECT_EQ(out.recordCount, in.recordCount);
  EXPECT_DOUBLE_EQ(out.savedUtc, in.savedUtc);
  EXPECT_EQ(out.image, in.image);
  EXPECT_EQ(out.held, (std::vector<FlashRange>{{0, 0x10800}, {0x10900, 0x100}}));
  EXPECT_EQ(out.WholeSectors(), 1);
}

TEST(KeptImageFile, DamageIsRefused) {
  const std::string good = EncodeCachedLog(Sample());
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string flipped = good, cut = good, head = good;
  flipped[good.size() / 2] ^= 1;
  cut.resize(good.size() - 100);
  head.replace(head.find("size="), 5, "sizz=");
  const std::vector<Case> cases = {
      {"empty", ""},      {"other file", "GPX\n"}, {"a byte changed", flipped},
      {"cut short", cut}, {"head altered", head},  {"only the head", good.substr(0, 200)},
  };
  for (const Case& c : cases) {
    CachedLog out;
    std::string why;
    EXPECT_FALSE(DecodeCachedLog(c.bytes, out, why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

// A closed sector is held whole; a sector still being written up to its last written byte; holes
// and what was never placed are not held.
TEST(HeldRanges, FollowWhatTheLoggerMayStillWrite) {
  std::string image(0x30000, kFF);
  // Sector 0 closed (its count written), with erased bytes at its end.
  image.replace(0, 2, "\x10\x00", 2);
  std::fill(image.begin() + 0x200, image.begin() + 0xFF00, 'r');
  // Sector 1 open: records up to 0x18000.
  std::fill(image.begin() + 0x10002, image.begin() + 0x18000, 'r');
  // Sector 2 never written.
  const std::vector<FlashRange> placed = {{0, 0x30000}};
  EXPECT_EQ(HeldRanges(image, placed, {}), (std::vector<FlashRange>{{0, 0x18000}}));
  EXPECT_EQ(HeldRanges(image, placed, {{0x4000, 0x800}}),
            (std::vector<FlashRange>{{0, 0x4000}, {0x4800, 0x13800}}));
  EXPECT_EQ(HeldRanges(image, {{0, 0x12000}}, {}), (std::vector<FlashRange>{{0, 0x12000}}));
}

// The head check reads a sector's header and the first bytes after it, reads on past setting
// markers (the same in every log) until a record's first bytes are in, and trusts the sector only
// when everything read equals the kept image.
TEST(HeadCheck, TellsARewrittenSectorFromTheKeptOneWithFewBytes) {
  const std::string marker = std::string(7, '\xAA') + "\x02" + "abcd" + std::string(4, '\xBB');
  auto sector = [&](int markers, char record) {
    std::string s(0x10000, kFF);
    s.replace(0, 2, "\x10\x00", 2);
    s.replace(2, 4, "\x3F\x00\x00\x00", 4);
    std::string body;
    for (int i = 0; i < markers; ++i) body += marker;
    body += std::string(0x8000, record);
    s.replace(kSectorHeaderBytes, body.size(), body);
    return s;
  };
  struct Case {
    const char* name;
    int markers;
    char keptRecord, nowRecord;
    std::vector<uint32_t> lengths;  // the lengths read, one check after another
    CachePlan::Verdict verdict;
  };
  using V = CachePlan::Verdict;
  const std::vector<Case> cases = {
      {"unchanged", 0, 'r', 'r', {kHeadCheckBytes}, V::Trusted},
      {"rewritten", 0, 'r', 's', {kHeadCheckBytes}, V::Rejected},
      {"rewritten after a marker",
       1,
       'r',
       's',
       {kHeadCheckBytes, kHeadCheckBytes + kHeadCheckStep},
       V::Rejected},
      {"unchanged after two markers",
       2,
       'r',
       'r',
       {kHeadCheckBytes, kHeadCheckBytes + kHeadCheckStep},
       V::Trusted},
  };
  for (const Case& c : cases) {
    CachedLog kept;
    kept.image = sector(c.markers, c.keptRecord);
    kept.held = {{0, 0x10000}};
    const std::string now = sector(c.markers, c.nowRecord);
    CachePlan plan;
    plan.SetCandidates({kept});
    std::vector<uint32_t> lengths;
    V verdict = V::ReadMore;
    while (verdict == V::ReadMore && lengths.size() < 10) {
      lengths.push_back(plan.HeadCheckLength(0));
      verdict = plan.CheckHead(0, std::string_view(now).substr(0, lengths.back()), true);
    }
    EXPECT_EQ(lengths, c.lengths) << c.name;
    EXPECT_EQ(verdict, c.verdict) << c.name;
    EXPECT_EQ(plan.SectorVerdict(0), c.verdict) << c.name;
    // Only the header's first bytes and what follows the header are looked at.
    std::vector<FlashRange> ranges = HeadCheckRanges(lengths.back());
    EXPECT_EQ(RangeBytes(ranges), kHeadCheckHeaderBytes + lengths.back() - kSectorHeaderBytes)
        << c.name;
  }
}

TEST(RangeSets, JoinSubtractClip) {
  EXPECT_EQ(JoinRanges({{10, 5}, {0, 4}, {4, 2}, {12, 10}, {30, 0}}),
            (std::vector<FlashRange>{{0, 6}, {10, 12}}));
  EXPECT_EQ(SubtractRanges({{0, 100}}, {{10, 10}, {50, 60}, {0, 2}}),
            (std::vector<FlashRange>{{2, 8}, {20, 30}}));
  EXPECT_EQ(ClipRanges({{0, 10}, {20, 10}}, 5, 20), (std::vector<FlashRange>{{5, 5}, {20, 5}}));
}

// One image per logger and log, found again by the logger's identity; beyond the limit the
// oldest go; another logger's images are not offered; the erase forgets only that logger's.
TEST(KeptImageStore, KeepsFindsLimitsAndForgets) {
  const std::string dir = ::testing::TempDir() + "quarnel-store-" + std::to_string(getpid()) + "/";
  std::filesystem::remove_all(dir);
  std::string path, error;
  for (int i = 0; i < 10; ++i) {
    CachedLog log = Sample();
    log.model = "M-241";
    log.image[0] = static_cast<char>('A' + i);  // another log each time
    log.savedUtc = 46000 + i;
    ASSERT_TRUE(StoreKeptImage(dir, log, path, error)) << error;
  }
  EXPECT_EQ(FilesIn(dir, ".qimg").size(), kKeptImagesLimit);
  KeptImages kept = LoadKeptImages(dir, "M-241", "C22016C2", 6);
  ASSERT_EQ(kept.images.size(), kKeptImagesLimit);
  EXPECT_EQ(kept.images.front().image[0], 'J');  // newest first
  EXPECT_EQ(kept.images.back().image[0], 'C');
  EXPECT_TRUE(LoadKeptImages(dir, "M-241", "C22016C2", 0).images.empty());
  EXPECT_TRUE(LoadKeptImages(dir, "M-241 ", "C22016C2", 6).images.empty());

  CachedLog other = Sample();
  other.model = "../GT-31";  // never a path of its own
  ASSERT_TRUE(StoreKeptImage(dir, other, path, error)) << error;
  EXPECT_EQ(path.rfind(dir, 0), 0u);
  EXPECT_EQ(path.find('/', dir.size()), std::string::npos);
  ForgetKeptImages(dir, "M-241", "C22016C2", 6);
  const std::vector<std::string> left = FilesIn(dir, ".qimg");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0], path);
  EXPECT_EQ(LoadKeptImages(dir, "../GT-31", "C22016C2", 6).images.size(), 1u);
  std::filesystem::remove_all(dir);
}

// Files in the cache that are no whole image of the logger are refused before the image is
// read (a 1 GiB sparse file, a FIFO, a head that names another length or an image beyond the
// largest flash) and removed; the good image beside them is found.
TEST(KeptImageStore, RefusesOddFilesBeforeReadingThem) {
  const std::string dir = ::testing::TempDir() + "quarnel-odd-" + std::to_string(getpid()) + "/";
  std::filesystem::remove_all(dir);
  CachedLog log = Sample();
  log.model = "M-241";
  std::string path, error;
  ASSERT_TRUE(StoreKeptImage(dir, log, path, error)) << error;
  const std::string key = "M-241_C22016C2_6_";
  const std::string good = EncodeCachedLog(log);
  std::string longer = good, oversize = good;
  longer.replace(longer.find("size=69632"), 10, "size=69633");
  oversize.replace(oversize.find("size=69632"), 10, "size=16777217");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    const char* reason;
  };
  const auto write = [](std::string bytes) {
    return [bytes](const std::string& f) { std::ofstream(f, std::ios::binary) << bytes; };
  };
  const std::vector<Case> cases = {
      {"sparse 1 GiB",
       [](const std::string& f) {
         std::ofstream(f, std::ios::binary) << "QUARNEL LOG IMAGE 1\n";
         std::filesystem::resize_file(f, uint64_t{1} << 30);
       },
       "larger than"},
      // Not even listed: only regular files are candidates.
      {"fifo", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, nullptr},
      {"length unlike the head", write(longer), "length does not match"},
      {"image beyond the largest flash", write(oversize), "size value is not valid"},
  };
  for (const Case& c : cases) {
    const std::string file = dir + key + "odd.qimg";
    c.make(file);
    const KeptImages kept = LoadKeptImages(dir, log.model, log.flashId, log.formatCode);
    EXPECT_EQ(kept.images.size(), 1u) << c.name;
    if (c.reason == nullptr) {
      EXPECT_TRUE(kept.problems.empty()) << c.name;
      std::filesystem::remove(file);
      continue;
    }
    ASSERT_EQ(kept.problems.size(), 1u) << c.name;
    EXPECT_NE(kept.problems[0].find(c.reason), std::string::npos)
        << c.name << ": " << kept.problems[0];
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file))) << c.name;
  }
  std::filesystem::remove_all(dir);
}

// A write killed before its rename leaves a hidden temporary file; the next use of the folder
// removes it once it has not changed for a while (a younger one may be another run's write).
TEST(KeptImageStore, RemovesTemporariesOfAKilledWrite) {
  const std::string dir = ::testing::TempDir() + "quarnel-tmp-" + std::to_string(getpid()) + "/";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string old = dir + ".M-241_C22016C2_6_0123456789AB.qimg.a1B2c3";
  const std::string fresh = dir + ".M-241_C22016C2_6_0123456789AB.qimg.Z9y8X7";
  const std::string other = dir + ".notes.txt.a1B2c3";
  for (const std::string& f : {old, fresh, other}) std::ofstream(f) << "QUARNEL LOG IMAGE 1\n";
  const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(old, hourAgo);
  std::filesystem::last_write_time(other, hourAgo);
  LoadKeptImages(dir, "M-241", "C22016C2", 6);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(fresh));
  EXPECT_TRUE(std::filesystem::exists(other));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quarnel
