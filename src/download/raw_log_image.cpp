#include "download/raw_log_image.h"

#include <algorithm>

#include "download/log_cache.h"

namespace quarnel {

namespace {

constexpr char kErased = static_cast<char>(0xFF);

}  // namespace

void RawLogImage::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  holes_.clear();
  placed_.clear();
}

void RawLogImage::ForgetHoles(const FlashRange& within) {
  std::erase_if(holes_, [&](const FlashRange& h) {
    return h.address >= within.address && h.End() <= within.End();
  });
}

std::vector<FlashRange> RawLogImage::Placed() const {
  return JoinRanges(placed_);
}

void RawLogImage::Place(int64_t address, std::string_view bytes) {
  if (address < 0) return;
  const auto start = static_cast<size_t>(address);
  const size_t end = start + bytes.size();
  if (bytes_.size() < end) {
    // Grow by doubling at most up to the next 1 MiB step, so a full 16 MiB image is not held
    // with a much larger spare capacity.
    constexpr size_t kStep = size_t{1} << 20;
    if (bytes_.capacity() < end) bytes_.reserve(std::max(end, (end + kStep - 1) / kStep * kStep));
    bytes_.resize(end, kErased);
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
  const FlashRange r{static_cast<uint32_t>(start), static_cast<uint32_t>(bytes.size())};
  if (!placed_.empty() && r.address >= placed_.back().address && r.address <= placed_.back().End())
    placed_.back().length = std::max(placed_.back().End(), r.End()) - placed_.back().address;
  else if (r.length > 0)
    placed_.push_back(r);
}

std::string RawLogImage::HolesText() const {
  return holes_.empty() ? std::string() : RangesText(holes_, "\n") + "\n";
}

}  // namespace quarnel
