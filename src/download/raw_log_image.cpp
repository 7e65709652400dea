#include "download/raw_log_image.h"

#include <algorithm>

namespace quarnel {

namespace {

constexpr char kErased = static_cast<char>(0xFF);

}  // namespace

void RawLogImage::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  holes_.clear();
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
}

std::string RawLogImage::HolesText() const {
  return holes_.empty() ? std::string() : RangesText(holes_, "\n") + "\n";
}

}  // namespace quarnel
