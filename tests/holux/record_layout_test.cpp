// Reading the record layout descriptions of binary-mode rows: positions, types, divisors,
// offsets, track entry fields, sizes, the content mask, the auxiliary column names and formats,
// and the message of an incomplete description.
#include "holux/record_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "app/gps_models.h"

namespace quarnel {
namespace {

std::string CatalogueRow(const std::string& key) {
  for (const auto& [k, row] : DefaultGpsModelRows()) {
    if (k == key) return row;
  }
  return {};
}

void ExpectField(const BinaryField& f, int32_t position, int32_t type, double divisor,
                 double offset, const char* what) {
  EXPECT_EQ(f.position, position) << what;
  EXPECT_EQ(f.type, type) << what;
  EXPECT_EQ(f.divisor, divisor) << what;
  EXPECT_EQ(f.offset, offset) << what;
}

TEST(ReadLayout, DefaultBinaryRow) {
  const std::string row = CatalogueRow("DefaultBin");
  ASSERT_FALSE(row.empty());
  const RecordLayout l = ReadLayout(row);
  EXPECT_TRUE(l.complete);
  ExpectField(l.record[kFieldTime], 1, kTypeU4, 86400, 36526, "time");
  ExpectField(l.record[kFieldLatitude], 5, kTypeF4, 0, 0, "latitude");
  ExpectField(l.record[kFieldLongitude], 9, kTypeF4, 0, 0, "longitude");
  ExpectField(l.record[kFieldHeight], 13, kTypeS2, 0, 0, "height");
  ExpectField(l.record[kFieldSpeed], 15, kTypeU2, 10, 0, "speed");
  ExpectField(l.record[kFieldStatus], 18, kTypeU1, 0, 0, "status");
  for (int i = kFieldAux1; i < kRecordFields; ++i) {
    EXPECT_EQ(l.record[static_cast<size_t>(i)].position, 0) << i;
    EXPECT_EQ(l.aux[static_cast<size_t>(i - kFieldAux1)].name,
              "Aux" + std::to_string(i - kFieldAux1 + 1));
    EXPECT_EQ(l.aux[static_cast<size_t>(i - kFieldAux1)].format, "%1.0F");
  }
  ExpectField(l.entry[kEntryStart], 17, kTypeU4, 86400, 36526, "start");
  ExpectField(l.entry[kEntryDuration], 21, kTypeU4, 0, 0, "duration");
  ExpectField(l.entry[kEntryReference], 29, kTypeU4, 0, 0, "reference");
  ExpectField(l.entry[kEntryPoints], 33, kTypeU4, 0, 0, "points");
  EXPECT_EQ(l.entrySize, 64);
  EXPECT_EQ(l.entriesPerBlock, 32);
  EXPECT_EQ(l.recordSize, 32);
  EXPECT_EQ(l.recordsPerBlock, 64);
  EXPECT_EQ(l.capacity, 253952);
  EXPECT_EQ(l.contentMask, 0x0002003D);
}

TEST(ReadLayout, RowsWithoutSizesGroupTakeTheDefaultSizes) {
  for (const char* key : {"M241Plus", "RCV3000Plus"}) {
    const RecordLayout l = ReadLayout(CatalogueRow(key));
    EXPECT_TRUE(l.complete) << key;
    EXPECT_EQ(l.entrySize, 64) << key;
    EXPECT_EQ(l.capacity, 253952) << key;
    EXPECT_EQ(l.contentMask, 0x0002003D) << key;
  }
}

TEST(ReadLayout, AuxiliaryColumnNamesAndFormats) {
  struct Case {
    const char* item;
    const char* type;
    int32_t position;
    const char* name;
    const char* format;
  } cases[] = {
      {"20.2:Temp", "S2", 20, "Temp", "%5.2F"},
      {"20X", "U2", 20, "Aux1", "2X"},
      {"20x", "S4", 20, "Aux1", "4x"},
      {"20h", "U3", 20, "Aux1", "3x"},
      {"20H:Flags", "S1", 20, "Flags", "1X"},
      {"20X", "F4", 20, "Aux1", "%3.6F"},  // hex mark on a floating type
      {"20x", "Q9", 20, "Aux1", "%3.6F"},  // hex mark on an unknown type
      {"20", "U2", 20, "Aux1", "%1.0F"},
      {"21.9", "U2", 21, "Aux1", "%12.9F"},
      {"21.25", "U2", 21, "Aux1", "%5.2F"},  // only the first digit after the point counts
      {"21.0:Volt", "U2", 21, "Volt", "%1.0F"},
      {"\"22:Volt, mV\"", "U2", 22, "Volt, mV", "%1.0F"},
      {"abc:Name", "U2", 0, "Name", "%1.0F"},
      {"", "U2", 0, "Aux1", "%1.0F"},
  };
  for (const Case& c : cases) {
    const std::string row = std::string("X,,7|1,,,,,,") + c.item + "|U4,,,,,," + c.type + "|||||||";
    const RecordLayout l = ReadLayout(row);
    EXPECT_EQ(l.record[kFieldAux1].position, c.position) << c.item;
    EXPECT_EQ(l.aux[0].name, c.name) << c.item;
    EXPECT_EQ(l.aux[0].format, c.format) << c.item << " " << c.type;
  }
}

TEST(ReadLayout, MaskFollowsThePositionsGiven) {
  // Latitude, longitude, the status and auxiliary values 2 and 4 only.
  const RecordLayout l = ReadLayout("|0,5,9,,,18,,30,0,40|U4|||||||");
  EXPECT_EQ(l.contentMask, 0x00000004 | 0x00000008 | 0x00020000 | 0x00200000 | 0x00800000);
  EXPECT_EQ(ReadLayout("|||||||||").contentMask, 0);
}

TEST(ReadLayout, UnreadableNumbersReadAsNoneAndTypesAsUnknown) {
  const RecordLayout l = ReadLayout("|1,5,9|u4,Y4,f3|86400,x,0|-1.5,,abc|17,2.5,x|s3,u1|2,,|,1,|");
  ExpectField(l.record[kFieldTime], 1, kTypeU4, 86400, -1.5, "time");
  ExpectField(l.record[kFieldLatitude], 5, kTypeUnknown, 0, 0, "latitude");
  ExpectField(l.record[kFieldLongitude], 9, kTypeF3, 0, 0, "longitude");
  ExpectField(l.entry[kEntryStart], 17, kTypeS3, 2, 0, "start");
  ExpectField(l.entry[kEntryDuration], 0, kTypeU1, 0, 1, "entry positions are integers");
  ExpectField(l.entry[kEntryReference], 0, kTypeUnknown, 0, 0, "reference");
}

TEST(ReadLayout, SizesOutsideTheirRangesTakeTheDefaults) {
  struct Case {
    const char* sizes;
    int32_t expected[5];
  } cases[] = {
      {"16,300,0,0,5000", {64, 32, 32, 64, 253952}},
      {"128,128,128,32,10000", {128, 128, 128, 32, 10000}},
      {"32,33,127,128,9999", {32, 33, 127, 128, 253952}},
      {"x,,64.0, 100 ,1000000", {64, 32, 32, 100, 1000000}},
  };
  for (const Case& c : cases) {
    const RecordLayout l = ReadLayout(std::string("|1|U4|||17|U4|||") + c.sizes);
    const int32_t got[5] = {l.entrySize, l.entriesPerBlock, l.recordSize, l.recordsPerBlock,
                            l.capacity};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], c.expected[i]) << c.sizes << " item " << i + 1;
  }
}

