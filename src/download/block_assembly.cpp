#include "download/block_assembly.h"

#include <algorithm>

namespace quarnel {

namespace {

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void BlockAssembly::Start(uint32_t address, uint32_t size) {
  address_ = address;
  bytes_.assign(size, kHoleFill);
  have_.assign(size, false);
  receivedBytes_ = 0;
}

bool BlockAssembly::Add(uint32_t address, std::string_view hex) {
  if (hex.size() % 2 != 0) return false;
  const uint64_t first = address, last = uint64_t{address} + hex.size() / 2;
  const uint64_t from = std::max<uint64_t>(first, address_);
  const uint64_t to = std::min<uint64_t>(last, uint64_t{address_} + bytes_.size());
  if (from >= to) return false;
  for (uint64_t a = from; a < to; ++a) {
    const size_t i = static_cast<size_t>(2 * (a - first));
    const int hi = Nibble(hex[i]), lo = Nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
  }
  for (uint64_t a = from; a < to; ++a) {
    const size_t i = static_cast<size_t>(2 * (a - first));
    const auto at = static_cast<size_t>(a - address_);
    bytes_[at] = static_cast<char>(Nibble(hex[i]) * 16 + Nibble(hex[i + 1]));
    if (!have_[at]) {
      have_[at] = true;
      ++receivedBytes_;
    }
  }
  return true;
}

std::vector<FlashRange> BlockAssembly::Missing() const {
  std::vector<FlashRange> out;
  for (size_t i = 0; i < have_.size();) {
    if (have_[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < have_.size() && !have_[j]) ++j;
    out.push_back({address_ + static_cast<uint32_t>(i), static_cast<uint32_t>(j - i)});
    i = j;
  }
  return out;
}

std::string BlockAssembly::Hex(uint32_t length) const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const size_t n = std::min<size_t>(length, bytes_.size());
  std::string out(2 * n, '0');
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(bytes_[i]);
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 15];
  }
  return out;
}

}  // namespace quarnel
