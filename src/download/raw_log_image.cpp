#include "download/raw_log_image.h"

#include <algorithm>

#include "download/log_cache.h"

namespace quarnel {

namespace {

constexpr char kErased = static_cast<char>(0xFF);
constexpr size_t kSectorBytes = 0x10000;
constexpr size_t kHeaderBytes = kSectorHeaderBytes;
constexpr size_t kMarkerBytes = 16;
constexpr uint8_t kMarkerFormat = 2;
constexpr uint32_t kNeverWritten = 0xFFFFFFFF;
constexpr uint16_t kNewLogStatus = 0x0104;

uint32_t Le32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}

void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A setting marker: 7 x 0xAA, type, 32-bit value, 4 x 0xBB.
std::string Marker(uint8_t type, uint32_t value) {
  std::string m(7, static_cast<char>(0xAA));
  m += static_cast<char>(type);
  m.resize(12);
  PutLe32(m, 8, value);
  m.append(4, static_cast<char>(0xBB));
  return m;
}

bool IsFormatMarker(std::string_view b, size_t at) {
  return IsLogMarker(b, at) && static_cast<uint8_t>(b[at + 7]) == kMarkerFormat;
}

// True when [from, to) touches one of the holes.
bool InHole(const std::vector<FlashRange>& holes, size_t from, size_t to) {
  return std::any_of(holes.begin(), holes.end(),
                     [&](const FlashRange& h) { return h.address < to && h.End() > from; });
}

// The header a sector is known to have: count erased, the format in force, the status word a
// logger writes in the first header of a new log (logging off, stop when full), the rest as the
// logger leaves it ("*" at 0x1FA, 0xBB at 0x1FC to 0x1FF, 0xFF elsewhere). Readers that find no
// such status word in the first sector's header take the format from the next sector's header,
// which may be another.
std::string HeaderInForce(uint32_t format) {
  std::string h(kHeaderBytes, kErased);
  PutLe32(h, 2, format);
  h[6] = static_cast<char>(kNewLogStatus & 0xFF);
  h[7] = static_cast<char>(kNewLogStatus >> 8);
  h[0x1FA] = '*';
  for (size_t i = 0x1FC; i < kHeaderBytes; ++i) h[i] = static_cast<char>(0xBB);
  return h;
}

// The first format-change marker in [from, to) that lies outside the holes; npos when none.
size_t FormatMarkerIn(std::string_view image, const std::vector<FlashRange>& holes, size_t from,
                      size_t to) {
  for (size_t p = from; p + kMarkerBytes <= std::min(to, image.size()); ++p)
    if (IsFormatMarker(image, p) && !InHole(holes, p, p + kMarkerBytes)) return p;
  return std::string_view::npos;
}

}  // namespace

