#include "download/raw_log_image.h"

#include <algorithm>

namespace quarnel {

namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr char kErased = static_cast<char>(0xFF);

}  // namespace

std::string HexToBytes(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  for (size_t i = 0; i < out.size(); ++i) {
    const int hi = Nibble(hex[2 * i]);
    const int lo = Nibble(hex[2 * i + 1]);
    if (hi >= 0 && lo >= 0) out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

void RawLogImage::Clear() {
  bytes_.clear();
  bytes_.shrink_to_fit();
  block_.clear();
}

void RawLogImage::AcceptBlock(int64_t address, int32_t blockSize) {
  if (address < 0 || blockSize <= 0) {
    block_.clear();
    return;
  }
  const auto start = static_cast<size_t>(address);
  const auto size = static_cast<size_t>(blockSize);
  const size_t end = start + size;
  if (bytes_.size() < end) {
    // Grow by doubling at most up to the next 1 MiB step, so a full 16 MiB image is not
    // held with a much larger spare capacity.
    constexpr size_t kStep = size_t{1} << 20;
    if (bytes_.capacity() < end) bytes_.reserve(std::max(end, (end + kStep - 1) / kStep * kStep));
    bytes_.resize(end, kErased);
  }
  const size_t n = std::min(block_.size() / 2, size);
  const std::string data = HexToBytes(std::string_view(block_).substr(0, 2 * n));
  std::copy(data.begin(), data.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
  std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(start + n),
            bytes_.begin() + static_cast<std::ptrdiff_t>(end), kErased);
  block_.clear();
}

}  // namespace quarnel
