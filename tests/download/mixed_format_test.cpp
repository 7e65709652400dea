// A log whose record format changed part-way (the logger writes a format-change marker): every
// record is decoded in the format it was written with, and the saved image is read the same way
// by gpsbabel, also when holes in it hid a sector header or the marker, for an MTK and a Holux
// M-241 layout.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "download/download_rig.h"
#include "download/peer_reader.h"
#include "download/raw_log_image.h"
#include "export/log_decoder.h"
#include "platform/clock.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::AllLogged;
using test::kGpsbabel;
using Point = test::PeerPoint;

constexpr uint32_t kNewFormat = 0x0002087F;

struct MixedLog {
  test::DownloadRig rig;
  explicit MixedLog(int formatCode = 0) : MixedLog(Options(formatCode)) {}
  explicit MixedLog(const sim::LoggerOptions& o) : rig(o) {
    // Set with another tool without erasing: the logger writes a format-change marker.
    rig.Logger().Flash().SetBitmask(kNewFormat);
    rig.Logger().LogBurst(1500);
  }
  static sim::LoggerOptions Options(int formatCode) {
    sim::LoggerOptions o;
    o.formatCode = formatCode;
    o.flashMiB = 2;
    o.logging = false;
    o.prefillRecords = 2500;
    return o;
  }
  // The address of the format-change marker.
  uint32_t FormatMarker() {
    const std::string head = std::string(7, '\xAA') + '\x02';
    const size_t at = rig.Logger().Flash().Image().find(head);
    EXPECT_NE(at, std::string::npos);
    return static_cast<uint32_t>(at);
  }
};

// What the program reads from `image` with its `holes`, decoded as a download does: the points,
// and the records the holes cut.
struct Decoded {
  std::vector<Point> points;
  std::vector<FlashRange> cutRecords;
};
Decoded Decode(const std::string& image, const std::vector<FlashRange>& holes, int formatCode) {
  RecordStore store;
  LogDecoder decoder(store);
  DecoderOptions o;
  o.formatCode = formatCode;
  o.recordCount = 1 << 30;
  o.loggerFormat = kNewFormat;
  decoder.StartDownload(o, RealClock().NowUtc());
  std::vector<ByteRange> unknown;
  for (const FlashRange& h : holes) unknown.push_back({h.address, h.length});
  decoder.DecodeImage(AsLogBytes(image), unknown);
  Decoded d;
  for (const LogRecord& r : store.Records())
    if (r.Kind == kKindFix || r.Kind == kKindFixWithSats)
      d.points.push_back({r.Latitude, r.Longitude});
  for (const ByteRange& c : decoder.CutRecords())
    d.cutRecords.push_back({static_cast<uint32_t>(c.offset), static_cast<uint32_t>(c.bytes)});
  return d;
}

