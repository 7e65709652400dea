// The kept image's file form and the ranges an image holds.
#include "download/log_cache.h"

#include <unistd.h>

#include <filesystem>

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

}  // namespace
}  // namespace quarnel
