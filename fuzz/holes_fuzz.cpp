// Fuzz target for the list of unread ranges saved beside a raw log image (".bin.holes"), as the
// offline conversion reads it, and the escaping of text from files before it is printed.
//
// Checks, beyond the absence of crashes and undefined behaviour:
// - an accepted list gives joined ranges in address order, each inside the image;
// - a refused list says why, and the reason holds no control character;
// - escaped text holds no control character and keeps every other byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/convert.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "holes_fuzz: %s\n", what);
    std::abort();
  }
}

bool HasControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
        static_cast<uint8_t>(text[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarnel;
  if (size < 3) return 0;
  // The first three bytes choose the image's size (up to the largest taken), the rest is the list.
  const uint64_t imageBytes =
      (uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16) * 2;
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);

  std::vector<FlashRange> ranges;
  std::string why;
  if (ParseHolesList(text, imageBytes, ranges, why)) {
    for (size_t i = 0; i < ranges.size(); ++i) {
      Check(ranges[i].length > 0 && uint64_t{ranges[i].address} + ranges[i].length <= imageBytes,
            "range outside the image");
      if (i > 0) Check(ranges[i - 1].End() < ranges[i].address, "ranges not joined in order");
    }
  } else {
    Check(!why.empty() && !HasControl(why), "refusal without a printable reason");
    Check(ranges.empty(), "refused list left ranges");
  }

  const std::string shown = Printable(text);
  Check(!HasControl(shown), "escaped text holds a control character");
  Check(shown.size() >= text.size(), "escaping lost bytes");
  return 0;
}