TEST(MixedFormatLog, EveryRecordIsDecodedInTheFormatItWasWrittenWith) {
  MixedLog log;
  const auto& truth = log.rig.Logger().Flash().Logged();
  ASSERT_EQ(truth.size(), 4000u);
  ASSERT_TRUE(log.rig.Download());
  EXPECT_TRUE(test::MatchesGroundTruth(log.rig.Fixes(), truth));
  // The columns are those of both formats; each record knows its own.
  EXPECT_EQ(static_cast<uint32_t>(log.rig.rig.state.FlushFormatMask), 0x0002003Fu | 0x0002087Fu);
  EXPECT_EQ(log.rig.Fixes().front().Format, 0x0002003Fu);
  EXPECT_EQ(log.rig.Fixes().back().Format, 0x0002087Fu);
  EXPECT_TRUE(std::isnan(log.rig.Fixes().front().Heading));
  EXPECT_FALSE(std::isnan(log.rig.Fixes().back().Heading));

  if (!fs::exists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  const RawLogImage& raw = log.rig.download.engine.RawImage();
  const std::vector<Point> babel = test::PeerPoints(raw.SavedBytes(kNewFormat));
  EXPECT_EQ(babel.size(), truth.size());
  EXPECT_TRUE(AllLogged(babel, truth));
}

// Where a hole lies in a mixed log: at fixed addresses, or next to the format-change marker (at
// it, cutting the record before it, ending just before it, starting right after it).
struct HoleCase {
  const char* name;
  enum Anchor { kFlash, kMarker, kRecordBeforeMarker } anchor;
  std::vector<FlashRange> holes;  // addresses relative to the anchor
};

struct MixedModel {
  const char* name;
  int formatCode;
  const char* reader;  // gpsbabel's reader of this layout
};

void PrintTo(const MixedModel& m, std::ostream* os) {
  *os << m.name;
}

class MixedLogHoles : public ::testing::TestWithParam<MixedModel> {};

// The saved image gives gpsbabel no point that was not logged, and the program itself reads only
// logged records from it with its holes list, at least those it reads from the image as
// downloaded.
TEST_P(MixedLogHoles, SavedImageGivesOtherReadersNoInventedPoint) {
  if (!fs::exists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  const MixedModel& model = GetParam();
  MixedLog log(model.formatCode);
  const sim::FlashLog& flash = log.rig.Logger().Flash();
  const std::string image = flash.Image().substr(0, 4 * 0x10000);
  const auto& truth = flash.Logged();
  const uint32_t marker = log.FormatMarker();
  uint32_t recordBefore = 0;
  for (const sim::LoggedRecord& r : truth)
    if (r.address < marker) recordBefore = r.address;
  const uint32_t behind = marker - recordBefore;  // the record before the marker: its length
  ASSERT_TRUE(recordBefore > 0 && behind <= 64) << "no record right before the marker";

  const HoleCase cases[] = {
      {"first sector's header", HoleCase::kFlash, {{0, 0x200}}},
      {"mid-sector, two holes", HoleCase::kFlash, {{0x1000, 0x100}, {0x3000, 0x800}}},
      {"a later sector's header and first records", HoleCase::kFlash, {{0x10000, 0x1000}}},
      {"from the format-change marker on", HoleCase::kMarker, {{0, 0x300}}},
      {"cutting the record before the marker, over the marker",
       HoleCase::kRecordBeforeMarker,
       {{5, 0x300}}},
      {"cutting the record before the marker, ending with the marker",
       HoleCase::kRecordBeforeMarker,
       {{3, behind + 13}}},
      {"ending just before the marker", HoleCase::kMarker, {{-0x100u, 0x100}}},
      {"starting right after the marker", HoleCase::kMarker, {{16, 0x300}}},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FlashRange> holes = c.holes;
    const uint32_t base = c.anchor == HoleCase::kMarker               ? marker
                          : c.anchor == HoleCase::kRecordBeforeMarker ? recordBefore
                                                                      : 0;
    for (FlashRange& h : holes) h.address += base;
    std::string damaged = image;
    for (const FlashRange& h : holes) std::fill_n(damaged.begin() + h.address, h.length, '\0');
    const Decoded asRead = Decode(damaged, holes, model.formatCode);
    const std::string saved = PeerSafeImage(damaged, holes, kNewFormat, asRead.cutRecords);
    const std::vector<Point> babel = test::PeerPoints(saved, model.reader);
    EXPECT_FALSE(babel.empty());
    EXPECT_TRUE(AllLogged(babel, truth)) << babel.size() << " points";
    // The program's own reading of the saved image with its holes list.
    const Decoded again = Decode(saved, holes, model.formatCode);
    EXPECT_TRUE(AllLogged(again.points, truth)) << again.points.size() << " records";
    EXPECT_GE(again.points.size(), asRead.points.size());
    // A hole in the records is erased flash after the room for a marker.
    for (const FlashRange& h : holes) {
      if (h.address % 0x10000 < 0x200) continue;
      for (size_t i = h.address + 16; i < h.End(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(saved[i]), 0xFF) << "byte " << i;
    }
  }
}

// A download whose one unreadable line covers the format-change marker (for the MTK log the line
// starts inside a record): the saved image carries the change where other readers meet the hole.
TEST_P(MixedLogHoles, DownloadedImageCarriesALostMarkerToOtherReaders) {
  if (!fs::exists(kGpsbabel)) GTEST_SKIP() << "gpsbabel not installed";
  const MixedModel& model = GetParam();
  const uint32_t marker = MixedLog(model.formatCode).FormatMarker();
  const uint32_t line = marker / 0x800 * 0x800;
  sim::LoggerOptions o = MixedLog::Options(model.formatCode);
  o.badLines = {line};
  MixedLog log(o);
  const auto& truth = log.rig.Logger().Flash().Logged();
  ASSERT_GT(marker + 16, line + 0u);
  // Readers meet the hole at the start of the record it cuts, if it cuts one.
  const uint32_t length = truth[11].address - truth[10].address;
  uint32_t met = line;
  for (const sim::LoggedRecord& r : truth)
    if (r.address < line && r.address + length > line) met = r.address;
  if (model.formatCode == 0) {
    EXPECT_LT(met, line);
  }
  ASSERT_TRUE(log.rig.Download());
  const std::string& saved = log.rig.download.engine.RawImage().SavedBytes(kNewFormat);
  EXPECT_EQ(saved.substr(met, 8), std::string(7, '\xAA') + '\x02');
  const std::vector<Point> babel = test::PeerPoints(saved, model.reader);
  EXPECT_GT(babel.size(), truth.size() / 2);
  EXPECT_TRUE(AllLogged(babel, truth)) << babel.size() << " points";
}

INSTANTIATE_TEST_SUITE_P(Models, MixedLogHoles,
                         ::testing::Values(MixedModel{"Mtk", 0, "mtk-bin"},
                                           MixedModel{"HoluxM241", 1, "m241-bin"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnel
