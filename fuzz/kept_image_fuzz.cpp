// Fuzz target for the kept-image file of the download cache: any bytes through the head reader
// and the whole-file reader, then what a download does with an image it accepted (the ranges it
// holds, the plan's head check, what a block takes from it).
//
// Checks, beyond the absence of crashes and undefined behaviour:
// - the head and the whole file agree: a file accepted whole has an accepted head that gives its
//   length and names the same logger and ranges;
// - an accepted image is never larger than the largest flash, and every held range lies inside
//   it;
// - writing an accepted image and reading it again gives the same image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/log_cache.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "kept_image_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarnel;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  CachedLog head;
  size_t headBytes = 0;
  uint64_t imageBytes = 0;
  std::string why;
  const bool headOk = DecodeCachedLogHead(bytes, head, headBytes, imageBytes, why);
  if (headOk) {
    Check(imageBytes <= kLargestFlashBytes, "head accepts an image beyond the largest flash");
    Check(headBytes <= kKeptImageHeadLimit, "head longer than its limit");
    Check(head.image.empty(), "head reader returned image bytes");
  }

  CachedLog log;
  why.clear();
  if (!DecodeCachedLog(bytes, log, why)) {
    Check(!why.empty(), "refused without a reason");
    return 0;
  }
  Check(headOk, "whole file accepted with a refused head");
  Check(bytes.size() == CachedLogFileBytes(headBytes, imageBytes), "length unlike the head's");
  Check(log.image.size() == imageBytes, "image size unlike the head's");
  Check(log.model == head.model && log.flashId == head.flashId && log.held == head.held,
        "head and file disagree");
  for (const FlashRange& r : log.held)
    Check(r.End() >= r.address && r.End() <= log.image.size(), "held range outside the image");

  CachedLog again;
  Check(DecodeCachedLog(EncodeCachedLog(log), again, why), "written image not read back");
  Check(again.image == log.image && again.held == log.held, "written image reads back changed");

  // What a download does with it: the plan checks a sector head and takes what it holds.
  (void)log.WholeSectors();
  (void)log.LogName();
  CachePlan plan;
  plan.SetCandidates({log});
  for (uint32_t sector = 0; sector < log.image.size(); sector += kCacheSectorBytes) {
    if (!plan.NeedsHeadCheck(sector)) continue;
    const std::string_view at = std::string_view(log.image).substr(sector, kHeadCheckBytes);
    plan.CheckHead(sector, at, true);
    for (const FlashRange& r : plan.Prefill(sector, kCacheSectorBytes))
      Check(r.End() <= log.image.size(), "prefill outside the image");
    (void)plan.Overlaps(sector, kCacheSectorBytes);
  }
  return 0;
}
