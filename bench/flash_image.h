// Full log images for the benchmarks: the virtual logger's flash filled to the last sector with
// records of a synthetic track.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/log_decoder.h"
#include "export/log_record.h"
#include "lib/flash_log.h"
#include "lib/track.h"

namespace quarnel::bench {

// The logger's default content: UTC, VALID, LAT, LON, HEIGHT, SPEED, RCR.
inline constexpr uint32_t kStandardMask = 0x0002003F;
// Every field, satellite entries and milliseconds included.
inline constexpr uint32_t kAllFieldsMask = 0x000FFFFF;

inline constexpr int64_t kTrackStartMs = 1704067200000LL;  // 2024-01-01 00:00 UTC

// A full log image: `flashBytes` of flash (16 MiB by default) written with records of `mask`,
// one fix a second, until the memory is full.
struct FlashImage {
  std::string bytes;
  uint32_t mask = 0;
  int32_t records = 0;
  int64_t lastUtcMs = 0;
};

inline FlashImage MakeFullImage(uint32_t mask, int flashBytes = 16 << 20, int formatCode = 0) {
  sim::LogConfig cfg;
  cfg.flashBytes = flashBytes;
  cfg.formatCode = formatCode;
  cfg.bitmask = mask;
  cfg.periodTenths = 10;
  sim::FlashLog flash(cfg);
  const sim::SyntheticTrack track(kTrackStartMs, 35.6586, 139.7454, 1);
  int64_t t = kTrackStartMs;
  for (;; t += 1000) {
    if (!flash.Append(track.At(t), 1) || flash.Full()) break;
  }
  FlashImage image;
  image.bytes = flash.Image();
  image.mask = mask;
  image.records = static_cast<int32_t>(flash.RecordCount());
  image.lastUtcMs = t;
  return image;
}

// The image as the download hands it to the decoder: two upper-case hex digits a byte.
inline std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    hex[2 * i] = kDigits[c >> 4];
    hex[2 * i + 1] = kDigits[c & 15];
  }
  return hex;
}

// The computer's clock for the time check: a day after the image's last record.
inline double ReferenceUtc(const FlashImage& image) {
  return 25569.0 + static_cast<double>(image.lastUtcMs) / 86400000.0 + 1.0;
}

// Decodes the flash bytes sector by sector as a download does; returns the records stored.
inline size_t DecodeImage(std::string_view bytes, const FlashImage& image, RecordStore& store) {
  LogDecoder decoder(store);
  DecoderOptions options;
  options.recordCount = image.records;
  options.loggerFormat = image.mask;
  decoder.StartDownload(options, ReferenceUtc(image));
  decoder.DecodeImage(AsLogBytes(bytes));
  decoder.FinishDownload();
  return store.Count();
}

}  // namespace quarnel::bench
