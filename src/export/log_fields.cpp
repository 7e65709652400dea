/*
 * Looks up rows of the kLogFields table and derives from it the CSV column list and the two record
 * field orders, each built once on first use; a field's encoding comes from the record variant
 * only for the latitude/longitude, height and speed sources.
 */
#include "export/log_fields.h"

#include <algorithm>
#include <cstddef>

namespace quarnel {

namespace {

using E = FieldEncoding;
using S = FieldSource;
using L = LogField;

}  // namespace

// Any field value past 19 falls back to row 20.
const LogFieldRow& FieldRow(LogField f) {
  const auto bit = static_cast<size_t>(f);
  return bit < 20 ? kLogFields[bit] : kLogFields[20];
}

FieldEncoding FieldEncodingIn(const LogFieldRow& row, const RecordVariant& v) {
  switch (row.source) {
    case S::Fixed:
      return row.encoding;
    case S::LatLon:
      return v.latLon;
    case S::Height:
      return v.height;
    case S::Speed:
      return v.speed;
  }
  // Reached only for a source value outside the four cases.
  return E::None;
}

std::span<const LogFieldRow* const> CsvColumns() {
  // Keeps only rows with a CSV title, sorted by csvColumn; the span returned covers just those n
  // entries.
  static const auto columns = [] {
    std::array<const LogFieldRow*, kLogFields.size()> c{};
    size_t n = 0;
    for (const LogFieldRow& row : kLogFields)
      if (row.csvTitle != nullptr) c[n++] = &row;
    std::sort(
        c.begin(), c.begin() + static_cast<std::ptrdiff_t>(n),
        [](const LogFieldRow* a, const LogFieldRow* b) { return a->csvColumn < b->csvColumn; });
    return std::pair{c, n};
  }();
  return {columns.first.data(), columns.second};
}

std::span<const LogField> RecordOrder(const RecordVariant& v) {
  static const auto orders = [] {
    std::array<std::array<LogField, 17>, 2> o{};  // [speed first]
    for (int speedFirst = 0; speedFirst < 2; ++speedFirst) {
      size_t n = 0;
      for (const LogFieldRow& row : kLogFields) {
        // Sid is the one per-satellite field kept; FixOnly is never part of the order.
        if ((row.perSatellite && row.field != L::Sid) || row.field == L::FixOnly) continue;
        o[static_cast<size_t>(speedFirst)][n++] = row.field;
      }
      if (speedFirst != 0) std::swap(o[1][4], o[1][5]);  // HEIGHT, SPEED
    }
    return o;
  }();
  return orders[v.speedFirst ? 1 : 0];
}

}  // namespace quarnel
