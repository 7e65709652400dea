/*
 * Holds the GPS model catalogue: ModelKey/row pairs from the settings merged with the built-in
 * rows and kept in case-insensitive key order. ParseGpsModel reads one row's comma fields.
 * PropertiesOfFormat turns the row's format code into device properties, and LayoutEntriesPerBlock
 * reads the block size from a binary-mode row's layout text. FlashSize matches a flash identifier
 * against five size lists. FindModelKey picks the row for a product and firmware version, relying
 * on the sorted order that MergeDefaults leaves.
 */
#include "app/gps_models.h"

#include "common/row_fields.h"

#include <algorithm>

#include "device/sentence_codec.h"
#include "export/record_variant.h"

namespace quarnel {

namespace {

// ASCII only, with no locale: bytes outside A-Z and a-z are returned unchanged.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// Same length and same letters ignoring ASCII case; this is how catalogue keys are matched
// everywhere.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

// Built once on first call; the reference stays valid for the program's run. Rows without a comma,
// such as "V-900 is inapplicable.", read as a name with empty fields.
const std::vector<CatalogueRow>& DefaultGpsModelRows() {
  static const std::vector<CatalogueRow> rows = {
      {"AXN", "Unknown(AXN),8002003F,0,0,1,56,,"},
      {"Unknown", "Unknown,8002003F,0,0,1,,,"},
      {"M-core", "Unknown,0002003F,0,0,1,,,"},
      {"B-core", "Unknown,8002003F,0,0,1,,,"},
      {"M-91", "V-900 is inapplicable."},
      {"TSI_821", "i-Blue821,8002003F,0,2,1,,\"$PTSI999,IAMAP\",0"},
      {"01017-00D", "M-241 Ver1.11,8000001D,1,2,1,,\"$HOLUX241,6\","},
      {"01017-00E", "M-241 Ver1.12,8000001D,1,2,1,,\"$HOLUX241,6\",1"},
      {"01017-00F", "M-241 Ver1.13,8000003D,3,2,1,,\"$HOLUX241,6\",1"},
      {"01017-02A", "M-241 Ver1.14,8000003D,3,2,1,,\"$HOLUX241,6\",1"},
      {"GR241", "GR-241(M-241 Jpn/Eng),8000003D,3,2,1,,\"$HOLUX241,6\",1"},
      {"QST1300", "BT-Q1300,8002003F,0,1,0,28,,"},
      {"TSI_747A+", "i-Blue747A+,0002003F,0,1,2,28,,"},
      {"QST1000", "BT-Q1000X,0002003F,0,1,2,28,,"},
      {"TSI_887", "photoMate887,0002003F,0,1,0,28,,,"},
      {"01029-00A", "M-1000C,8000003D,2,2,1,,,"},
      {"01029-00C", "M-1000C Ver1.03,8000003D,5,2,1,,,"},
      {"01029-00D", "M-1000C Ver1.03,8000003D,5,2,1,,,"},
      {"01029-00E", "M-1000C Ver1.04,8000003D,5,2,1,,,"},
      {"TSI 850", "TripMate850 (Only NMEA and AGPS)"},
      {"GR-245", "GPSport 245,8000003D,4,2,1,,,"},
      {"TSI_747PROs", "i-Blue747ProS,0002007F,6,1,0,28,,"},
      {"BT-Q1300ST", "BT-Q1300ST,8002003F,0,1,0,28,,"},
      {"QST1000P", "BT-Q1000P,0002003F,0,1,2,28,,"},
      {"BT-Q1000EX2", "BT-Q1000eX,0006003F,0,0,1,28,,"},
      {"DefaultBin",
       "Unknown GPS (Binary mode),10,7,1,,,,0|1,5,9,13,15,18|U4,F4,F4,S2,U2,U1|86400,,,,10,|"
       "36526,,,,,|17,21,29,33|U4,U4,U4,U4|86400,,,|36526,,,|64,32,32,64,253952"},
      {"M241Plus",
       "M-241 Plus,10,7,1,,,,0|1,5,9,13,15,18|U4,F4,F4,S2,U2,U1|86400,,,,10,|36526,,,,,|"
       "17,21,29,33|U4,U4,U4,U4|86400,,,|36526,,,"},
      {"RCV3000Plus",
       "RCV-3000,10,7,1,,,,0|1,5,9,13,15,18|U4,F4,F4,S2,U2,U1|86400,,,,10,|36526,,,,,|"
       "17,21,29,33|U4,U4,U4,U4|86400,,,|36526,,,"},
      {"BT-Q1000XT", "BT-Q1000XT,0002003F,0,1,2,28,,"},
  };
  return rows;
}

// Fields are counted from 0 here, so f[0] is field 1 of the header's numbering.
GpsModel ParseGpsModel(std::string_view row) {
  GpsModel m;
  RowFields f = SplitRowFields(row);
  // The format code is read from the whole row first. Only a binary-mode code makes the row be cut
  // at its first "|", with the fields read again from the part before it.
  if (IsBinaryMode(IntValue(f[2]))) {  // the row carries a layout description
    const size_t bar = row.find('|');
    if (bar != std::string_view::npos) {
      m.layout = std::string(row.substr(bar));
      f = SplitRowFields(row.substr(0, bar));
    }
  }
  m.name = f[0];
  // An empty or unreadable mask reads as 0 and keeps the default mask; the same holds for the EPO
  // segment count below.
  if (const int32_t mask = HexValue(f[1]); mask != 0) m.logFormatMask = mask;
  m.formatCode = IntValue(f[2]);
  m.fixOnly = IntValue(f[3]);
  m.stopBeforeDownload = IntValue(f[4]) != 0;
  if (const int32_t sets = IntValue(f[5]); sets != 0) m.epoSegments = sets;
  m.pollCommand = f[6];
  m.mslAltitude = !f[7].empty() && f[7][0] == '1';
  // An empty field 9 keeps 921600. A value of 0, negative or non-numeric stores 0, meaning never
  // switch.
  if (!f[8].empty()) m.fastBaud = IntValue(f[8]) > 0 ? IntValue(f[8]) : 0;
  return m;
}

FormatProperties PropertiesOfFormat(int32_t formatCode) {
  const RecordVariant& v = VariantOf(formatCode);
  FormatProperties p;
  p.holuxLayout = v.holux;
  p.holuxM1000 = v.family == LoggerFamily::M1000C;
  p.holuxLayoutB = v.holuxForm == HoluxForm::B;
  p.holuxLayoutC = v.holuxForm == HoluxForm::C;
  p.holuxExtended = v.holux && v.textBytes == 20;
  p.twoSettingSets = v.family == LoggerFamily::TwoSet;
  p.binaryMode = v.family == LoggerFamily::Binary;
  p.binaryVariant = v.binaryVariant;
  p.baudChangeAllowed = v.baudChange;
  // A binary-mode logger is never switched even when its code allows a baud change.
  p.fastDownload = p.baudChangeAllowed && !p.binaryMode;
  return p;
}

// Skips to the ninth "|" and reads item 2 there. The M241Plus row has only eight bars, so it gets
// 32. A value such as 16 or 200 outside 32 to 128 also gives 32.
int32_t LayoutEntriesPerBlock(std::string_view layout) {
  constexpr int32_t kDefault = 32;
  // The first "|" opens group 1 of the layout; the ninth opens the sizes group.
  size_t pos = layout.find('|');
  // After this loop pos is at the ninth "|", or npos when there are fewer.
  for (int group = 1; group < 9 && pos != std::string_view::npos; ++group) {
    pos = layout.find('|', pos + 1);
  }
  if (pos == std::string_view::npos) return kDefault;
  std::string_view sizes = layout.substr(pos + 1);
  sizes = sizes.substr(0, sizes.find('|'));
  const int32_t n = IntValue(SplitRowFields(sizes)[1]);
  return (n >= 32 && n <= 128) ? n : kDefault;
}

// Compares text, not numbers: "M-241 Plus Ver1.02" is old, while "M-241 Plus Ver1.10" is not,
// since "1" sorts above "0".
bool IsOldM241Plus(std::string_view gpsTypeLabel) {
  const std::string label = Lower(gpsTypeLabel);
  static constexpr std::string_view kLast = "m-241 plus ver1.03";
  const size_t ver = label.find(" ver");
  const size_t p = ver == std::string::npos ? 0 : ver;
  // A label with no " ver" has nothing to agree on (p is 0) and is judged by the plain comparison
  // alone.
  if (std::string_view(label).substr(0, p) != kLast.substr(0, p)) return false;
  return std::string_view(label) <= kLast;
}

std::optional<FlashSizeResult> FlashSize(std::string_view flashId, const FlashIdLists& lists) {
  std::string id(TrimFieldBlanks(flashId));
  if (id.empty()) return std::nullopt;
  for (char& c : id) c = UpperAscii(c);
  static constexpr const char* kNames[] = {"1MB", "2MB", "4MB", "8MB", "16MB"};
  // Commas around both the needle and each list match whole identifiers only: "AB" does not match
  // inside ",ABC,".
  const std::string needle = "," + id + ",";
  for (size_t i = 0; i < lists.size(); ++i) {
    if (("," + lists[i] + ",").find(needle) != std::string::npos) {
      // List i gives 1 MB shifted left by i, so a hit in list 2 gives 4194304 bytes and "4MB". The
      // smallest size wins when an identifier appears in two lists.
      return FlashSizeResult{int32_t{1048576} << i, kNames[i]};
    }
  }
  // An identifier that is not listed still yields a result, as 16 MB.
  return FlashSizeResult{16777216, "Unknown Flash ID"};
}

bool ModelKeyLess(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb;
  }
  // On a case-blind tie the shorter key sorts first. Same-length keys fall back to plain order, so
  // "AB" sorts before "ab".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

GpsModelCatalogue::GpsModelCatalogue() {
  MergeDefaults();
}

// Replaces all rows. The first of case-equal keys is kept, and rows with an empty key are skipped
// before the defaults are merged in.
void GpsModelCatalogue::LoadCatalogue(const std::vector<CatalogueRow>& sectionKeyValues) {
  rows_.clear();
  for (const auto& [rawKey, row] : sectionKeyValues) {
    const std::string_view key = TrimFieldBlanks(rawKey);
    if (key.empty() || FindRow(key) != nullptr) continue;
    rows_.emplace_back(std::string(key), row);
  }
  MergeDefaults();
}

void GpsModelCatalogue::MergeDefaults() {
  for (const CatalogueRow& d : DefaultGpsModelRows()) {
    auto it = std::find_if(rows_.begin(), rows_.end(),
                           [&d](const CatalogueRow& r) { return EqualNoCase(r.first, d.first); });
    if (it == rows_.end()) {
      rows_.push_back(d);
    } else if (it->second.empty()) {
      it->second = d.second;
    }
  }
  // Sorting is required by FindModelKey, which scans a contiguous run of keys.
  std::stable_sort(rows_.begin(), rows_.end(), [](const CatalogueRow& a, const CatalogueRow& b) {
    return ModelKeyLess(a.first, b.first);
  });
}

const std::string* GpsModelCatalogue::FindRow(std::string_view key) const {
  for (const auto& r : rows_) {
    if (EqualNoCase(r.first, key)) return &r.second;
  }
  return nullptr;
}

bool GpsModelCatalogue::HasRow(std::string_view key) const {
  const std::string* row = FindRow(key);
  return row != nullptr && !row->empty();
}

// For example, with rows "X/100", "X/110" and "X/130" and version "120", "X/120" is absent and the
// scan returns "X/110". With no lower version it falls back to "X" when that has a row, else
// empty.
std::string GpsModelCatalogue::FindModelKey(std::string_view name, std::string_view version) const {
  std::string result = HasRow(name) ? std::string(name) : std::string();
  const std::string prefix = std::string(name) + "/";
  const std::string exact = prefix + std::string(version);
  if (HasRow(exact)) return exact;
  // Rows of one product sort next to each other in ascending order, so the last key below
  // the wanted one is the greatest. Empty rows count as absent, as everywhere.
  auto it = std::find_if(rows_.begin(), rows_.end(), [&prefix](const CatalogueRow& r) {
    return r.first.find(prefix) != std::string::npos;
  });
  // The scan stops at the first key after the run that lacks the prefix. Keys are compared in
  // plain character order here, not case-blind.
  for (; it != rows_.end() && it->first.find(prefix) != std::string::npos; ++it) {
    if (!it->second.empty() && it->first < exact) result = it->first;
  }
  return result;
}

}  // namespace quarnel