TEST(ReadLayout, SevenBarsIsIncompleteButReadsTheGroupsPresent) {
  // The entry offsets group (8) is missing.
  const RecordLayout l = ReadLayout("Mine,10,7|1,5|U4,F4|86400|36526|17,21|U4,U4|86400");
  EXPECT_FALSE(l.complete);
  ExpectField(l.record[kFieldTime], 1, kTypeU4, 86400, 36526, "time");
  ExpectField(l.record[kFieldLatitude], 5, kTypeF4, 0, 0, "latitude");
  ExpectField(l.entry[kEntryStart], 17, kTypeU4, 86400, 0, "start");
  ExpectField(l.entry[kEntryDuration], 21, kTypeU4, 0, 0, "duration");
  EXPECT_EQ(l.entrySize, 64);

  const RecordLayout none = ReadLayout("Mine,10,7");
  EXPECT_FALSE(none.complete);
  EXPECT_EQ(none.contentMask, 0);
  EXPECT_EQ(none.aux[3].name, "Aux4");
}

TEST(InsufficientLayoutMessage, NamesTheModelKeyAndTheSettingsFile) {
  EXPECT_EQ(InsufficientLayoutMessage("MyBin", true),
            "Description of the GPS data structure and index structure of the setting file is "
            "insufficient.\r\nCorrect the description of \"MyBin\" in the [GPS_Data] section of "
            "\"Quarnel.ini\".");
  EXPECT_EQ(InsufficientLayoutMessage("MyBin", false),
            "設定ファイルのGPSデータ構成とインデックス構成の記述が不足しています。\r\n"
            "Quarnel.iniの[GPS_Data] セクションで「MyBin」の記述を修正してください。");
}

TEST(BinaryTypeCode, NamesInEitherCase) {
  struct Case {
    const char* name;
    int32_t code;
  } cases[] = {{"U4", kTypeU4}, {"u3", kTypeU3}, {"U2", kTypeU2}, {"u1", kTypeU1},
               {"S4", kTypeS4}, {"s3", kTypeS3}, {"S2", kTypeS2}, {"s1", kTypeS1},
               {"F8", kTypeF8}, {"f4", kTypeF4}, {"F3", kTypeF3}, {"F2", 0},
               {"U8", 0},       {"X4", 0},       {"U44", 0},      {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(BinaryTypeCode(c.name), c.code) << c.name;
}

}  // namespace
}  // namespace quarnel
