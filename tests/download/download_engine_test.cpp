#include "download/download_engine.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "download/download_rig.h"
#include "download/exchange.h"

namespace quarnel::test {
namespace {

TEST(BlockChoice, ItemIndexGivesSizeAndHandOverPeriod) {
  struct Case {
    int index, size, perFlush;
    bool valid;
  };
  for (const Case& c : {Case{0, 1024, 64, true}, Case{1, 2048, 32, true}, Case{2, 4096, 16, true},
                        Case{3, 8192, 8, true}, Case{4, 16384, 4, true}, Case{5, 32768, 2, true},
                        Case{6, 65536, 1, false}, Case{-1, 65536, 1, false}}) {
    const BlockChoice b = BlockChoiceFor(c.index);
    EXPECT_EQ(b.blockSize, c.size) << c.index;
    EXPECT_EQ(b.blocksPerFlush, c.perFlush) << c.index;
    EXPECT_EQ(b.valid, c.valid) << c.index;
  }
}

TEST(SkipFailedSectors, MovesPastConsecutiveFailedSectorsOnly) {
  std::array<uint8_t, 32> map;
  map.fill(0xFF);
  map[0] = 0xF9;  // sectors 1 and 2 failed
  map[1] = 0xFE;  // sector 8 failed
  EXPECT_EQ(SkipFailedSectors(0x00000, map), 0x00000);
  EXPECT_EQ(SkipFailedSectors(0x10000, map), 0x30000);
  EXPECT_EQ(SkipFailedSectors(0x80000, map), 0x90000);
  map.fill(0);  // everything failed: the search gives up past F80000
  EXPECT_EQ(SkipFailedSectors(0xF00000, map), 0xF90000);
}

TEST(HexText, MinimalOrPaddedUpperCase) {
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(0xFFFF0000u), "FFFF0000");
  EXPECT_EQ(HexText(0x10000, 6), "010000");
  EXPECT_EQ(HexText(0xABC, 8), "00000ABC");
}

TEST(ProgressBar, FillsShareOfWidthWithColoursAndFrame) {
  static constexpr ControlDef kDefs[] = {{"Bar", ControlType::Image, "", 0, 0, 100, 10, "", ""}};
  Form f2("F2", "", {0, 0, 300, 100}, kDefs);
  Control& bar = f2["Bar"];
  DrawProgressBar(bar, 50, 200);
  const auto& ops = bar.GetCanvas().Ops();
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].rect.width, 26);  // 50 x 100 / 200 + 1
  EXPECT_EQ(ops[0].brush.color, kBarFillColor);
  EXPECT_EQ(ops[0].pen.color, kBarBackColor);
  EXPECT_EQ(ops[1].brush.color, kBarBackColor);
  EXPECT_EQ(ops[2].pen.color, kBarFrameColor);
  DrawProgressBar(bar, 500, 200);  // limited to the width
  EXPECT_EQ(bar.GetCanvas().Ops()[0].rect.width, 100);
  DrawProgressBar(bar, 0, 0, true);
  EXPECT_EQ(bar.GetCanvas().Ops()[0].brush.color, kBarBackColor);
}

// A data line as the logger sends it, with its checksum (spoilt when asked).
std::string Framed(const std::string& body, bool corrupt = false) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  if (corrupt) sum ^= 0x55;
  return "$" + body + "*" + HexText(sum, 2);
}
std::string DataLine(uint32_t address, const std::string& hex, bool corrupt = false) {
  return Framed("PMTK182,8," + HexText(address, 8) + "," + hex, corrupt);
}

class BlockLadder : public ::testing::Test {
 protected:
  BlockLadder() {
    MainState& st = r.rig.state;
    st.BlockSize = 4096;
    st.BlocksPerFlush = 16;
    st.ReadAddress = 0x11000;
    st.DownloadCounter = 1;
    st.RecordCount = 100;
    st.InterBlockDelay = 3;
    st.FailSectorMap.fill(0xFF);
  }
  // One block of two lines (the second one bad when asked), acknowledged, then supervised.
  void Block(bool badLine) {
    MainState& st = r.rig.state;
    r.download.engine.RequestBlock();
    r.download.engine.ReceiveDataLine(DataLine(0x11000, std::string(4096, 'A')));
    r.download.engine.ReceiveDataLine(DataLine(0x11800, std::string(4096, 'B'), badLine));
    st.BlockAckOk = true;
    r.download.engine.BlockSupervision();
  }
  // The block's bytes as placed in the raw image.
  std::string Placed() const { return r.download.engine.RawImage().Bytes().substr(0x11000); }
  DownloadRig r;
};

// A bad line is asked for alone, by its own range; after four repeats it stays a hole of zeros
// of exactly its length, and what surrounds it keeps its place.
TEST_F(BlockLadder, ABadLineIsAskedForAloneThenLeftAsAHole) {
  MainState& st = r.rig.state;
  Block(true);
  EXPECT_EQ(st.RetryCount, 1);
  for (int i = 2; i <= 5; ++i) {
    r.download.engine.RequestBlock();
    EXPECT_EQ(r.Status(), "Retry " + std::to_string(i - 1) + ": 0x00011800");
    r.download.engine.ReceiveDataLine(DataLine(0x11800, std::string(4096, 'B'), true));
    st.BlockAckOk = true;
    r.download.engine.BlockSupervision();
    EXPECT_EQ(st.ReadAddress, i <= 4 ? 0x11000 : 0x12000);
  }
  EXPECT_EQ(st.InterBlockDelay, 8);  // one more tick of pause per checksum error
  EXPECT_EQ(r.Status(), "Downloaded: 0x011000");
  EXPECT_EQ(st.RetryCount, 0);
  EXPECT_EQ(r.rig.main["LabelErr"].Text(), "Skip: 1 (2,048 bytes missing)");
  EXPECT_EQ(r.download.engine.MissingRangesText(), "0x011800-0x011FFF");
  ASSERT_EQ(r.download.engine.RawImage().Holes().size(), 1u);
  EXPECT_EQ(r.download.engine.RawImage().Bytes().size(), 0x12000u);
  EXPECT_EQ(r.download.engine.RawImage().Bytes()[0x11000], '\xAA');
  EXPECT_EQ(r.download.engine.RawImage().Bytes()[0x11800], '\0');
}

