// The fields of an MTK log record: one row per bit of the record-content mask (LogFormatMask),
// saying how wide the field is and how it is encoded in each record variant, which CSV column
// shows it, whether the NMEA writer uses it and which check box of the log-setting panel sets it.
// The decoder, the record sizes and the capacity estimate, the CSV and NMEA writers and the
// log-setting panel read this table; the mask bits are defined here and nowhere else.
// Pure: no loop, no form.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "export/record_variant.h"

namespace quarnel {

// The bit number of each field in the record-content mask.
enum class LogField : uint8_t {
  Utc = 0,
  Valid = 1,
  Latitude = 2,
  Longitude = 3,
  Height = 4,
  Speed = 5,
  Heading = 6,
  Dsta = 7,
  Dage = 8,
  Pdop = 9,
  Hdop = 10,
  Vdop = 11,
  Nsat = 12,
  Sid = 13,
  Elevation = 14,
  Azimuth = 15,
  Snr = 16,
  Rcr = 17,
  Millisecond = 18,
  Distance = 19,
  FixOnly = 31,  // a logger setting ("Fix Only"); no field in the record
};

constexpr uint32_t MaskOf(LogField f) {
  return 1u << static_cast<unsigned>(f);
}

// The mask bits by name, for code that tests one field.
enum : uint32_t {
  kMaskUtc = MaskOf(LogField::Utc),
  kMaskValid = MaskOf(LogField::Valid),
  kMaskLatitude = MaskOf(LogField::Latitude),
  kMaskLongitude = MaskOf(LogField::Longitude),
  kMaskHeight = MaskOf(LogField::Height),
  kMaskSpeed = MaskOf(LogField::Speed),
  kMaskHeading = MaskOf(LogField::Heading),
  kMaskDsta = MaskOf(LogField::Dsta),
  kMaskDage = MaskOf(LogField::Dage),
  kMaskPdop = MaskOf(LogField::Pdop),
  kMaskHdop = MaskOf(LogField::Hdop),
  kMaskVdop = MaskOf(LogField::Vdop),
  kMaskNsat = MaskOf(LogField::Nsat),
  kMaskSid = MaskOf(LogField::Sid),
  kMaskElevation = MaskOf(LogField::Elevation),
  kMaskAzimuth = MaskOf(LogField::Azimuth),
  kMaskSnr = MaskOf(LogField::Snr),
  kMaskRcr = MaskOf(LogField::Rcr),
  kMaskMillisecond = MaskOf(LogField::Millisecond),
  kMaskDistance = MaskOf(LogField::Distance),
  kMaskFixOnly = MaskOf(LogField::FixOnly),
};

// Where a field's encoding comes from.
enum class FieldSource : uint8_t {
  Fixed,   // the row's own encoding, the same in every variant
  LatLon,  // the record variant's latitude/longitude encoding
  Height,  // the record variant's height encoding
  Speed,   // the record variant's speed encoding
};

struct LogFieldRow {
  LogField field;
  const char* name;        // as the log format names it ("UTC", "VALID", ...)
  FieldSource source;      // Fixed: `encoding`; else the record variant's column
  FieldEncoding encoding;  // the encoding of a Fixed field (None: no bytes)
  bool perSatellite;       // one per satellite entry (the SID word and bits 14 to 16)
  // The CSV column of the field: its title (nullptr: no column of its own; the field shows in
  // another one), the title when the option that splits the cell in two is on (hemisphere
  // letters, used and in-view satellites, date and time), and the column's place in the line.
  const char* csvTitle;
  const char* csvSplitTitle;
  int csvColumn;
  bool csvBinaryMode;  // binary-mode loggers write the column (else their Aux columns stand there)
  bool nmea;           // the NMEA writer reads the field
  const char* checkBox;  // the check box of the log-setting panel that sets the bit
};

// The fields in bit order: bits 0 to 19, then "Fix Only" (bit 31).
// clang-format off
inline constexpr std::array<LogFieldRow, 21> kLogFields = {{
    // field, name, source, encoding, per satellite,
    //   CSV title, split title, column, binary mode, NMEA, check box
    {LogField::Utc, "UTC", FieldSource::Fixed, FieldEncoding::U32, false,
     "TIME", "DATE,TIME", 1, true, true, "CheckBoxDateTime"},
    {LogField::Valid, "VALID", FieldSource::Fixed, FieldEncoding::U16, false,
     "VALID", nullptr, 2, true, true, "CheckBoxValid"},
    {LogField::Latitude, "LATITUDE", FieldSource::LatLon, FieldEncoding::None, false,
     "LATITUDE", "LATITUDE,N/S", 3, true, true, "CheckBoxLatitude"},
    {LogField::Longitude, "LONGITUDE", FieldSource::LatLon, FieldEncoding::None, false,
     "LONGITUDE", "LONGITUDE,E/W", 4, true, true, "CheckBoxLongitude"},
    {LogField::Height, "HEIGHT", FieldSource::Height, FieldEncoding::None, false,
     "HEIGHT", nullptr, 5, true, true, "CheckBoxHeight"},
    {LogField::Speed, "SPEED", FieldSource::Speed, FieldEncoding::None, false,
     "SPEED", nullptr, 6, true, true, "CheckBoxSpeed"},
    {LogField::Heading, "HEADING", FieldSource::Fixed, FieldEncoding::F32, false,
     "HEADING", nullptr, 8, false, true, "CheckBoxHeading"},
    {LogField::Dsta, "DSTA", FieldSource::Fixed, FieldEncoding::U16, false,
     "DSTA", nullptr, 9, true, true, "CheckBoxDSTA"},
    {LogField::Dage, "DAGE", FieldSource::Fixed, FieldEncoding::F32, false,
     "DAGE", nullptr, 10, true, true, "CheckBoxDAGE"},
    {LogField::Pdop, "PDOP", FieldSource::Fixed, FieldEncoding::U16, false,
     "PDOP", nullptr, 11, true, true, "CheckBoxPDOP"},
    {LogField::Hdop, "HDOP", FieldSource::Fixed, FieldEncoding::U16, false,
     "HDOP", nullptr, 12, true, true, "CheckBoxHDOP"},
    {LogField::Vdop, "VDOP", FieldSource::Fixed, FieldEncoding::U16, false,
     "VDOP", nullptr, 13, true, true, "CheckBoxVDOP"},
    {LogField::Nsat, "NSAT", FieldSource::Fixed, FieldEncoding::U16, false,
     "NSAT (USED/VIEW)", "USED SAT,VIEW SAT", 14, true, true, "CheckBoxNSAT"},
    {LogField::Sid, "SID", FieldSource::Fixed, FieldEncoding::U32, true,
     "SAT INFO (SID-ELE-AZI-SNR)", nullptr, 15, true, true, "CheckBoxSID"},
    {LogField::Elevation, "ELEVATION", FieldSource::Fixed, FieldEncoding::S16, true,
     nullptr, nullptr, -1, true, true, "CheckBoxElevation"},
    {LogField::Azimuth, "AZIMUTH", FieldSource::Fixed, FieldEncoding::U16, true,
     nullptr, nullptr, -1, true, true, "CheckBoxAzimuth"},
    {LogField::Snr, "SNR", FieldSource::Fixed, FieldEncoding::U16, true,
     nullptr, nullptr, -1, true, true, "CheckBoxSNR"},
    {LogField::Rcr, "RCR", FieldSource::Fixed, FieldEncoding::U16, false,
     "RCR", nullptr, 0, true, true, "CheckBoxRCR"},
    {LogField::Millisecond, "MILLISECOND", FieldSource::Fixed, FieldEncoding::U16, false,
     nullptr, nullptr, -1, true, true, "CheckBoxMilliSecond"},
    {LogField::Distance, "DISTANCE", FieldSource::Fixed, FieldEncoding::F64, false,
     "DISTANCE", nullptr, 7, false, false, "CheckBoxDistance"},
    {LogField::FixOnly, "FIX ONLY", FieldSource::Fixed, FieldEncoding::None, false,
     nullptr, nullptr, -1, true, false, "CheckBoxFixOnly"},
}};
// clang-format on

// The row of a field.
const LogFieldRow& FieldRow(LogField f);
// The encoding of a field in a record variant.
FieldEncoding FieldEncodingIn(const LogFieldRow& row, const RecordVariant& v);

// The mask of every field whose row says `pred`.
template <typename Pred>
constexpr uint32_t FieldsWhere(Pred pred) {
  uint32_t m = 0;
  for (const LogFieldRow& row : kLogFields)
    if (pred(row)) m |= MaskOf(row.field);
  return m;
}

// The rows that have a CSV column, in the order of the columns.
std::span<const LogFieldRow* const> CsvColumns();

// Fields in the order a record of the variant holds them: bit order, with SPEED before HEIGHT
// in the speed-first variants. The per-satellite fields (bits 14 to 16) and "Fix Only" are not
// listed: they follow SID inside each satellite entry, or hold no bytes.
std::span<const LogField> RecordOrder(const RecordVariant& v);

}  // namespace quarnel
