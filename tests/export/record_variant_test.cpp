// The table of MTK record variants: the bytes of a record by variant and mask, and how each
// format code is treated elsewhere.
#include "export/record_variant.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(RecordVariant, RecordBytesByVariant) {
  struct Case {
    uint32_t mask;
    int standard, holux, gr245;
  } cases[] = {
      {0x0000003F, 32, 22, 22},                   // 30 + "*" + checksum; 21 + checksum
      {0x8002003F, 34, 24, 24}, {0x10, 6, 4, 5},  // Height: 4 / 3 / 4, record end 2 / 1 / 1
      {0x20, 6, 5, 4},                            // Speed: 4 / 4 / 3
      {0x1C000, 2, 1, 1},                         // per-satellite fields without SID count nothing
      {0x1E000, 12, 11, 11},                      // SID 4 + three per-satellite fields 6
      {0x80000000, 2, 1, 1},                      // Fix Only adds nothing
      {0x800FFFFF, 72, 62, 62},                   // everything
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(RecordBytes(c.mask, VariantOf(0)), c.standard);
    EXPECT_EQ(RecordBytes(c.mask, VariantOf(6)), c.standard);
    for (int code : {1, 2, 3, 5}) EXPECT_EQ(RecordBytes(c.mask, VariantOf(code)), c.holux) << code;
    EXPECT_EQ(RecordBytes(c.mask, VariantOf(4)), c.gr245);
  }
  EXPECT_EQ(SatelliteEntryBytes(0x1C000), 0);
  EXPECT_EQ(SatelliteEntryBytes(0x6000), 6);
}

TEST(RecordVariant, EachFormatCodeHasItsRow) {
  using E = FieldEncoding;
  using F = LoggerFamily;
  using H = HoluxForm;
  struct Case {
    int code;
    bool holux;
    E height, speed;
    bool speedFirst;
    int textBytes, recordEnd;
    bool rcrAlways;
    F family;
    HoluxForm form;
    bool baudChange;
    const char* afterAbort;
  };
  const Case cases[] = {
      {0, false, E::F32, E::F32, false, 0, 2, false, F::Standard, H::Other, true, nullptr},
      {1, true, E::F24, E::F32, false, 16, 1, true, F::Standard, H::Other, false, "$HOLUX241,2"},
      {2, true, E::F24, E::S32, true, 16, 1, true, F::M1000C, H::Other, true, nullptr},
      {3, true, E::F24, E::F32, false, 20, 1, true, F::Standard, H::B, false, nullptr},
      {4, true, E::F32, E::S24, true, 20, 1, true, F::Standard, H::C, true, nullptr},
      {5, true, E::F24, E::S32, true, 20, 1, true, F::M1000C, H::Other, true, nullptr},
      {6, false, E::F32, E::F32, false, 0, 2, false, F::TwoSet, H::Other, true, nullptr},
      {8, false, E::None, E::None, false, 0, 0, false, F::Binary, H::Other, true, nullptr},
      {-1, false, E::F32, E::F32, false, 0, 2, false, F::Standard, H::Other, true,
       nullptr},  // no row: standard
      {11, false, E::F32, E::F32, false, 0, 2, false, F::Standard, H::Other, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const RecordVariant& v = VariantOf(c.code);
    EXPECT_EQ(v.holux, c.holux);
    EXPECT_EQ(v.latLon, c.holux ? E::F32 : (c.family == F::Binary ? E::None : E::F64));
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.speed, c.speed);
    EXPECT_EQ(v.speedFirst, c.speedFirst);
    EXPECT_EQ(v.textBytes, c.textBytes);
    EXPECT_EQ(v.recordEnd, c.recordEnd);
    EXPECT_EQ(v.rcrColumnAlways, c.rcrAlways);
    EXPECT_EQ(v.family, c.family);
    EXPECT_EQ(v.holuxForm, c.form);
    EXPECT_EQ(v.baudChange, c.baudChange);
    EXPECT_STREQ(v.afterAbort, c.afterAbort);
  }
  // The decoder reads a Holux code as the standard layout unless the model switched the Holux
  // decoding on, and a binary-mode code always.
  EXPECT_EQ(DecodingVariant(4, false).formatCode, 0);
  EXPECT_EQ(DecodingVariant(4, true).formatCode, 4);
  EXPECT_EQ(DecodingVariant(9, true).formatCode, 0);
}

}  // namespace
}  // namespace quarnel
