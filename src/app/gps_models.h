// The GPS model catalogue: the GpsModel rows of the [GPS_Data] settings section (ModelKey=row),
// the built-in default rows, row parsing, the device properties that follow from a row's format
// code, the flash-ID lookup and the old M-241 Plus firmware test. Pure: no port, no form, no
// file access; the settings store hands the section in and takes the merged rows back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/row_fields.h"

namespace quarnel {

// ModelKey and row text, as in the settings section.
using CatalogueRow = std::pair<std::string, std::string>;

// The 29 built-in rows, in the order of the built-in table (not sorted).
const std::vector<CatalogueRow>& DefaultGpsModelRows();

constexpr int32_t kDefaultLogFormatMask = static_cast<int32_t>(0x8002003F);
constexpr int32_t kDefaultEpoSegments = 28;
constexpr int32_t kDefaultFastBaud = 921600;

// One catalogue row read into its fields.
struct GpsModel {
  std::string name;                               // field 1; empty: "Unknown GPS" is shown
  int32_t logFormatMask = kDefaultLogFormatMask;  // field 2, hex; empty or 0 gives 8002003F
  int32_t formatCode = 0;                         // field 3, see FormatProperties
  int32_t fixOnly = 0;                            // field 4: 0 never, 1 always, 2 with bit 31
  bool stopBeforeDownload = false;                // field 5 not 0
  int32_t epoSegments = kDefaultEpoSegments;      // field 6; empty or 0 gives 28
  std::string pollCommand;                        // field 7; empty: none sent
  bool mslAltitude = false;                       // field 8 begins with "1"
  // Field 9: the highest rate the model takes for a fast download (PMTK251); empty gives
  // 921600, "0" marks a model that must never be switched. Format codes that cannot change their
  // rate (1, 3) and binary-mode loggers are never switched, whatever the field says.
  int32_t fastBaud = kDefaultFastBaud;
  // Binary-mode rows (format codes 7 to 10) only: the record layout description from the
  // first "|" on, "|" included; empty for other rows. Fields 1 to 8 then come from the text
  // before the first "|".
  std::string layout;
};

// Reads a row; an empty text reads as a row of empty fields. Non-numeric fields read as 0.
GpsModel ParseGpsModel(std::string_view row);

// What a format code makes of the device. Codes outside 0 to 10 act as 0 (standard MTK logger).
struct FormatProperties {
  bool holuxLayout = false;       // 1 to 5
  bool holuxM1000 = false;        // 2, 5
  bool holuxLayoutB = false;      // 3
  bool holuxLayoutC = false;      // 4
  bool holuxExtended = false;     // 3, 4, 5
  bool twoSettingSets = false;    // 6
  bool binaryMode = false;        // 7 to 10
  int32_t binaryVariant = 0;      // 7 -> 0, 8 -> 1, 9 -> 3, 10 -> 2; 0 otherwise
  bool baudChangeAllowed = true;  // false for 1 and 3 (ComboBoxBaud2 disabled)
  bool fastDownload = true;       // false for 1, 3 and 7 to 10: never switched for a download
};
FormatProperties PropertiesOfFormat(int32_t formatCode);

// Track entries per block from a layout description (item 2 of its sizes group, the ninth
// group after the first "|"): 32 to 128, else 32.
int32_t LayoutEntriesPerBlock(std::string_view layout);

// True when the GPS type label names an M-241 Plus with firmware Ver1.03 or older. The label
// and "M-241 Plus Ver1.03" are compared in lower case: they must agree up to where " ver"
// begins in the label (nothing to agree on when it has none) and the label must not compare
// greater.
bool IsOldM241Plus(std::string_view gpsTypeLabel);

// The five flash-identifier lists of the [FlashID] settings, for 1, 2, 4, 8 and 16 MB in that
// order; each a comma-separated list of upper-case identifiers.
using FlashIdLists = std::array<std::string, 5>;

struct FlashSizeResult {
  int32_t bytes = 0;  // 1048576 to 16777216
  std::string text;   // "1MB" ... "16MB", or "Unknown Flash ID" (then 16 MB)
};
// Looks up a flash identifier (trimmed and upper-cased first) in the lists from the smallest
// size up. Empty identifier: no result.
std::optional<FlashSizeResult> FlashSize(std::string_view flashId, const FlashIdLists& lists);

// Catalogue order: ModelKey without regard to letter case (ASCII), ties in plain order.
bool ModelKeyLess(std::string_view a, std::string_view b);

class GpsModelCatalogue {
 public:
  // Starts with the default rows, sorted.
  GpsModelCatalogue();

  // Takes the key/value pairs of the [GPS_Data] section as read (keys are trimmed; an empty
  // key is dropped; of keys equal without regard to case the first wins), then MergeDefaults.
  void LoadCatalogue(const std::vector<CatalogueRow>& sectionKeyValues);
  // Adds every default row whose key has no non-empty row (an empty row of that key takes the
  // default text), then sorts.
  void MergeDefaults();
  // The rows in catalogue order, for saving into [GPS_Data].
  const std::vector<CatalogueRow>& CatalogueRows() const { return rows_; }
  // Empties the catalogue (the window is closing).
  void Clear() { rows_.clear(); }

  // The row text of a key (letter case ignored), or nullptr.
  const std::string* FindRow(std::string_view key) const;
  // True when a non-empty row of the key exists.
  bool HasRow(std::string_view key) const;

  // The key for a product name and a firmware version (text in hundredths, such as "104"):
  // the row name/version when present, else the greatest key name/... below name/version in
  // plain character order, else name when it has a row, else empty.
  std::string FindModelKey(std::string_view name, std::string_view version) const;

 private:
  std::vector<CatalogueRow> rows_;
};

}  // namespace quarnel
