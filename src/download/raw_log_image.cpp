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
  holes_.clear();
}

void RawLogImage::Place(int64_t address, std::string_view bytes) {
  if (address < 0) return;
  const auto start = static_cast<size_t>(address);
  const size_t end = start + bytes.size();
  if (bytes_.size() < end) {
    constexpr size_t kStep = size_t{1} << 20;
    if (bytes_.capacity() < end) bytes_.reserve(std::max(end, (end + kStep - 1) / kStep * kStep));
    bytes_.resize(end, kErased);
  }
  std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(start));
}

std::string RawLogImage::HolesText() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto hex = [](uint32_t v) {
    std::string t = "0x000000";
    for (int i = 7; i >= 2; --i, v >>= 4) t[static_cast<size_t>(i)] = kHex[v & 15];
    return t;
  };
  std::string text;
  for (const auto& [address, length] : holes_)
    text += hex(address) + "-" + hex(address + length - 1) + "\n";
  return text;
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
