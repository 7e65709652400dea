// The MTK record variants: one row per format code of the model catalogue, saying how a logger of
// that code lays out its log records (field widths and encodings, the record end, the Holux texts)
// and how the rest of the program treats it (the CSV's RCR column, the log-setting family, the
// binary-mode download). Every part that depends on the format code reads this table; the bytes
// of a record are computed here and nowhere else. Pure: no loop, no form.
#pragma once

#include <cstdint>

namespace quarnel {

// How a record field is stored (little-endian).
enum class FieldEncoding : uint8_t {
  U16,   // unsigned 16-bit integer
  S16,   // signed 16-bit integer
  U32,   // unsigned 32-bit integer
  F32,   // IEEE single, 4 bytes (speed in km/h)
  F24,   // the upper three bytes of an IEEE single (the lowest mantissa byte is zero)
  F64,   // IEEE double, 8 bytes
  S32,   // signed 32-bit integer, 4 bytes (speed in cm/s)
  S24,   // signed 24-bit integer, 3 bytes (speed in cm/s)
  None,  // no bytes (a logger setting; binary-mode loggers' positions)
};
// Bytes of one field of the encoding (0 for None).
int EncodingBytes(FieldEncoding e);

// How a logger of the format code is configured (the log-setting panel and SET).
enum class LoggerFamily : uint8_t {
  Standard,  // MTK log commands
  M1000C,    // MTK log commands, time and distance by "$PHLX834"
  TwoSet,    // two smart-log profiles by "$PTSI760" (when the logger answers them)
  Binary,    // binary-mode logger: "$PHLX842" and "$PHLX834" only; tracks, not an MTK log
};

// The Holux layout letter of the device properties (HoluxLayoutB, HoluxLayoutC).
enum class HoluxForm : uint8_t { Other, B, C };

struct RecordVariant {
  int formatCode;
  const char* name;
  bool holux;            // Holux layout: f32 positions, tolerant markers, HOLUX texts
  FieldEncoding latLon;  // LATITUDE and LONGITUDE
  FieldEncoding height;  // HEIGHT, metres
  FieldEncoding speed;   // SPEED: F32 km/h, or S32/S24 in cm/s (x 0.036 gives km/h)
  bool speedFirst;       // SPEED comes before HEIGHT
  int textBytes;         // identification and waypoint texts ("HOLUX..."); 0 none
  int recordEnd;         // bytes after the fields: 2 ("*" and checksum) or 1 (checksum)
  bool rcrColumnAlways;  // the CSV has its RCR column whatever the mask
  LoggerFamily family;   // how the logger is configured
  int binaryVariant;     // binary-mode loggers: the variant of their block transfer
  HoluxForm holuxForm;   // B: the M-241 form; C: the GPSport 245 form
  bool baudChange;       // the receiver's baud rate may be changed (ComboBoxBaud2)
  // Sent after the status query when a download ends aborted (logging back on); nullptr none.
  const char* afterAbort;
};

// The row of a format code; codes without a row (and models without a catalogue row) read as the
// standard MTK logger (code 0).
const RecordVariant& VariantOf(int formatCode);
// The row the decoder uses: a Holux code whose model did not switch the Holux decoding on
// (MainState::HoluxDecoding), and a binary-mode code, read as the standard layout.
const RecordVariant& DecodingVariant(int formatCode, bool holuxDecoding);

inline bool IsBinaryMode(int formatCode) {
  return VariantOf(formatCode).family == LoggerFamily::Binary;
}

// Bytes of the field of one mask bit in the variant, by the log field table (log_fields.h); 0
// for the bits without a field and for the per-satellite bits 13 to 16, which RecordBytes adds
// per satellite entry.
int FieldBytes(uint32_t bit, const RecordVariant& v);
// Bytes of the per-satellite fields of one satellite entry: 0 without SID (bit 13), else the
// 4-byte SID word plus 2 for each of ELEVATION, AZIMUTH and SNR (bits 14 to 16).
int SatelliteEntryBytes(uint32_t mask);
// Bytes of one record with one satellite entry (when SID is set): the fields of the mask, the
// record end and the entry. Bit 31 and the unused bits add nothing.
int RecordBytes(uint32_t mask, const RecordVariant& v);

}  // namespace quarnel
