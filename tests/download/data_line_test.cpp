/*
 * Tests the path a data line takes. ParseDataLine splits a framed line into a status, an address,
 * hex data and an erased flag. BlockAssembly places hex bytes at their addresses inside one block
 * and reports the exact holes. TakeDataLine joins the two: it places a line only when it matches
 * the shape of a line in the ranges that were asked for. In rescue mode it also takes lines whose
 * checksum failed.
 */
#include "download/data_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "download/block_assembly.h"
#include "download/line_intake.h"

namespace quarnel {
namespace {

// Frames a body the way the logger does, with a checksum that is the XOR of the body characters
// written as two upper-case hex digits. Any nonzero spoil is XORed in, so the checksum no longer
// matches.
std::string Framed(const std::string& body, int spoil = 0) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  sum ^= static_cast<uint8_t>(spoil);
  static constexpr char kHex[] = "0123456789ABCDEF";
  return "$" + body + "*" + kHex[sum >> 4] + kHex[sum & 15];
}

TEST(ParseDataLine, GoodDamagedShortErasedAndForeignLines) {
  using S = DataLine::Status;
  // A line counts as erased when 20 bytes of FF lead its data, even though a 00 byte follows them.
  const std::string erased(40, 'F');
  const struct {
    std::string line;
    S status;
    uint32_t address;
    std::string hex;
    bool erased;
  } cases[] = {
      {Framed("PMTK182,8,00010800,A1B2"), S::Good, 0x10800, "A1B2", false},
      {Framed("PMTK182,8,0,00"), S::Good, 0, "00", false},
      {Framed("PMTK182,8,00010800,A1B2", 0x55), S::BadChecksum, 0x10800, "A1B2", false},
      {"$PMTK182,8,00010800,A1B2", S::BadChecksum, 0x10800, "A1B2", false},  // no checksum
      {Framed("PMTK182,8,000108000,A1B2"), S::BadAddress, 0, "", false},     // nine digits
      {Framed("PMTK182,8,XYZ,A1B2"), S::BadAddress, 0, "", false},
      {Framed("PMTK182,8,00010800,"), S::NoData, 0x10800, "", false},
      {Framed("PMTK182,8,00010800,A1B"), S::NoData, 0x10800, "A1B", false},  // half a byte
      {Framed("PMTK182,8,00010800,A1G2"), S::NoData, 0x10800, "A1G2", false},
      {Framed("PMTK182,8,00020000," + erased + "00"), S::Good, 0x20000, erased + "00", true},
  };
  // A failed checksum still reports the address and data. A bad address clears both, and bad data
  // keeps the address.
  for (const auto& c : cases) {
    const DataLine d = ParseDataLine(c.line);
    EXPECT_EQ(d.status, c.status) << c.line;
    EXPECT_EQ(d.address, c.address) << c.line;
    EXPECT_EQ(std::string(d.hex), c.hex) << c.line;
    EXPECT_EQ(d.erased, c.erased) << c.line;
  }
}

TEST(BlockAssembly, LinesFindTheirPlaceAndTheHolesAreExact) {
  BlockAssembly b;
  b.Start(0x1000, 8);
  EXPECT_EQ(b.Missing(), (std::vector<FlashRange>{{0x1000, 8}}));
  EXPECT_TRUE(b.Add(0x1006, "0607"));
  EXPECT_TRUE(b.Add(0x1000, "0001"));
  EXPECT_EQ(b.Missing(), (std::vector<FlashRange>{{0x1002, 4}}));
  EXPECT_FALSE(b.Add(0x1008, "AA"));       // past the block
  EXPECT_FALSE(b.Add(0x1002, "0G"));       // not hex
  // The line starts one byte before the block, so its FF is dropped and 00 01 02 land at 0x1000 to
  // 0x1002. The first two of those bytes are already there, so only 0x1002 is new, and the hole
  // shrinks to 0x1003 with 3 bytes.
  EXPECT_TRUE(b.Add(0x0FFF, "FF000102"));  // only what lies inside is taken
  EXPECT_EQ(b.Missing(), (std::vector<FlashRange>{{0x1003, 3}}));
  EXPECT_EQ(b.Hex(8), "0001020000000607");
  // Five distinct bytes are held: 0x1000 to 0x1002, 0x1006 and 0x1007. Bytes that overlap are
  // counted once, and holes read back as 00 in Hex.
  EXPECT_EQ(b.Received(), 5u);
  EXPECT_TRUE(b.Add(0x1003, "030405"));
  EXPECT_TRUE(b.Complete());
  EXPECT_EQ(b.Hex(8), "0001020304050607");
}

// A line is placed only when it has the address and length of a line of a range asked for: a
// line cut short or run together with another on the way can pass the one-byte checksum, and
// its bytes would land at the wrong addresses.
TEST(TakeDataLine, OnlyLinesOfTheShapeAskedArePlaced) {
  using K = LineIntake::Kind;
  // The first range is two full lines of 2048 bytes. The second is a single short line of 0x308
  // bytes, so that line must be exactly that long.
  const std::vector<FlashRange> asked = {{0x10000, 0x1000}, {0x12000, 0x308}};
  // Builds a line whose data alternates C3 and 5A, with an eight-digit address.
  const auto line = [](uint32_t address, size_t bytes, int spoil = 0) {
    char head[32];
    std::snprintf(head, sizeof head, "PMTK182,8,%08X,", address);
    std::string data;
    for (size_t i = 0; i < bytes; ++i) data += i % 2 ? "5A" : "C3";
    return Framed(head + data, spoil);
  };
  const struct {
    const char* what;
    std::string line;
    bool takeDamaged;
    K kind;
  } cases[] = {
      {"first line", line(0x10000, 2048), false, K::Placed},
      {"second line", line(0x10800, 2048), false, K::Placed},
      {"short last line of a range", line(0x12000, 0x308), false, K::Placed},
      {"cut short, checksum fits", line(0x10000, 1998), false, K::Unasked},
      {"run together, longer", line(0x10800, 2100), false, K::Unasked},
      {"last line cut short", line(0x12000, 0x300), false, K::Unasked},
      {"not at a line start", line(0x10400, 2048), false, K::Unasked},
      {"outside what was asked", line(0x11000, 2048), false, K::Unasked},
      {"checksum failed", line(0x10000, 2048, 1), false, K::Damaged},
      {"checksum failed, rescue", line(0x10000, 2048, 1), true, K::Placed},
      {"cut short, checksum failed, rescue", line(0x10000, 1998, 1), true, K::Unasked},
  };
  for (const auto& c : cases) {
    BlockAssembly block;
    // The block covers 64 KiB from 0x10000, so it holds both asked ranges; any rejection in these
    // cases comes from the shape test, not from the block's limits.
    block.Start(0x10000, 0x10000);
    const LineIntake in = TakeDataLine(c.line, block, asked, c.takeDamaged);
    EXPECT_EQ(in.kind, c.kind) << c.what;
    // Only a Placed line may put bytes into the block. An unasked line or a damaged line leaves
    // the block empty.
    EXPECT_EQ(block.Received() > 0, c.kind == K::Placed) << c.what;
  }
}

}  // namespace
}  // namespace quarnel
