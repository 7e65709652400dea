#include "export/record_variant.h"

#include <array>
#include <cstddef>

namespace quarnel {

namespace {

using E = FieldEncoding;
using F = LoggerFamily;

// Format codes 0 to 10, in order.
constexpr std::array<RecordVariant, 11> kVariants = {{
    // code, name, holux, lat/lon, height, speed, speed first, texts, end, RCR, family, binary
    {0, "standard MTK", false, E::F64, E::F32, E::F32, false, 0, 2, false, F::Standard, 0},
    {1, "Holux, first form", true, E::F32, E::F24, E::F32, false, 16, 1, true, F::Standard, 0},
    {2, "Holux M-1000C", true, E::F32, E::F24, E::S32, true, 16, 1, true, F::M1000C, 0},
    {3, "Holux M-241", true, E::F32, E::F24, E::F32, false, 20, 1, true, F::Standard, 0},
    {4, "Holux GPSport 245", true, E::F32, E::F32, E::S24, true, 20, 1, true, F::Standard, 0},
    {5, "Holux later M-1000C", true, E::F32, E::F24, E::S32, true, 20, 1, true, F::M1000C, 0},
    {6, "two-set logger", false, E::F64, E::F32, E::F32, false, 0, 2, false, F::TwoSet, 0},
    {7, "binary mode 0", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 0},
    {8, "binary mode 1", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 1},
    {9, "binary mode 3", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 3},
    {10, "binary mode 2", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 2},
}};

// Widths of bits 0 to 19 that do not depend on the variant (0 where they do, and for the
// satellite entry bits 13 to 16).
constexpr int kFixedBytes[20] = {4, 2, 0, 0, 0, 0, 4, 2, 4, 2, 2, 2, 2, 0, 0, 0, 0, 2, 2, 8};

}  // namespace

int EncodingBytes(FieldEncoding e) {
  switch (e) {
    case E::F64:
      return 8;
    case E::F32:
    case E::S32:
      return 4;
    case E::F24:
    case E::S24:
      return 3;
    case E::None:
      break;
  }
  return 0;
}

const RecordVariant& VariantOf(int formatCode) {
  if (formatCode < 0 || formatCode >= static_cast<int>(kVariants.size())) return kVariants[0];
  return kVariants[static_cast<size_t>(formatCode)];
}

const RecordVariant& DecodingVariant(int formatCode, bool holuxDecoding) {
  const RecordVariant& v = VariantOf(formatCode);
  if ((v.holux && !holuxDecoding) || v.family == F::Binary) return kVariants[0];
  return v;
}

int FieldBytes(uint32_t bit, const RecordVariant& v) {
  switch (bit) {
    case 0x4:
    case 0x8:
      return EncodingBytes(v.latLon);
    case 0x10:
      return EncodingBytes(v.height);
    case 0x20:
      return EncodingBytes(v.speed);
    default:
      break;
  }
  for (int i = 0; i < 20; ++i)
    if (bit == (1u << i)) return kFixedBytes[i];
  return 0;
}

int SatelliteEntryBytes(uint32_t mask) {
  if ((mask & 0x2000) == 0) return 0;
  int bytes = 4;
  for (uint32_t bit : {0x4000u, 0x8000u, 0x10000u})
    if ((mask & bit) != 0) bytes += 2;
  return bytes;
}

int RecordBytes(uint32_t mask, const RecordVariant& v) {
  int bytes = v.recordEnd;
  for (int i = 0; i < 20; ++i)
    if ((mask & (1u << i)) != 0) bytes += FieldBytes(1u << i, v);
  return bytes + SatelliteEntryBytes(mask);
}

}  // namespace quarnel
