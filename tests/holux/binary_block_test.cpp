// Binary field decoding of track entries and point records, the status value and the block
// checksum in its four variants.
#include "holux/binary_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quarnel {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (const int v : values) s += static_cast<char>(v);
  return s;
}

// 20 bytes: 01 02 03 84 | 00 00 0E 42 (single 35.5) | 00 00 00 00 00 00 02 C0 (double -2.25) |
// 00 00 C0 7F (single NaN).
const std::string kData = Bytes({0x01, 0x02, 0x03, 0x84, 0x00, 0x00, 0x0E, 0x42, 0x00, 0x00,
                                 0x00, 0x00, 0x00, 0x00, 0x02, 0xC0, 0x00, 0x00, 0xC0, 0x7F});

struct FieldCase {
  const char* what;
  BinaryField field;
  double expected;  // NaN: not a number expected
};

TEST(DecodeBinaryField, EveryTypeLittleEndianWithSignsAndFloats) {
  const FieldCase cases[] = {
      {"U4", {1, kTypeU4}, 2214789633.0},  // 0x84030201
      {"S4", {1, kTypeS4}, -2080177663.0},
      {"U3", {1, kTypeU3}, 197121.0},                              // 0x030201
      {"U3 top bit set stays positive", {2, kTypeU3}, 8651522.0},  // 0x840302
      {"S3 top bit set extends the sign", {2, kTypeS3}, -8125694.0},
      {"S3 top bit clear", {1, kTypeS3}, 197121.0},
      {"U2", {3, kTypeU2}, 33795.0},  // 0x8403
      {"S2", {3, kTypeS2}, -31741.0},
      {"U1", {4, kTypeU1}, 132.0},
      {"S1", {4, kTypeS1}, -124.0},
      {"F4", {5, kTypeF4}, 35.5},
      {"F3 is a single without its lowest byte", {6, kTypeF3}, 35.5},
      {"F8", {9, kTypeF8}, -2.25},
      {"F4 NaN reads as 0", {17, kTypeF4}, 0.0},
      {"F3 NaN reads as 0", {18, kTypeF3}, 0.0},
      {"last byte fits", {20, kTypeU1}, 127.0},
      {"divisor then offset", {3, kTypeU2, 10, 0.5}, 3380.0},
      {"zero divisor and offset are none", {3, kTypeU2, 0, 0}, 33795.0},
  };
  for (const FieldCase& c : cases) {
    EXPECT_DOUBLE_EQ(DecodeBinaryField(kData, c.field), c.expected) << c.what;
  }
}

TEST(DecodeBinaryField, AbsentOutsideOrUnknownIsNotANumber) {
  const BinaryField cases[] = {
      {0, kTypeU1},         // absent
      {-1, kTypeU1},        // before the data
      {21, kTypeU1},        // after the data
      {18, kTypeU4},        // runs past the end
      {14, kTypeF8},        // runs past the end
      {1, kTypeUnknown},    // unknown type
      {1, 42},              // not a type code
      {18, kTypeU4, 2, 1},  // divisor and offset keep it NaN
  };
  for (const BinaryField& f : cases) {
    EXPECT_TRUE(std::isnan(DecodeBinaryField(kData, f))) << f.position << " type " << f.type;
  }
  EXPECT_TRUE(std::isnan(DecodeBinaryField("", {1, kTypeU1})));
}

TEST(DecodeBinaryField, SecondsSince2000BecomeADateTime) {
  // 2024-05-01 15:00:00 is 767890800 s (0x2DC51570) after 2000-01-01.
  const BinaryField time{1, kTypeU4, 86400, 36526};
  EXPECT_NEAR(DecodeBinaryField(Bytes({0x70, 0x15, 0xC5, 0x2D}), time), 45413.0 + 15.0 / 24, 1e-9);
}

TEST(StatusFieldValue, U4AndU2GiveTheLow16BitsU1OneByteOthersNothing) {
  uint32_t v = 0;
  ASSERT_TRUE(StatusFieldValue(kData, {1, kTypeU4}, v));
  EXPECT_EQ(v, 0x0201u);
  ASSERT_TRUE(StatusFieldValue(kData, {3, kTypeU2, 10, 5}, v));  // divisor and offset unused
  EXPECT_EQ(v, 0x8403u);
  ASSERT_TRUE(StatusFieldValue(kData, {4, kTypeU1}, v));
  EXPECT_EQ(v, 0x84u);
  EXPECT_FALSE(StatusFieldValue(kData, {1, kTypeS2}, v));
  EXPECT_FALSE(StatusFieldValue(kData, {5, kTypeF4}, v));
  EXPECT_FALSE(StatusFieldValue(kData, {18, kTypeU4}, v));
  EXPECT_FALSE(StatusFieldValue(kData, {0, kTypeU1}, v));
}

// Reference values from a bit-by-bit transliteration of the table rule (python3):
//   def t1(i):  # MSB first, polynomial 04C11DB7
//       c = i << 24
//       for _ in range(8):
//           c = ((c << 1) ^ 0x04C11DB7 if c & 0x80000000 else c << 1) & 0xFFFFFFFF
//       return c
//   def t2(i):  # LSB first, reflected polynomial EDB88320
//       c = i
//       for _ in range(8):
//           c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
//       return c
//   def crc(data, v):
//       c = 0xFFFFFFFF
//       for b in data:
//           if v == 0: c = (c >> 8) ^ t1((c & 0xFF) ^ b)
//           elif v == 1: c = ((c << 8) & 0xFFFFFFFF) ^ t1(((c >> 24) ^ b) & 0xFF)
//           elif v == 2: c = ((c << 8) & 0xFFFFFFFF) ^ t2(((c >> 24) ^ b) & 0xFF)
//           else: c = (c >> 8) ^ t2((c & 0xFF) ^ b)
//       return c
// For "123456789" variant 1 gives the CRC-32/MPEG-2 check value and variant 3 the
// CRC-32/JAMCRC check value, which confirms the transliteration.
TEST(BlockCrc, FourVariantsAgainstReferenceValues) {
  std::string block = Bytes({0xFF});
  for (int i = 0; i < 63; ++i) block += static_cast<char>(i);
  struct Case {
    std::string data;
    uint32_t expected[4];
  } cases[] = {
      {"123456789", {0x8152A388, 0x0376E6E7, 0x3BF12F4F, 0x340BC6D9}},
      {block, {0x979F0D59, 0xFE10CBDE, 0x10824107, 0x45542056}},
      {"", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(BlockCrc(c.data, v), c.expected[v]) << "variant " << v << " of " << c.data.size();
    }
  }
}

}  // namespace
}  // namespace quarnel
