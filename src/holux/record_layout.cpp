#include "holux/record_layout.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "common/row_fields.h"
#include "platform/locale.h"

namespace quarnel {
namespace {

constexpr int kLayoutGroups = 9;
constexpr int kGroupsForComplete = 8;

// Mask bit of each record field when its position is given.
constexpr int32_t kFieldMaskBits[kRecordFields] = {
    0x00000001, 0x00000004, 0x00000008, 0x00000010, 0x00000020,
    0x00020000, 0x00100000, 0x00200000, 0x00400000, 0x00800000,
};

// A decimal number; 0 when empty or unreadable.
double NumberOr0(std::string_view text) {
  double v = 0;
  if (!ParseDouble(TrimFieldBlanks(text), v) || !std::isfinite(v)) return 0;
  return v;
}

// A decimal integer; 0 when empty or unreadable (or outside 32 bits).
int32_t IntegerOr0(std::string_view text) {
  int64_t v = 0;
  if (!ParseInt(TrimFieldBlanks(text), v) || v < INT32_MIN || v > INT32_MAX) return 0;
  return static_cast<int32_t>(v);
}

// A position item: position [ "." digit ] [ hex mark ] [ ":" name ].
struct PositionItem {
  int32_t position = 0;
  int32_t decimals = 0;  // 0 to 9
  char hexMark = 0;      // 'x' (least significant byte first), 'X' (most significant first), 0
  std::string name;      // empty: none given
};

PositionItem ParsePositionItem(std::string_view item) {
  PositionItem out;
  std::string_view number = item;
  if (const size_t colon = item.find(':'); colon != std::string_view::npos) {
    out.name = std::string(TrimFieldBlanks(item.substr(colon + 1)));
    number = item.substr(0, colon);
  }
  if (const size_t mark = number.find_first_of("xXhH"); mark != std::string_view::npos) {
    out.hexMark = number[mark] == 'x' || number[mark] == 'h' ? 'x' : 'X';
    number = number.substr(0, mark);
  }
  number = TrimFieldBlanks(number);
  const double value = NumberOr0(number);
  if (std::fabs(value) < 2147483648.0) out.position = static_cast<int32_t>(std::trunc(value));
  // Only the first digit after the point counts for the decimals ("20.25" writes 2 decimals).
  if (value != 0) {
    if (const size_t point = number.find('.');
        point != std::string_view::npos && point + 1 < number.size() &&
        std::isdigit(static_cast<unsigned char>(number[point + 1]))) {
      out.decimals = number[point + 1] - '0';
    }
  }
  return out;
}

// Bytes of an integer type for a hex-marked column; 0 for floating and unknown types.
int ByteCountOfType(int32_t type) {
  const bool floating = type == kTypeF8 || type == kTypeF4 || type == kTypeF3;
  return floating ? 0 : BinaryTypeBytes(type);
}

int32_t SizeInRange(std::string_view item, int32_t low, int32_t high, int32_t fallback) {
  const int32_t v = IntegerOr0(item);
  return v >= low && v <= high ? v : fallback;
}

}  // namespace

int BinaryTypeBytes(int32_t type) {
  switch (type) {
    case kTypeU4:
    case kTypeS4:
    case kTypeF4:
      return 4;
    case kTypeU3:
    case kTypeS3:
    case kTypeF3:
      return 3;
    case kTypeU2:
    case kTypeS2:
      return 2;
    case kTypeU1:
    case kTypeS1:
      return 1;
    case kTypeF8:
      return 8;
    default:
      return 0;
  }
}

int32_t BinaryTypeCode(std::string_view name) {
  name = TrimFieldBlanks(name);
  if (name.size() != 2) return kTypeUnknown;
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  switch (letter) {
    case 'U':
      switch (name[1]) {
        case '4':
          return kTypeU4;
        case '3':
          return kTypeU3;
        case '2':
          return kTypeU2;
        case '1':
          return kTypeU1;
        default:
          return kTypeUnknown;
      }
    case 'S':
      switch (name[1]) {
        case '4':
          return kTypeS4;
        case '3':
          return kTypeS3;
        case '2':
          return kTypeS2;
        case '1':
          return kTypeS1;
        default:
          return kTypeUnknown;
      }
    case 'F':
      switch (name[1]) {
        case '8':
          return kTypeF8;
        case '4':
          return kTypeF4;
        case '3':
          return kTypeF3;
        default:
          return kTypeUnknown;
      }
    default:
      return kTypeUnknown;
  }
}

RecordLayout ReadLayout(std::string_view rowText) {
  RecordLayout layout;
  size_t bars = 0;
  for (const char c : rowText) bars += c == '|' ? 1 : 0;
  layout.complete = bars >= kGroupsForComplete;

  // The groups after the first "|"; a row without one has only empty groups.
  std::vector<std::string_view> groups(kLayoutGroups);
  if (const size_t first = rowText.find('|'); first != std::string_view::npos) {
    std::string_view rest = rowText.substr(first + 1);
    for (int g = 0; g < kLayoutGroups; ++g) {
      const size_t bar = rest.find('|');
      groups[static_cast<size_t>(g)] = rest.substr(0, bar);
      if (bar == std::string_view::npos) break;
      rest = rest.substr(bar + 1);
    }
  }
  const auto items = [&](int group) {
    return SplitRowFields(groups[static_cast<size_t>(group - 1)]);
  };

  // Group 1: positions, and for the auxiliary fields the column names and formats.
  const RowFields positions = items(1);
  for (int i = 0; i < kRecordFields; ++i) {
    const PositionItem p = ParsePositionItem(positions[static_cast<size_t>(i)]);
    layout.record[static_cast<size_t>(i)].position = p.position;
    if (i < kFieldAux1) continue;
    CsvAuxColumn& aux = layout.aux[static_cast<size_t>(i - kFieldAux1)];
    aux.name = p.name.empty() ? "Aux" + std::to_string(i - kFieldAux1 + 1) : p.name;
    if (p.hexMark != 0) {
      aux.format = std::string(1, p.hexMark);
    } else if (p.decimals > 0) {
      aux.format = "%" + std::to_string(p.decimals + 3) + "." + std::to_string(p.decimals) + "F";
    } else {
      aux.format = "%1.0F";
    }
  }

  // Group 2: types; a hex-marked column takes the byte count of its type.
  const RowFields types = items(2);
  for (int i = 0; i < kRecordFields; ++i) {
    const int32_t type = BinaryTypeCode(types[static_cast<size_t>(i)]);
    layout.record[static_cast<size_t>(i)].type = type;
    if (i < kFieldAux1) continue;
    std::string& format = layout.aux[static_cast<size_t>(i - kFieldAux1)].format;
    if (format == "x" || format == "X") {
      const int bytes = ByteCountOfType(type);
      format = bytes > 0 ? std::to_string(bytes) + format : "%3.6F";
    }
  }

  // Groups 3 and 4: divisors and offsets.
  const RowFields divisors = items(3);
  const RowFields offsets = items(4);
  for (int i = 0; i < kRecordFields; ++i) {
    layout.record[static_cast<size_t>(i)].divisor = NumberOr0(divisors[static_cast<size_t>(i)]);
    layout.record[static_cast<size_t>(i)].offset = NumberOr0(offsets[static_cast<size_t>(i)]);
  }

  // Groups 5 to 8: the track entry fields.
  const RowFields entryPositions = items(5);
  const RowFields entryTypes = items(6);
  const RowFields entryDivisors = items(7);
  const RowFields entryOffsets = items(8);
  for (int i = 0; i < kEntryFields; ++i) {
    const size_t k = static_cast<size_t>(i);
    layout.entry[k].position = IntegerOr0(entryPositions[k]);
    layout.entry[k].type = BinaryTypeCode(entryTypes[k]);
    layout.entry[k].divisor = NumberOr0(entryDivisors[k]);
    layout.entry[k].offset = NumberOr0(entryOffsets[k]);
  }

  // Group 9: the sizes, each replaced by its default outside its range.
  const RowFields sizes = items(9);
  const RecordLayout defaults;
  layout.entrySize = SizeInRange(sizes[0], 32, 128, defaults.entrySize);
  layout.entriesPerBlock = SizeInRange(sizes[1], 32, 128, defaults.entriesPerBlock);
  layout.recordSize = SizeInRange(sizes[2], 32, 128, defaults.recordSize);
  layout.recordsPerBlock = SizeInRange(sizes[3], 32, 128, defaults.recordsPerBlock);
  layout.capacity = SizeInRange(sizes[4], 10000, INT32_MAX, defaults.capacity);

  layout.contentMask = 0;
  for (int i = 0; i < kRecordFields; ++i) {
    if (layout.record[static_cast<size_t>(i)].position != 0)
      layout.contentMask |= kFieldMaskBits[i];
  }
  return layout;
}

std::string InsufficientLayoutMessage(std::string_view modelKey, bool english) {
  const std::string key(modelKey);
  if (english) {
    return "Description of the GPS data structure and index structure of the setting file is "
           "insufficient.\r\nCorrect the description of \"" +
           key + "\" in the [GPS_Data] section of \"Quarnel.ini\".";
  }
  return "設定ファイルのGPSデータ構成とインデックス構成の記述が不足しています。\r\nQuarnel."
         "iniの[GPS_Data] セクションで「" +
         key + "」の記述を修正してください。";
}

}  // namespace quarnel
