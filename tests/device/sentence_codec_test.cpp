// Sentence codec: checksums (expected digits computed by hand from the NMEA 0183 XOR rule),
// framing, verification, field splitting and the field conversions.
#include "device/sentence_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel {
namespace {

constexpr const char* kGga =
    "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";  // checksum 47

TEST(NmeaChecksum, XorOfEveryByteAfterTheFirst) {
  struct Case {
    std::string body;
    const char* digits;
  };
  const Case cases[] = {
      {"$PMTK182,2,7", "3C"},
      {"XPMTK182,2,7", "3C"},  // the first character is skipped whatever it is
      {kGga, "47"},
      {"$PMTK001,182,7,3", "20"},
      {"$\n", "0A"},  // two digits, upper case, zero-padded
      {"$", "00"},
      {"", "00"},
      {std::string("$\xFF\x01", 3), "FE"},  // 8-bit bytes count as unsigned
  };
  for (const Case& c : cases) EXPECT_EQ(NmeaChecksum(c.body), c.digits) << c.body;
}

TEST(FrameSentence, BodyStarChecksumCrLf) {
  EXPECT_EQ(FrameSentence("$PMTK182,2,7"), "$PMTK182,2,7*3C\r\n");
  EXPECT_EQ(FrameSentence("$PHLX701"), "$PHLX701*" + NmeaChecksum("$PHLX701") + "\r\n");
}

TEST(VerifySentence, Cases) {
  const std::string gga = kGga;
  struct Case {
    std::string line;
    bool valid;
    const char* legend;
  };
  const Case cases[] = {
      {gga + "*47", true, "correct checksum"},
      {gga + "*47\r\n", true, "line end is trimmed"},
      {"  " + gga + "*47 ", true, "blanks around the line are trimmed"},
      {gga + "*48", false, "wrong checksum"},
      {gga, true, "no star: accepted without a checksum"},
      {"garbage without a star", true, "no star at all"},
      {"$PMTK182,2,7*3c", true, "lower-case digits"},
      {"$PMTK182,2,7*3C", true, "upper-case digits"},
      {gga + "*47XYZ", true, "only two characters after the star count"},
      {gga + "*4700", true, "extra digits are ignored"},
      {gga + "*4", false, "one digit only"},
      {"$AA*", true, "star without digits, xor 0"},
      {"$AB*", false, "star without digits, xor not 0"},
      {"$AB*zz", false, "non-hex digits read as 0, xor 3"},
      {"$AA*zz", true, "non-hex digits read as 0, xor 0"},
      {"$PMTK001,182,7,3*20*99", true, "the first star ends the checksummed text"},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifySentence(c.line), c.valid) << c.legend;
}

TEST(SplitFields, AcknowledgementFillsFourSlots) {
  FieldArray f;
  EXPECT_EQ(SplitFields("$PMTK001,182,7,3*20", f), 4);
  EXPECT_EQ(f[1], "$PMTK001");
  EXPECT_EQ(f[2], "182");
  EXPECT_EQ(f[3], "7");
  EXPECT_EQ(f[4], "3");
  for (int n = 5; n <= FieldArray::kSlots; ++n) EXPECT_EQ(f[n], "") << n;
}

TEST(SplitFields, ThirtyFieldsKeepTheRestInSlot25) {
  std::string sentence = "$GPXXX";
  for (int i = 2; i <= 30; ++i) sentence += "," + std::to_string(i);
  sentence += "*00";
  FieldArray f;
  EXPECT_EQ(SplitFields(sentence, f), 25);
  EXPECT_EQ(f[1], "$GPXXX");
  for (int n = 2; n <= 24; ++n) EXPECT_EQ(f[n], std::to_string(n)) << n;
  EXPECT_EQ(f[25], "25,26,27,28,29,30");
}

TEST(SplitFields, EdgeCases) {
  struct Case {
    const char* sentence;
    int last;
    std::vector<std::string> slots;  // slots 1..last
  };
  const Case cases[] = {
      {"", 1, {""}},
      {"$GPGGA", 1, {"$GPGGA"}},
      {"$GPGGA*47", 1, {"$GPGGA"}},
      {"$PMTK001,*12", 2, {"$PMTK001", ""}},  // star as first character empties the slot
      {"$PMTK001,", 2, {"$PMTK001", ""}},
      {",,", 3, {"", "", ""}},
      {"$A,B*C,D*E", 3, {"$A", "B*C", "D"}},  // only the last slot loses its tail
      {"$A,B*C*D", 2, {"$A", "B"}},
  };
  for (const Case& c : cases) {
    FieldArray f;
    f[7] = "left over from an earlier sentence";
    EXPECT_EQ(SplitFields(c.sentence, f), c.last) << c.sentence;
    for (int n = 1; n <= c.last; ++n) EXPECT_EQ(f[n], c.slots[n - 1]) << c.sentence << " " << n;
    for (int n = c.last + 1; n <= FieldArray::kSlots; ++n) EXPECT_EQ(f[n], "") << c.sentence;
  }
}

TEST(IntValue, Cases) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"182", 182},
      {"-1", -1},
      {"+7", 7},
      {" 42 ", 42},
      {"\t12\r\n", 12},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"12a", 0},
      {"1 2", 0},
      {"12.5", 0},
      {"+-5", 0},
      {"--5", 0},
      {"-", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},  // overflow
      {"-2147483648", INT32_MIN},
      {"1F", 0},  // hexadecimal digits are not decimal
  };
  for (const Case& c : cases) EXPECT_EQ(IntValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(HexValue, Cases) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"1F", 31},
      {"1f", 31},
      {"0000A000", 0xA000},
      {"FFFF", 65535},
      {"FFFFFFFF", -1},
      {"80000000", INT32_MIN},
      {"8FFFFFFF", static_cast<int32_t>(0x8FFFFFFFu)},
      {"7FFFFFFF", 0x7FFFFFFF},
      {"000000001", 1},  // leading zeros are not significant
      {"123456789", 0},  // nine significant digits do not fit
      {"FFFFFFFFF", 0},
      {" 3C ", 0x3C},
      {"", 0},
      {"  ", 0},
      {"XYZ", 0},
      {"1G", 0},
      {"-1", 0},
      {"0x10", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(HexValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(FloatValue, Cases) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"545.4", 545.4}, {"-0.5", -0.5}, {" 46.9 ", 46.9}, {"12", 12.0}, {"1e3", 1000.0},
      {"", 0.0},        {"  ", 0.0},    {"abc", 0.0},     {"1,5", 0.0}, {"4807.038N", 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FloatValue(c.text), c.value) << c.text;
}

}  // namespace
}  // namespace quarnel
