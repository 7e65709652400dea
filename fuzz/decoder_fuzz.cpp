// Fuzz target for the log decoder: any bytes as a downloaded sector (512-byte header and log
// image), any record-content mask, every record layout and decoder option; the decoded store then
// goes through the CSV and NMEA writers.
//
// Input: eight set-up bytes, then the sector bytes.
//   byte 0:    format code 0..6 (byte % 7)
//   byte 1:    bit 0 Holux decoding, bit 1 time check, bit 2 week-rollover fix, bit 3 rescue
//              mode, bit 4 a hole over the middle third (bytes not read),
//              bit 5 the sector comes in two pieces (a second header read in between, as at a
//              sector start), bit 6 a run of zeros in the middle (damaged flash),
//              bit 7 no sector header (the image alone)
//   bytes 2-5: record-content mask, little-endian
//   bytes 6-7: the logger's record count, little-endian
// Aborts when the decoder breaks one of its promises about the store.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "export/csv_writer.h"
#include "export/export_options.h"
#include "export/log_decoder.h"
#include "export/nmea_writer.h"

namespace {

using namespace quarnel;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "decoder_fuzz: %s\n", what);
    std::abort();
  }
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

void CheckStore(const RecordStore& store, const LogDecoder& dec) {
  const auto& records = store.Records();
  Check(store.NewestIndex() <= records.size(), "newest-record mark past the end");
  Check(dec.DecodedRecords() >= 0, "negative record count");
  size_t pendingSats = 0;
  for (const LogRecord& r : records) {
    Check(r.Kind <= kKindSatellite, "unknown record kind");
    Check(r.SatCount <= 32, "more than 32 satellite entries");
    if (r.Kind == kKindFix || r.Kind == kKindFixWithSats) {
      Check(pendingSats == 0, "fix record before the satellite entries of the last one ended");
      Check((r.Kind == kKindFixWithSats) == (r.SatCount > 0), "fix kind and satellite count");
      pendingSats = r.SatCount;
    } else {
      Check(pendingSats > 0, "satellite entry without its fix record");
      --pendingSats;
      Check((r.Kind == kKindLastSatellite) == (pendingSats == 0), "last satellite entry kind");
    }
    Check(!std::isinf(r.Time), "infinite time");
  }
  Check(pendingSats == 0, "satellite entries cut short");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint8_t flags = data[1];
  DecoderOptions o;
  o.formatCode = data[0] % 7;
  o.holuxDecoding = (flags & 1) != 0;
  o.timeVerification = (flags & 2) != 0;
  o.eowFix = (flags & 4) != 0;
  o.rescueMode = (flags & 8) != 0;
  const uint32_t mask = static_cast<uint32_t>(data[2]) | static_cast<uint32_t>(data[3]) << 8 |
                        static_cast<uint32_t>(data[4]) << 16 | static_cast<uint32_t>(data[5]) << 24;
  o.recordCount = static_cast<int32_t>(data[6] | data[7] << 8);
  const std::string_view payload(reinterpret_cast<const char*>(data + 8), size - 8);

  std::string bytes(payload);
  if (flags & 64) bytes.insert(bytes.size() / 2, std::string(48, '\0'));
  // A hole over the middle third (bytes the download could not read).
  std::vector<ByteRange> holes;
  if (flags & 16) holes.push_back({bytes.size() / 3, bytes.size() / 3});
  o.loggerFormat = mask;

  Check(LogDecoder::RecordLength(mask, o.formatCode, o.holuxDecoding) > 0, "record length");

  RecordStore store;
  LogDecoder dec(store);
  dec.StartDownload(o, 45292.0);  // 2024-01-01
  const LogBytes all = AsLogBytes(bytes);
  size_t header = 0;
  if (!(flags & 128)) {
    dec.ReadSectorHeader(all, holes, 0);
    header = std::min<size_t>(512, all.size());
  }
  const LogBytes image = all.subspan(header);
  const std::vector<ByteRange> imageHoles = HolesWithin(holes, header, image.size());
  if (flags & 32) {
    const size_t cut = image.size() / 3;
    dec.DecodeSector(image.subspan(0, cut), HolesWithin(imageHoles, 0, cut));
    const LogBytes rest = image.subspan(cut);
    const std::vector<ByteRange> restHoles = HolesWithin(imageHoles, cut, rest.size());
    dec.ReadSectorHeader(rest, restHoles, 0x10000);
    const size_t h = std::min<size_t>(512, rest.size());
    dec.DecodeSector(rest.subspan(h), HolesWithin(restHoles, h, rest.size() - h));
  } else {
    dec.DecodeSector(image, imageHoles);
  }
  dec.FinishDownload();
  CheckStore(store, dec);
  for (const ByteRange& r : dec.Damage()) Check(r.bytes > 0, "empty damage range");

  // Field readers on the hex form stop at its end.
  const std::string text = ToHex(payload);
  for (size_t start : {size_t{0}, text.size() / 2, text.size()}) {
    size_t p = start;
    (void)LogDecoder::ReadF64(text, p);
    Check(p <= text.size() && p >= start, "field reader position");
    p = start;
    (void)LogDecoder::ReadF24(text, p);
    Check(p <= text.size() && p >= start, "field reader position");
  }

  // The writers take whatever the decoder stored.
  if (store.Count() <= 4096) {
    ExportOptions eo;
    eo.NSEW = (flags & 1) != 0;
    eo.Units = (flags & 2) != 0;
    eo.SepUsedView = (flags & 4) != 0;
    eo.DateInTime = (flags & 8) == 0;
    CsvModel model;
    model.formatCode = o.formatCode;
    const std::string csv = WriteCsv(store, eo, model, static_cast<int32_t>(mask));
    Check(!csv.empty(), "empty CSV");
    NmeaOptions no;
    no.fixedGeoidText = (flags & 16) ? "36.7" : "";
    int outOfRange = 0;
    (void)WriteNmea(store, no, static_cast<int32_t>(mask), {}, outOfRange);
    Check(outOfRange == 0, "out-of-range count without a grid");
  }
  return 0;
}
