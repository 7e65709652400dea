#include "download/block_assembly.h"

#include <algorithm>

#include "download/hex_bytes.h"
#include "platform/locale.h"

namespace quarnel {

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
  const std::string_view inside =
      hex.substr(static_cast<size_t>(2 * (from - first)), static_cast<size_t>(2 * (to - from)));
  if (std::any_of(inside.begin(), inside.end(), [](char c) { return HexNibble(c) < 0; }))
    return false;
  return Put(static_cast<uint32_t>(from), HexToBytes(inside));
}

bool BlockAssembly::Put(uint32_t address, std::string_view bytes) {
  const uint64_t first = address, last = uint64_t{address} + bytes.size();
  const uint64_t from = std::max<uint64_t>(first, address_);
  const uint64_t to = std::min<uint64_t>(last, uint64_t{address_} + bytes_.size());
  if (from >= to) return false;
  const std::string_view inside =
      bytes.substr(static_cast<size_t>(from - first), static_cast<size_t>(to - from));
  const auto at = static_cast<size_t>(from - address_);
  std::copy(inside.begin(), inside.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at));
  for (size_t i = at; i < at + inside.size(); ++i) {
    if (!have_[i]) {
      have_[i] = true;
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
  return BytesToHex(std::string_view(bytes_).substr(0, length));
}

std::string RangesText(const std::vector<FlashRange>& ranges, std::string_view separator) {
  std::string text;
  for (const FlashRange& r : ranges) {
    if (!text.empty()) text += separator;
    text += FormatInt("0x%06X", r.address) + "-" + FormatInt("0x%06X", r.End() - 1);
  }
  return text;
}

uint64_t RangeBytes(const std::vector<FlashRange>& ranges) {
  uint64_t bytes = 0;
  for (const FlashRange& r : ranges) bytes += r.length;
  return bytes;
}

}  // namespace quarnel
