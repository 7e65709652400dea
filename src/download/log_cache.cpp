#include "download/log_cache.h"

#include <algorithm>
#include <charconv>

#include "platform/locale.h"

namespace quarnel {

namespace {

constexpr std::string_view kMagic = "QUARNEL LOG IMAGE 1\n";
constexpr std::string_view kCheckKey = "check=";
constexpr size_t kCheckDigits = 16;
constexpr size_t kMarkerBytes = 16;
constexpr char kErased = static_cast<char>(0xFF);

constexpr uint64_t kFnvStart = 14695981039346656037ull;

// `h`: the value over the bytes before these (kFnvStart for none).
uint64_t Fnv1a64(std::string_view bytes, uint64_t h = kFnvStart) {
  for (const char c : bytes) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

std::string HexDigits(uint64_t value, size_t digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text(digits, '0');
  for (size_t i = digits; i-- > 0; value >>= 4) text[i] = kDigits[value & 0xF];
  return text;
}

std::string OneLine(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  return ec == std::errc() && ptr == end && !text.empty();
}

// A sector whose header carries its record count was closed by the logger: nothing more is
// written there until it is erased.
bool SectorClosed(std::string_view image, uint32_t sector) {
  return image.size() >= size_t{sector} + 2 &&
         !(image[sector] == kErased && image[sector + 1] == kErased);
}

bool SectorOpen(std::string_view sectorBytes) {
  return sectorBytes.size() >= 2 && sectorBytes[0] == kErased && sectorBytes[1] == kErased;
}

bool Covers(const std::vector<FlashRange>& ranges, uint32_t address, uint32_t length) {
  return ClipRanges(ranges, address, length) == std::vector<FlashRange>{{address, length}};
}

}  // namespace

std::vector<FlashRange> JoinRanges(std::vector<FlashRange> ranges) {
  std::erase_if(ranges, [](const FlashRange& r) { return r.length == 0; });
  std::sort(ranges.begin(), ranges.end(),
            [](const FlashRange& a, const FlashRange& b) { return a.address < b.address; });
  std::vector<FlashRange> out;
  for (const FlashRange& r : ranges) {
    if (!out.empty() && r.address <= out.back().End()) {
      out.back().length = std::max(out.back().End(), r.End()) - out.back().address;
    } else {
      out.push_back(r);
    }
  }
  return out;
}

std::vector<FlashRange> SubtractRanges(const std::vector<FlashRange>& ranges,
                                       const std::vector<FlashRange>& minus) {
  const std::vector<FlashRange> cut = JoinRanges(minus);
  std::vector<FlashRange> out;
  for (FlashRange r : JoinRanges(ranges)) {
    for (const FlashRange& m : cut) {
      if (m.End() <= r.address || m.address >= r.End()) continue;
      if (m.address > r.address) out.push_back({r.address, m.address - r.address});
      if (m.End() >= r.End()) {
        r.length = 0;
        break;
      }
      r = {m.End(), r.End() - m.End()};
    }
    if (r.length > 0) out.push_back(r);
  }
  return out;
}

std::vector<FlashRange> ClipRanges(const std::vector<FlashRange>& ranges, uint32_t address,
                                   uint32_t length) {
  std::vector<FlashRange> out;
  const uint64_t end = uint64_t{address} + length;
  for (const FlashRange& r : ranges) {
    const uint64_t from = std::max<uint64_t>(r.address, address);
    const uint64_t to = std::min<uint64_t>(r.End(), end);
    if (from < to) out.push_back({static_cast<uint32_t>(from), static_cast<uint32_t>(to - from)});
  }
  return out;
}

std::vector<FlashRange> HeldRanges(std::string_view image, const std::vector<FlashRange>& placed,
                                   const std::vector<FlashRange>& holes) {
  std::vector<FlashRange> read =
      SubtractRanges(ClipRanges(placed, 0, static_cast<uint32_t>(image.size())), holes);
  std::vector<FlashRange> out;
  for (uint32_t sector = 0; sector < image.size(); sector += kCacheSectorBytes) {
    std::vector<FlashRange> inside = ClipRanges(read, sector, kCacheSectorBytes);
    if (inside.empty()) continue;
    if (!SectorClosed(image, sector) || !Covers(read, sector, 2)) {
      // Still being written: the erased memory at its end may hold records by now.
      uint32_t last = 0;
      bool any = false;
      for (const FlashRange& r : inside) {
        for (uint32_t a = r.End(); a > r.address; --a) {
          if (image[a - 1] != kErased) {
            last = std::max(last, a);
            any = true;
            break;
          }
        }
      }
      inside = any ? ClipRanges(inside, sector, last - sector) : std::vector<FlashRange>{};
    }
    out.insert(out.end(), inside.begin(), inside.end());
  }
  return JoinRanges(std::move(out));
}

std::vector<FlashRange> HeadCheckRanges(uint32_t length) {
  std::vector<FlashRange> out{{0, std::min(length, kHeadCheckHeaderBytes)}};
  if (length > kSectorHeaderBytes) out.push_back({kSectorHeaderBytes, length - kSectorHeaderBytes});
  return out;
}

bool IsLogMarker(std::string_view bytes, size_t at) {
  if (at + kMarkerBytes > bytes.size()) return false;
  for (size_t i = 0; i < 7; ++i)
    if (static_cast<uint8_t>(bytes[at + i]) != 0xAA) return false;
  for (size_t i = 12; i < kMarkerBytes; ++i)
    if (static_cast<uint8_t>(bytes[at + i]) != 0xBB) return false;
  return true;
}

std::string CachedLog::LogName() const {
  return LogName(image);
}

std::string CachedLog::LogName(std::string_view imageBytes) const {
  std::string head;
  for (const FlashRange& r : ClipRanges(held, 0, kLogNameBytes))
    head += imageBytes.substr(r.address, r.length);
  return HexDigits(Fnv1a64(head), 12);
}

int CachedLog::WholeSectors() const {
  int whole = 0;
  for (uint32_t sector = 0; sector < image.size(); sector += kCacheSectorBytes) {
    if (Covers(held, sector, kCacheSectorBytes)) ++whole;
  }
  return whole;
}

std::string EncodeCachedLog(const CachedLog& log) {
  std::string text = CachedLogHead(log, log.image.size());
  text += log.image;
  text += CachedLogCheckLine(text, {});
  return text;
}

std::string CachedLogCheckLine(std::string_view head, std::string_view image) {
  return std::string(kCheckKey) + HexDigits(Fnv1a64(image, Fnv1a64(head)), kCheckDigits) + "\n";
}

std::string CachedLogHead(const CachedLog& log, size_t imageBytes) {
  std::string text(kMagic);
  text += "model=" + OneLine(log.model) + "\n";
  text += "flash=" + OneLine(log.flashId) + "\n";
  text += "format=" + std::to_string(log.formatCode) + "\n";
  text += "pointer=" + std::to_string(log.recordPointer) + "\n";
  text += "count=" + std::to_string(log.recordCount) + "\n";
  text += "saved=" + FormatFloat("%.8f", log.savedUtc) + "\n";
  text += "held=";
  for (size_t i = 0; i < log.held.size(); ++i) {
    if (i > 0) text += ',';
    text += HexDigits(log.held[i].address, 6) + ":" + HexDigits(log.held[i].length, 6);
  }
  text += "\nsize=" + std::to_string(imageBytes) + "\n\n";
  return text;
}

bool DecodeCachedLogHead(std::string_view bytes, CachedLog& log, size_t& headBytes,
                         uint64_t& imageBytes, std::string& why) {
  log = CachedLog{};
  headBytes = 0;
  imageBytes = 0;
  if (bytes.substr(0, kMagic.size()) != kMagic) {
    why = "not a kept log image";
    return false;
  }
  const std::string_view head = bytes.substr(0, kKeptImageHeadLimit);
  size_t pos = kMagic.size();
  bool sawSize = false;
  uint64_t size = 0;
  std::string heldText;
  for (;;) {
    const size_t end = head.find('\n', pos);
    if (end == std::string_view::npos) {
      why = "its head has no end";
      return false;
    }
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 1;
    if (line.empty()) break;
    const size_t eq = line.find('=');
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? "" : line.substr(eq + 1);
    bool ok = true;
    if (key == "model") {
      log.model = value;
    } else if (key == "flash") {
      log.flashId = value;
    } else if (key == "format") {
      ok = ParseNumber(value, log.formatCode);
    } else if (key == "pointer") {
      ok = ParseNumber(value, log.recordPointer);
    } else if (key == "count") {
      ok = ParseNumber(value, log.recordCount);
    } else if (key == "saved") {
      ok = ParseDouble(value, log.savedUtc);
    } else if (key == "held") {
      heldText = value;
    } else if (key == "size") {
      ok = ParseNumber(value, size) && size <= kLargestFlashBytes;
      sawSize = ok;
    }
    if (!ok) {
      why = "its " + std::string(key) + " value is not valid";
      return false;
    }
  }
  if (!sawSize) {
    why = "its image size does not match";
    return false;
  }
  for (size_t at = 0; at < heldText.size();) {
    size_t comma = heldText.find(',', at);
    if (comma == std::string::npos) comma = heldText.size();
    const std::string_view item = std::string_view(heldText).substr(at, comma - at);
    const size_t colon = item.find(':');
    FlashRange r;
    if (colon == std::string_view::npos || !ParseNumber(item.substr(0, colon), r.address, 16) ||
        !ParseNumber(item.substr(colon + 1), r.length, 16) || uint64_t{r.End()} > size ||
        r.End() < r.address) {
      why = "its list of held ranges is not valid";
      return false;
    }
    log.held.push_back(r);
    at = comma + 1;
  }
  log.held = JoinRanges(std::move(log.held));
  headBytes = pos;
  imageBytes = size;
  return true;
}

uint64_t CachedLogFileBytes(size_t headBytes, uint64_t imageBytes) {
  return headBytes + imageBytes + kCheckKey.size() + kCheckDigits + 1;
}

bool DecodeCachedLog(std::string_view bytes, CachedLog& log, std::string& why) {
  size_t headBytes = 0;
  uint64_t size = 0;
  if (!DecodeCachedLogHead(bytes, log, headBytes, size, why)) return false;
  if (bytes.size() != CachedLogFileBytes(headBytes, size)) {
    log = CachedLog{};
    why = bytes.size() < CachedLogFileBytes(headBytes, size) ? "the file is cut short"
                                                             : "its image size does not match";
    return false;
  }
  const size_t trailer = kCheckKey.size() + kCheckDigits + 1;
  const std::string_view body = bytes.substr(0, bytes.size() - trailer);
  uint64_t check = 0;
  if (bytes.back() != '\n' || bytes.substr(body.size(), kCheckKey.size()) != kCheckKey ||
      !ParseNumber(bytes.substr(bytes.size() - kCheckDigits - 1, kCheckDigits), check, 16) ||
      check != Fnv1a64(body)) {
    log = CachedLog{};
    why = "its check value does not match its contents";
    return false;
  }
  log.image = body.substr(headBytes);
  return true;
}

void CachePlan::Reset() {
  candidates_.clear();
  chosen_ = 0;
  decided_ = false;
  verdicts_.clear();
  headLengths_.clear();
  overlaps_.clear();
}

void CachePlan::SetCandidates(std::vector<CachedLog> candidates) {
  Reset();
  candidates_ = std::move(candidates);
}

bool CachePlan::NeedsHeadCheck(uint32_t sector) const {
  if (!Active() || SectorVerdict(sector) != Verdict::Unchecked) return false;
  if (decided_) return !ClipRanges(Image().held, sector, kCacheSectorBytes).empty();
  return std::any_of(candidates_.begin(), candidates_.end(), [sector](const CachedLog& c) {
    return !ClipRanges(c.held, sector, kCacheSectorBytes).empty();
  });
}

uint32_t CachePlan::HeadCheckLength(uint32_t sector) const {
  const auto it = headLengths_.find(sector / kCacheSectorBytes);
  return it == headLengths_.end() ? kHeadCheckBytes : it->second;
}

CachePlan::Verdict CachePlan::CheckHead(uint32_t sector, std::string_view bytes, bool complete) {
  const auto length = static_cast<uint32_t>(bytes.size());
  const auto same = [&](const CachedLog& c) {
    std::vector<FlashRange> held;
    for (const FlashRange& check : HeadCheckRanges(length)) {
      const std::vector<FlashRange> part = ClipRanges(c.held, sector + check.address, check.length);
      held.insert(held.end(), part.begin(), part.end());
    }
    if (!complete || held.empty()) return false;
    // The record count of a sector still being written then (0xFFFF) is written when the
    // logger closes the sector: any count now matches.
    std::string kept(c.image.substr(sector, std::min<size_t>(length, c.image.size() - sector)));
    if (kept.size() >= 2 && SectorOpen(kept)) {
      kept[0] = bytes.size() > 0 ? bytes[0] : kept[0];
      kept[1] = bytes.size() > 1 ? bytes[1] : kept[1];
    }
    return std::all_of(held.begin(), held.end(), [&](const FlashRange& r) {
      return bytes.substr(r.address - sector, r.length) ==
             std::string_view(kept).substr(r.address - sector, r.length);
    });
  };
  // The markers before the first record are the same in every log: a match there tells nothing
  // yet. Read on until a record's first bytes or erased memory are in.
  size_t first = kSectorHeaderBytes;
  while (IsLogMarker(bytes, first)) first += kMarkerBytes;
  const bool told = first + kMarkerBytes <= bytes.size() ||
                    (first < bytes.size() && static_cast<uint8_t>(bytes[first]) == 0xFF);
  if (complete && !told && length < kHeadCheckLimit &&
      (decided_ ? same(Image()) : std::any_of(candidates_.begin(), candidates_.end(), same))) {
    headLengths_[sector / kCacheSectorBytes] = std::min(length + kHeadCheckStep, kHeadCheckLimit);
    return Verdict::ReadMore;
  }
  if (!decided_) {
    const auto match = std::find_if(candidates_.begin(), candidates_.end(), same);
    chosen_ = match != candidates_.end() ? static_cast<size_t>(match - candidates_.begin()) : 0;
    decided_ = true;
    overlaps_ = OverlapsOf(Image());
  }
  const Verdict verdict = same(Image()) ? Verdict::Trusted : Verdict::Rejected;
  verdicts_[sector / kCacheSectorBytes] = verdict;
  return verdict;
}

CachePlan::Verdict CachePlan::SectorVerdict(uint32_t sector) const {
  const auto it = verdicts_.find(sector / kCacheSectorBytes);
  return it == verdicts_.end() ? Verdict::Unchecked : it->second;
}

std::vector<FlashRange> CachePlan::OverlapsOf(const CachedLog& log) const {
  std::vector<FlashRange> out;
  for (const FlashRange& r : log.held) {
    const uint32_t end = r.End();
    if (end % kCacheSectorBytes == 0) continue;
    const uint32_t sector = end / kCacheSectorBytes * kCacheSectorBytes;
    const uint32_t from = std::max(
        {sector + kHeadCheckBytes, r.address, end > kOverlapBytes ? end - kOverlapBytes : 0u});
    if (from < end) out.push_back({from, end - from});
  }
  return out;
}

std::vector<FlashRange> CachePlan::Prefill(uint32_t address, uint32_t size) const {
  if (!Active() || !decided_) return {};
  std::vector<FlashRange> out;
  const uint64_t end = uint64_t{address} + size;
  for (uint64_t sector = address / kCacheSectorBytes * uint64_t{kCacheSectorBytes}; sector < end;
       sector += kCacheSectorBytes) {
    const auto s = static_cast<uint32_t>(sector);
    if (SectorVerdict(s) != Verdict::Trusted) continue;
    const uint32_t from = std::max(s, address);
    const auto to = static_cast<uint32_t>(std::min<uint64_t>(sector + kCacheSectorBytes, end));
    const std::vector<FlashRange> held = ClipRanges(Image().held, from, to - from);
    out.insert(out.end(), held.begin(), held.end());
  }
  return SubtractRanges(out, overlaps_);
}

std::vector<FlashRange> CachePlan::Overlaps(uint32_t address, uint32_t size) const {
  if (!Active() || !decided_) return {};
  std::vector<FlashRange> out;
  for (const FlashRange& r : ClipRanges(overlaps_, address, size)) {
    if (SectorVerdict(r.address) == Verdict::Trusted) out.push_back(r);
  }
  return out;
}

bool CachePlan::Matches(const FlashRange& r, std::string_view bytes) const {
  return Active() && uint64_t{r.End()} <= Image().image.size() && bytes == Image().Bytes(r);
}

void CachePlan::AddKeptBeyond(CachedLog& log, const std::vector<FlashRange>& placed) const {
  if (!Active() || !Chosen() || TrustedSectors() == 0) return;
  const CachedLog& old = Image();
  std::vector<FlashRange> keep = SubtractRanges(old.held, placed);
  std::erase_if(
      keep, [this](const FlashRange& r) { return SectorVerdict(r.address) == Verdict::Rejected; });
  for (const FlashRange& r : keep) {
    if (log.image.size() < r.End()) log.image.resize(r.End(), kErased);
    const std::string_view bytes = old.Bytes(r);
    std::copy(bytes.begin(), bytes.end(), log.image.begin() + r.address);
    log.held.push_back(r);
  }
  log.held = JoinRanges(std::move(log.held));
}

int CachePlan::TrustedSectors() const {
  return static_cast<int>(std::count_if(verdicts_.begin(), verdicts_.end(), [](const auto& v) {
    return v.second == Verdict::Trusted;
  }));
}

}  // namespace quarnel