// A line that comes clean when asked again fills its hole: the block is exact.
TEST_F(BlockLadder, ARepeatedLineFillsItsHole) {
  MainState& st = r.rig.state;
  Block(true);
  r.download.engine.RequestBlock();
  r.download.engine.ReceiveDataLine(DataLine(0x11800, std::string(4096, 'B')));
  st.BlockAckOk = true;
  r.download.engine.BlockSupervision();
  EXPECT_EQ(r.Status(), "Downloaded: 0x011000");
  EXPECT_EQ(Placed(), std::string(2048, '\xAA') + std::string(2048, '\xBB'));
  EXPECT_TRUE(r.download.engine.MissingRanges().empty());
}

TEST_F(BlockLadder, RescueModeTakesBadLinesAsReceived) {
  MainState& st = r.rig.state;
  st.RescueMode = true;
  r.rig.main["CheckBoxRescue"].SetChecked(true);
  Block(true);
  EXPECT_EQ(st.RetryCount, 0);
  EXPECT_EQ(st.ReadAddress, 0x12000);
  EXPECT_EQ(Placed(), std::string(2048, '\xAA') + std::string(2048, '\xBB'));
}

TEST_F(BlockLadder, LostLinesAreAskedForByTheirRange) {
  MainState& st = r.rig.state;
  // The first line of the block never arrived: the repeat asks for it alone.
  r.download.engine.RequestBlock();
  r.download.engine.ReceiveDataLine(DataLine(0x11800, std::string(4096, 'B')));
  st.BlockAckOk = true;
  r.download.engine.BlockSupervision();
  EXPECT_EQ(st.RetryCount, 1);
  r.download.engine.RequestBlock();
  EXPECT_EQ(r.Status(), "Retry 1: 0x00011000");
  r.download.engine.ReceiveDataLine(DataLine(0x11000, std::string(4096, 'A')));
  st.BlockAckOk = true;
  r.download.engine.BlockSupervision();
  EXPECT_EQ(r.Status(), "Downloaded: 0x011000");
  EXPECT_EQ(Placed(), std::string(2048, '\xAA') + std::string(2048, '\xBB'));
  // A line without an address is not placed anywhere.
  r.download.engine.RequestBlock();
  r.download.engine.ReceiveDataLine(Framed("PMTK182,8,0001200000" + std::string(40, 'A')));
  EXPECT_TRUE(st.BlockAddressError);
}

TEST_F(BlockLadder, ErasedDataEndsTheDownloadAfterTheBlock) {
  MainState& st = r.rig.state;
  r.download.engine.RequestBlock();
  r.download.engine.ReceiveDataLine(DataLine(0x11000, std::string(4096, 'F')));
  r.download.engine.ReceiveDataLine(DataLine(0x11800, std::string(4096, 'F')));
  EXPECT_TRUE(st.EndOfDataSeen);
  st.BlockAckOk = true;
  r.download.engine.BlockSupervision();
  EXPECT_TRUE(st.DownloadFinished);
  EXPECT_EQ(st.DownloadCounter, -1);
  EXPECT_TRUE(st.StopRequested);
}

TEST(EscapeKey, OutsideADownloadOnlyStops) {
  DownloadRig r;
  r.download.engine.EscapeKey();
  EXPECT_TRUE(r.rig.state.StopRequested);
  EXPECT_FALSE(r.rig.state.CancelRequested);
  r.rig.state.DownloadCounter = 5;
  r.download.engine.EscapeKey();
  EXPECT_TRUE(r.rig.state.CancelRequested);
  EXPECT_EQ(r.Status(), "Waiting of download cancellation ...");
}

TEST(DecodeReport, ASectorShortOfItsCountIsNamedInTheMonitor) {
  DownloadRig r;
  LogDecoder& dec = r.download.decoder;
  DecoderOptions o;
  o.recordCount = 100;
  dec.StartDownload(o, 45292.0);
  // A header announcing 5 records, then only erased flash: the sector at 0x20000 ends early.
  std::string bytes = std::string("\x05\x00\x3F\x00\x00\x00", 6) + std::string(506, '\xFF') +
                      std::string(1000, '\xFF');
  dec.ReadSectorHeader(AsLogBytes(bytes), {}, 0x20000);
  dec.DecodeSector(AsLogBytes(bytes).subspan(512));
  const auto& memo = r.rig.main["Memo1"].Lines();
  ASSERT_FALSE(memo.empty());
  EXPECT_EQ(memo.back(),
            "The image ends 1,512 bytes into sector 2 (0x020000), whose header announces 5 "
            "records; 0 were decoded.");
}

}  // namespace
}  // namespace quarnel::test
