/*
 * Holds one fixed row per format code 0 to 10 and answers look-ups and record sizes from it.
 * VariantOf and DecodingVariant map a code to its row, falling back to row 0. The size functions
 * walk the log field table. Each field's width comes from the variant's encoding for that field
 * (FieldEncodingIn), or, for per-satellite fields, from the field's own encoding.
 */
#include "export/record_variant.h"

#include <array>
#include <cstddef>

#include "export/log_fields.h"

namespace quarnel {

namespace {

using E = FieldEncoding;
using F = LoggerFamily;
using H = HoluxForm;

// Format codes 0 to 10, in order.
constexpr std::array<RecordVariant, 11> kVariants = {{
    // code, name, holux, lat/lon, height, speed, speed first, texts, end, RCR, family, binary,
    //   Holux form, baud change, after an aborted download
    {0, "standard MTK", false, E::F64, E::F32, E::F32, false, 0, 2, false, F::Standard, 0, H::Other,
     true, nullptr},
    {1, "Holux, first form", true, E::F32, E::F24, E::F32, false, 16, 1, true, F::Standard, 0,
     H::Other, false, "$HOLUX241,2"},
    {2, "Holux M-1000C", true, E::F32, E::F24, E::S32, true, 16, 1, true, F::M1000C, 0, H::Other,
     true, nullptr},
    {3, "Holux M-241", true, E::F32, E::F24, E::F32, false, 20, 1, true, F::Standard, 0, H::B,
     false, nullptr},
    {4, "Holux GPSport 245", true, E::F32, E::F32, E::S24, true, 20, 1, true, F::Standard, 0, H::C,
     true, nullptr},
    {5, "Holux later M-1000C", true, E::F32, E::F24, E::S32, true, 20, 1, true, F::M1000C, 0,
     H::Other, true, nullptr},
    {6, "two-set logger", false, E::F64, E::F32, E::F32, false, 0, 2, false, F::TwoSet, 0, H::Other,
     true, nullptr},
    {7, "binary mode 0", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 0,
     H::Other, true, nullptr},
    {8, "binary mode 1", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 1,
     H::Other, true, nullptr},
    {9, "binary mode 3", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 3,
     H::Other, true, nullptr},
    {10, "binary mode 2", false, E::None, E::None, E::None, false, 0, 0, false, F::Binary, 2,
     H::Other, true, nullptr},
}};

}  // namespace

// None gives 0 bytes; the 24-bit encodings give 3.
int EncodingBytes(FieldEncoding e) {
  switch (e) {
    case E::F64:
      return 8;
    case E::F32:
    case E::S32:
    case E::U32:
      return 4;
    case E::U16:
    case E::S16:
      return 2;
    case E::F24:
    case E::S24:
      return 3;
    case E::None:
      break;
  }
  return 0;
}

const RecordVariant& VariantOf(int formatCode) {
  // Codes outside 0 to 10, such as -1 or 11, read as row 0.
  if (formatCode < 0 || formatCode >= static_cast<int>(kVariants.size())) return kVariants[0];
  return kVariants[static_cast<size_t>(formatCode)];
}

const RecordVariant& DecodingVariant(int formatCode, bool holuxDecoding) {
  const RecordVariant& v = VariantOf(formatCode);
  // For example, code 3 with Holux decoding off decodes as code 0. Every binary code from 7 to 10
  // does too, whatever the flag.
  if ((v.holux && !holuxDecoding) || v.family == F::Binary) return kVariants[0];
  return v;
}

int FieldBytes(uint32_t bit, const RecordVariant& v) {
  for (const LogFieldRow& row : kLogFields) {
    // The single bit must match exactly, so a value holding more than one bit finds no field and
    // gives 0.
    if (MaskOf(row.field) == bit)
      return row.perSatellite ? 0 : EncodingBytes(FieldEncodingIn(row, v));
  }
  return 0;
}

int SatelliteEntryBytes(uint32_t mask) {
  // Per-satellite widths come from the field's own encoding, never from the variant.
  if ((mask & kMaskSid) == 0) return 0;
  int bytes = 0;
  for (const LogFieldRow& row : kLogFields) {
    if (row.perSatellite && (mask & MaskOf(row.field)) != 0) bytes += EncodingBytes(row.encoding);
  }
  return bytes;
}

int RecordBytes(uint32_t mask, const RecordVariant& v) {
  // For mask 0 only the record end remains: 2 bytes for code 0, 1 for the Holux codes and 0 for
  // the binary codes.
  int bytes = v.recordEnd;
  for (const LogFieldRow& row : kLogFields) {
    if (!row.perSatellite && (mask & MaskOf(row.field)) != 0)
      bytes += EncodingBytes(FieldEncodingIn(row, v));
  }
  return bytes + SatelliteEntryBytes(mask);
}

}  // namespace quarnel
