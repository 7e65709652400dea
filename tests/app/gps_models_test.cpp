// The GPS model catalogue: default rows and their order, user rows, row fields, format-code
// properties, the key search by product and firmware version, the flash-ID lookup and the old
// M-241 Plus test.
#include "app/gps_models.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quarnel {
namespace {

std::vector<std::string> Keys(const GpsModelCatalogue& c) {
  std::vector<std::string> keys;
  for (const auto& r : c.CatalogueRows()) keys.push_back(r.first);
  return keys;
}

// Sorted by hand, letter case ignored ("-" and " " sort before digits and letters).
const std::vector<std::string> kSortedDefaultKeys = {
    "01017-00D",  "01017-00E",   "01017-00F", "01017-02A", "01029-00A",   "01029-00C",
    "01029-00D",  "01029-00E",   "AXN",       "B-core",    "BT-Q1000EX2", "BT-Q1000XT",
    "BT-Q1300ST", "DefaultBin",  "GR-245",    "GR241",     "M-91",        "M-core",
    "M241Plus",   "QST1000",     "QST1000P",  "QST1300",   "RCV3000Plus", "TSI 850",
    "TSI_747A+",  "TSI_747PROs", "TSI_821",   "TSI_887",   "Unknown"};

TEST(GpsModelCatalogue, WithoutStoredRowsHoldsTheDefaultRowsSorted) {
  GpsModelCatalogue c;
  c.LoadCatalogue({});
  EXPECT_EQ(Keys(c), kSortedDefaultKeys);
  // Every row is stored exactly as built in.
  for (const auto& [key, row] : DefaultGpsModelRows()) {
    const std::string* stored = c.FindRow(key);
    ASSERT_NE(stored, nullptr) << key;
    EXPECT_EQ(*stored, row);
  }
  EXPECT_EQ(*c.FindRow("TSI_821"), "i-Blue821,8002003F,0,2,1,,\"$PTSI999,IAMAP\",0");
  EXPECT_EQ(*c.FindRow("M241Plus"),
            "M-241 Plus,10,7,1,,,,0|1,5,9,13,15,18|U4,F4,F4,S2,U2,U1|86400,,,,10,|36526,,,,,|"
            "17,21,29,33|U4,U4,U4,U4|86400,,,|36526,,,");
}

TEST(GpsModelCatalogue, StoredRowsReplaceTheirDefaultsAndSortIn) {
  GpsModelCatalogue c;
  c.LoadCatalogue({{"01017-00F", "My M-241,8000003D,3,2,1,,,1"},
                   {"qst1300", "My Q1300,8002003F,0,1,0,28,,"},  // key case differs
                   {"AXN", ""},                                  // empty: default fills in
                   {" X/100 ", "X one"},
                   {"x/100", "second of the same key"},  // the first one wins
                   {"", "no key"}});
  EXPECT_EQ(*c.FindRow("01017-00F"), "My M-241,8000003D,3,2,1,,,1");
  EXPECT_EQ(*c.FindRow("QST1300"), "My Q1300,8002003F,0,1,0,28,,");
  EXPECT_EQ(*c.FindRow("AXN"), "Unknown(AXN),8002003F,0,0,1,56,,");
  EXPECT_EQ(*c.FindRow("X/100"), "X one");
  // "qst1300" keeps its own spelling and the place of QST1300; "X/100" sorts after "Unknown".
  std::vector<std::string> expected = kSortedDefaultKeys;
  expected[21] = "qst1300";
  expected.push_back("X/100");
  EXPECT_EQ(Keys(c), expected);
}

TEST(SplitRowFields, QuotedFieldsHoldCommasAndEveryFieldIsTrimmed) {
  struct Case {
    const char* text;
    std::vector<std::string> fields;  // leading fields; the rest must be empty
  };
  const Case cases[] = {
      {"", {}},
      {"a,b,,d", {"a", "b", "", "d"}},
      {"  a , b  ", {"a", "b"}},
      {"x,\"$PTSI999,IAMAP\",0", {"x", "$PTSI999,IAMAP", "0"}},
      {"x, \" q,r \"tail ,y", {"x", "q,r tail", "y"}},  // text after the quote is appended
      {"x,\"open,to the end", {"x", "open,to the end"}},
  };
  for (const Case& c : cases) {
    const RowFields f = SplitRowFields(c.text);
    for (size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(f[i], i < c.fields.size() ? c.fields[i] : "") << c.text << " field " << i + 1;
    }
  }
  // At most 15 fields are taken.
  const RowFields f = SplitRowFields("1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17");
  EXPECT_EQ(f[14], "15");
}

TEST(ParseGpsModel, ReadsTheFieldsWithTheirDefaults) {
  const GpsModel tsi = ParseGpsModel("i-Blue821,8002003F,0,2,1,,\"$PTSI999,IAMAP\",0");
  EXPECT_EQ(tsi.name, "i-Blue821");
  EXPECT_EQ(tsi.logFormatMask, static_cast<int32_t>(0x8002003F));
  EXPECT_EQ(tsi.formatCode, 0);
  EXPECT_EQ(tsi.fixOnly, 2);
  EXPECT_TRUE(tsi.stopBeforeDownload);
  EXPECT_EQ(tsi.epoSegments, 28);
  EXPECT_EQ(tsi.pollCommand, "$PTSI999,IAMAP");
  EXPECT_FALSE(tsi.mslAltitude);
  EXPECT_EQ(tsi.layout, "");

  const GpsModel m241 = ParseGpsModel("M-241 Ver1.13,8000003D,3,2,1,,\"$HOLUX241,6\",1");
  EXPECT_EQ(m241.logFormatMask, static_cast<int32_t>(0x8000003D));
  EXPECT_EQ(m241.formatCode, 3);
  EXPECT_TRUE(m241.mslAltitude);

  // A row with only a name, an empty row, and unreadable numbers read as the defaults.
  for (const char* row : {"V-900 is inapplicable.", "", "n,zz,q,q,q,q,,x"}) {
    const GpsModel m = ParseGpsModel(row);
    EXPECT_EQ(m.logFormatMask, static_cast<int32_t>(0x8002003F)) << row;
    EXPECT_EQ(m.formatCode, 0) << row;
    EXPECT_EQ(m.fixOnly, 0) << row;
    EXPECT_FALSE(m.stopBeforeDownload) << row;
    EXPECT_EQ(m.epoSegments, 28) << row;
    EXPECT_FALSE(m.mslAltitude) << row;
  }
  EXPECT_EQ(ParseGpsModel("x,,,,,56").epoSegments, 56);
  // Field 9, the fastest rate of a fast download: absent 921600, "0" (or unreadable) never.
  for (const auto& [row, fast] :
       std::vector<std::pair<const char*, int>>{{"x,,0,,,,,", 921600},
                                                {"x,,0,,,,,,460800", 460800},
                                                {"x,,0,,,,,,0", 0},
                                                {"x,,0,,,,,,no", 0},
                                                {"\"q,\",,,,,,,,230400", 230400}}) {
    EXPECT_EQ(ParseGpsModel(row).fastBaud, fast) << row;
  }

  // A binary-mode row: fields 1 to 8 before the first "|", the layout from it on.
  const GpsModel bin = ParseGpsModel(*GpsModelCatalogue().FindRow("DefaultBin"));
  EXPECT_EQ(bin.name, "Unknown GPS (Binary mode)");
  EXPECT_EQ(bin.logFormatMask, 0x10);
  EXPECT_EQ(bin.formatCode, 7);
  EXPECT_EQ(bin.fixOnly, 1);
  EXPECT_FALSE(bin.mslAltitude);
  EXPECT_EQ(bin.layout.substr(0, 16), "|1,5,9,13,15,18|");
  // A "|" in an ordinary row is plain text.
  EXPECT_EQ(ParseGpsModel("a|b,1,0").name, "a|b");
}

TEST(PropertiesOfFormat, EachCodeGivesItsProperties) {
  struct Case {
    int code;
    bool layout, m1000, b, c, ext, twoSets, binary;
    int variant;
    bool baud;
    bool fast;  // may be switched to a faster rate for a download
  };
  const Case cases[] = {
      {0, false, false, false, false, false, false, false, 0, true, true},
      {1, true, false, false, false, false, false, false, 0, false, false},
      {2, true, true, false, false, false, false, false, 0, true, true},
      {3, true, false, true, false, true, false, false, 0, false, false},
      {4, true, false, false, true, true, false, false, 0, true, true},
      {5, true, true, false, false, true, false, false, 0, true, true},
      {6, false, false, false, false, false, true, false, 0, true, true},
      {7, false, false, false, false, false, false, true, 0, true, false},
      {8, false, false, false, false, false, false, true, 1, true, false},
      {9, false, false, false, false, false, false, true, 3, true, false},
      {10, false, false, false, false, false, false, true, 2, true, false},
      {11, false, false, false, false, false, false, false, 0, true, true},
  };
  for (const Case& c : cases) {
    const FormatProperties p = PropertiesOfFormat(c.code);
    EXPECT_EQ(p.holuxLayout, c.layout) << c.code;
    EXPECT_EQ(p.holuxM1000, c.m1000) << c.code;
    EXPECT_EQ(p.holuxLayoutB, c.b) << c.code;
    EXPECT_EQ(p.holuxLayoutC, c.c) << c.code;
    EXPECT_EQ(p.holuxExtended, c.ext) << c.code;
    EXPECT_EQ(p.twoSettingSets, c.twoSets) << c.code;
    EXPECT_EQ(p.binaryMode, c.binary) << c.code;
    EXPECT_EQ(p.binaryVariant, c.variant) << c.code;
    EXPECT_EQ(p.baudChangeAllowed, c.baud) << c.code;
    EXPECT_EQ(p.fastDownload, c.fast) << c.code;
  }
}

TEST(FindModelKey, TakesTheGreatestVersionNotAboveTheFirmware) {
  GpsModelCatalogue c;
  c.LoadCatalogue({{"X", "X plain"},
                   {"X/100", "X 1.00"},
                   {"X/104", "X 1.04"},
                   {"Y/100", "Y 1.00"},
                   {"Z/050", ""}});  // an empty row does not count
  struct Case {
    const char* name;
    const char* version;
    const char* key;
  };
  const Case cases[] = {
      {"X", "104", "X/104"}, {"X", "103", "X/100"}, {"X", "099", "X"}, {"X", "200", "X/104"},
      {"x", "104", "x/104"},  // a row found without regard to case
      {"Y", "099", ""},      {"Y", "120", "Y/100"}, {"Z", "050", ""},  {"W", "100", ""},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(c.FindModelKey(k.name, k.version), k.key) << k.name << "/" << k.version;
  }
}

TEST(FlashSize, ListsAreTriedFromTheSmallestSize) {
  const FlashIdLists lists = {"C22014C2,1C20141C", "C22015C2,1C20151C", "C22016C2,1C20161C",
                              "C22017C2,1C20161C", "C22018C2"};
  struct Case {
    const char* id;
    int32_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {"C22014C2", 1048576, "1MB"},
      {"1C20151C", 2097152, "2MB"},
      {" 1c20161c ", 4194304, "4MB"},  // in the 4 MB and the 8 MB list; trimmed, upper case
      {"C22017C2", 8388608, "8MB"},
      {"C22018C2", 16777216, "16MB"},
      {"C22015", 16777216, "Unknown Flash ID"},  // only part of a listed identifier
      {"FFFFFFFF", 16777216, "Unknown Flash ID"},
  };
  for (const Case& c : cases) {
    const auto r = FlashSize(c.id, lists);
    ASSERT_TRUE(r.has_value()) << c.id;
    EXPECT_EQ(r->bytes, c.bytes) << c.id;
    EXPECT_EQ(r->text, c.text) << c.id;
  }
  EXPECT_FALSE(FlashSize("  ", lists).has_value());
}

TEST(IsOldM241Plus, ComparesTheLabelWithTheLastOldFirmware) {
  struct Case {
    const char* label;
    bool old;
  };
  const Case cases[] = {
      {"M-241 Plus Ver1.03", true}, {"M-241 Plus Ver1.02", true},
      {"m-241 plus ver1.03", true}, {"M-241 Plus Ver1.04", false},
      {"M-241 Ver1.03", false},                            // not a Plus
      {"RCV-3000 Ver1.00", false},  {"M-241 Plus", true},  // no version: name alone
      {"Unknown GPS", false},       {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOldM241Plus(c.label), c.old) << c.label;
}

TEST(LayoutEntriesPerBlock, ReadsTheSizesGroupWithinItsRange) {
  const GpsModelCatalogue c;
  EXPECT_EQ(LayoutEntriesPerBlock(*c.FindRow("DefaultBin")), 32);
  EXPECT_EQ(LayoutEntriesPerBlock(*c.FindRow("M241Plus")), 32);  // no sizes group
  EXPECT_EQ(LayoutEntriesPerBlock("a|1|U4|||1|U4|||64,100,32,64,253952"), 100);
  EXPECT_EQ(LayoutEntriesPerBlock("a|1|U4|||1|U4|||16,300,0,0,5000"), 32);
  EXPECT_EQ(LayoutEntriesPerBlock(""), 32);
}

}  // namespace
}  // namespace quarnel
