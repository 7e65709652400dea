// Record layout descriptions of binary-mode loggers: the part of a binary-mode catalogue row from
// its first "|" on says where the time, position, height, speed, status and up to four auxiliary
// values lie in a point record, in which binary type and with which divisor and offset; the same
// for the four fields of a track information entry; and the sizes of the block transfer. Pure:
// no port, no form.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "export/csv_writer.h"

namespace quarnel {

// Binary type codes of a layout field (type names "U4".."F3", letter in either case).
enum BinaryType : int32_t {
  kTypeUnknown = 0,  // the field decodes as not a number
  kTypeU4 = 1,
  kTypeU3 = 2,
  kTypeU2 = 3,
  kTypeU1 = 4,
  kTypeS4 = 5,
  kTypeS3 = 6,
  kTypeS2 = 7,
  kTypeS1 = 8,
  kTypeF8 = 9,
  kTypeF4 = 10,
  kTypeF3 = 11,  // single with its lowest byte missing
};
// The type code of a name such as "U4" or "f3"; 0 for anything else.
int32_t BinaryTypeCode(std::string_view name);
// Bytes a field of a type takes (8 for F8); 0 for an unknown type.
int BinaryTypeBytes(int32_t type);

// One field of a record or track entry.
struct BinaryField {
  int32_t position = 0;  // 1-based byte position; 0: the field is absent
  int32_t type = kTypeUnknown;
  double divisor = 0;  // 0: none
  double offset = 0;   // 0: none
};

// Record fields by index.
enum : int {
  kFieldTime = 0,
  kFieldLatitude = 1,
  kFieldLongitude = 2,
  kFieldHeight = 3,
  kFieldSpeed = 4,
  kFieldStatus = 5,
  kFieldAux1 = 6,  // 6 to 9: auxiliary values 1 to 4
  kRecordFields = 10,
};
// Track entry fields by index.
enum : int {
  kEntryStart = 0,
  kEntryDuration = 1,
  kEntryReference = 2,
  kEntryPoints = 3,
  kEntryFields = 4,
};

// The layout tables of one binary-mode model.
struct RecordLayout {
  std::array<BinaryField, kRecordFields> record{};
  std::array<BinaryField, kEntryFields> entry{};
  int32_t entrySize = 64;             // bytes per track entry, 32 to 128
  int32_t entriesPerBlock = 32;       // track entries per block, 32 to 128
  int32_t recordSize = 32;            // bytes per point record, 32 to 128
  int32_t recordsPerBlock = 64;       // point records per block, 32 to 128
  int32_t capacity = 253952;          // memory capacity in point records, at least 10000
  std::array<CsvAuxColumn, 4> aux{};  // names ("Aux1".. by default) and formats of fields 6 to 9
  int32_t contentMask = 0;            // OR of the mask bits of the record fields with a position
  bool complete = true;               // false when the row text has fewer than eight "|"
};

// Reads the layout description of a row text (the whole row; the text up to and including the
// first "|" is skipped). Missing groups read as empty; unreadable numbers as 0; sizes outside
// their range take their defaults.
RecordLayout ReadLayout(std::string_view rowText);

// The message for a description with fewer than eight "|", naming the model key.
std::string InsufficientLayoutMessage(std::string_view modelKey, bool english);

}  // namespace quarnel
