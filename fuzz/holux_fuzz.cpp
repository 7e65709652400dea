// Fuzz target for the binary-mode pieces: any text as a record layout description, then the
// bytes after it as track information entries and point records decoded with that layout, and
// as a block for the four checksum variants. The auxiliary column formats go through the number
// formatting the CSV writer uses.
//
// Input: the layout text up to the first NUL byte, then the block bytes.
// Aborts when the reader or the decoders break one of their promises.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export/csv_writer.h"
#include "holux/binary_block.h"
#include "holux/record_layout.h"
#include "holux/track_list.h"
#include "platform/locale.h"

namespace {

using namespace quarnel;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "holux_fuzz: %s\n", what);
    std::abort();
  }
}

bool InRange(int32_t v, int32_t low, int32_t high) {
  return v >= low && v <= high;
}

void CheckLayout(std::string_view text, const RecordLayout& l) {
  size_t bars = 0;
  for (const char c : text) bars += c == '|' ? 1 : 0;
  Check(l.complete == (bars >= 8), "completeness and the count of bars");
  Check(InRange(l.entrySize, 32, 128) && InRange(l.entriesPerBlock, 32, 128) &&
            InRange(l.recordSize, 32, 128) && InRange(l.recordsPerBlock, 32, 128) &&
            l.capacity >= 10000,
        "size outside its range");
  Check((l.contentMask & ~0x00F2003D) == 0, "mask bit of no field");
  Check(((l.contentMask & 1) != 0) == (l.record[kFieldTime].position != 0), "time mask bit");
  for (const CsvAuxColumn& aux : l.aux) {
    Check(!aux.name.empty(), "empty auxiliary column name");
    const std::string& f = aux.format;
    const bool hex = f.size() == 2 && f[0] >= '1' && f[0] <= '4' && (f[1] == 'x' || f[1] == 'X');
    const bool number = f.size() >= 5 && f[0] == '%' && f.back() == 'F';
    Check(hex || number, "auxiliary column format");
  }
  for (const BinaryField& f : l.record) Check(InRange(f.type, 0, 11), "record field type");
  for (const BinaryField& f : l.entry) Check(InRange(f.type, 0, 11), "entry field type");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  const std::string_view block =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  const RecordLayout layout = ReadLayout(text);
  CheckLayout(text, layout);
  Check(!InsufficientLayoutMessage(text, true).empty(), "message");

  const double reference = 45413.0;  // 2024-05-01
  bool moved = false;
  TrackList tracks;
  const size_t entrySize = static_cast<size_t>(layout.entrySize);
  for (size_t at = 0; at < block.size(); at += entrySize) {
    const TrackEntry t =
        DecodeTrackEntry(block.substr(at, entrySize), layout, reference, (size & 1) != 0, moved);
    Check(std::isfinite(t.start), "track start not finite");
    Check(t.start < 25569 || t.start + 7168 >= reference || (size & 1) == 0,
          "track start left more than 1024 weeks behind");
    TrackStartText(t.start, (size & 2) != 0, 9.0 / 24);
    TrackDurationText(t.duration);
    tracks.push_back(t);
  }
  TrackCountText(tracks, layout.capacity, (size & 4) != 0);

  const size_t recordSize = static_cast<size_t>(layout.recordSize);
  for (size_t at = 0; at < block.size(); at += recordSize) {
    const LogRecord r =
        DecodePointRecord(block.substr(at, recordSize), layout, static_cast<int32_t>(0x8002003F), 1,
                          reference, true, moved);
    Check(r.Kind == kKindFix && r.Valid == 0 && r.TrackNumber == 1, "binary-mode record form");
    Check(r.Rcr == 0 || r.Rcr == 8, "record reason");
    if (PointStorable(r)) Check(std::fabs(r.Latitude) <= 90, "stored latitude");
    for (int i = 0; i < 4; ++i) {
      if (std::isnan(r.Aux[i])) continue;
      const std::string& format = layout.aux[static_cast<size_t>(i)].format;
      if (format[0] == '%') {
        FormatFloat(format, r.Aux[i]);
      } else {
        CsvShowAsBytes(r.Aux[i], format);
      }
    }
  }

  for (int variant = 0; variant < 4; ++variant) BlockCrc(block, variant);
  Check(BlockCrc({}, static_cast<int32_t>(size % 4)) == 0xFFFFFFFFu, "checksum of no bytes");
  return 0;
}