std::string PeerSafeImage(std::string_view image, const std::vector<FlashRange>& holes,
                          uint32_t loggerFormat, const std::vector<FlashRange>& cutRecords) {
  std::string out(image);
  for (const FlashRange& h : holes) {
    const size_t from = std::min<size_t>(h.address, out.size());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(from),
              out.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(h.End(), out.size())),
              kErased);
  }
  // The format each sector starts in: its header's when that was read, else the format in force
  // at the end of the sector before. For the first sector: the next sector's header when no
  // format-change marker lies between (the logger's current format may have come later), the
  // logger's current format when there is no such header. When the first sector itself holds a
  // format-change marker, the format before it is not known: its records up to the marker are
  // erased, and the sector starts in the marker's format.
  const size_t sectors = (image.size() + kSectorBytes - 1) / kSectorBytes;
  std::vector<uint32_t> startFormat(sectors + 1, 0);
  std::vector<bool> headerKnown(sectors, false);
  for (size_t s = 0; s < sectors; ++s)
    headerKnown[s] = s * kSectorBytes + 6 <= image.size() &&
                     !InHole(holes, s * kSectorBytes, s * kSectorBytes + 6);
  uint32_t inForce = loggerFormat;
  if (sectors > 0 && !headerKnown[0]) {
    const size_t marker = FormatMarkerIn(image, holes, kHeaderBytes, kSectorBytes);
    if (marker != std::string_view::npos) {
      inForce = Le32(image, marker + 8);
      std::fill(out.begin() + kHeaderBytes, out.begin() + static_cast<std::ptrdiff_t>(marker),
                kErased);
    } else if (sectors > 1 && headerKnown[1] && Le32(image, kSectorBytes + 2) != kNeverWritten) {
      inForce = Le32(image, kSectorBytes + 2);
    }
  }
  for (size_t s = 0; s < sectors; ++s) {
    const size_t base = s * kSectorBytes, end = std::min(image.size(), base + kSectorBytes);
    if (headerKnown[s] && Le32(image, base + 2) != kNeverWritten) inForce = Le32(image, base + 2);
    startFormat[s] = inForce;
    for (size_t p = base + kHeaderBytes; p + kMarkerBytes <= end; ++p) {
      if (IsFormatMarker(image, p) && !InHole(holes, p, p + kMarkerBytes)) {
        inForce = Le32(image, p + 8);
        p += kMarkerBytes - 1;
      }
    }
  }
  startFormat[sectors] = loggerFormat;  // after the last sector: the format the logger has now
  for (size_t s = 0; s < sectors; ++s) {
    const size_t base = s * kSectorBytes, end = std::min(image.size(), base + kSectorBytes);
    if (!headerKnown[s] && InHole(holes, base, base + kHeaderBytes)) {
      const std::string header = HeaderInForce(startFormat[s]);
      for (size_t i = 0; i < kHeaderBytes && base + i < end; ++i)
        if (InHole(holes, base + i, base + i + 1)) out[base + i] = header[i];
    }
    // Holes in the sector's records: the format before each, and the one the sector ends in
    // (the next sector's start). Readers skip the rest of a sector at erased flash, so a
    // format-change marker later in the sector does not reach them: the change goes where they
    // meet the hole. A reader steps from record to record, so a hole that cut a record is met at
    // that record's start: the record's bytes before the hole are erased (or carry the marker)
    // as the hole is, and the record is gone for every reader, as it is in the decoded log.
    for (const FlashRange& h : holes) {
      const size_t holeFrom = std::max<size_t>(h.address, base + kHeaderBytes);
      const size_t to = std::min<size_t>(h.End(), end);
      if (holeFrom >= to) continue;
      size_t from = holeFrom;
      for (const FlashRange& c : cutRecords)
        if (c.End() == holeFrom && c.address >= base + kHeaderBytes && c.address < from)
          from = c.address;
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(from),
                out.begin() + static_cast<std::ptrdiff_t>(holeFrom), kErased);
      if (to - from < kMarkerBytes) continue;
      uint32_t before = startFormat[s];
      for (size_t p = base + kHeaderBytes; p + kMarkerBytes <= from && p + kMarkerBytes <= end;
           ++p) {
        if (!IsFormatMarker(image, p) || InHole(holes, p, p + kMarkerBytes)) continue;
        before = Le32(image, p + 8);
        p += kMarkerBytes - 1;
      }
      // The format the sector ends in: the next sector's, or the logger's own when this is the
      // last sector written.
      const size_t next = base + kSectorBytes;
      const bool last = s + 1 >= sectors || (headerKnown[s + 1] && next + 6 <= image.size() &&
                                             Le32(image, next + 2) == kNeverWritten);
      const bool nextKnown = last || headerKnown[s + 1];
      const uint32_t after = last ? loggerFormat : startFormat[s + 1];
      if (nextKnown && after != before && after != kNeverWritten)
        out.replace(from, kMarkerBytes, Marker(kMarkerFormat, after));
    }
  }
  return out;
}

void RawLogImage::Clear() {
  savedStale_ = true;
  bytes_.clear();
  bytes_.shrink_to_fit();
  holes_.clear();
  cutRecords_.clear();
  placed_.clear();
  saved_.clear();
}

void RawLogImage::ForgetHoles(const FlashRange& within) {
  savedStale_ = true;
  std::erase_if(holes_, [&](const FlashRange& h) {
    return h.address >= within.address && h.End() <= within.End();
  });
}

std::vector<FlashRange> RawLogImage::Placed() const {
  return JoinRanges(placed_);
}

void RawLogImage::Place(int64_t address, std::string_view bytes) {
  if (address < 0) return;
  savedStale_ = true;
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
