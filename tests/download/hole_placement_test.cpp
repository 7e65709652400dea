// A data line that stays unreadable on every attempt, at the places where it hurts most: every
// record outside the holes is saved, the outcome names exactly the holes, and what is read is
// never taken from a hole (a header lost in a hole leaves the fail-sector map as it was); the
// saved image gives gpsbabel no point that was not logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/message_box.h"
#include "download/download_rig.h"
#include "download/exchange.h"
#include "download/peer_reader.h"
#include "support/stored_log.h"

namespace quarnel::test {
namespace {

constexpr uint32_t kLine = 0x800;

struct Placement {
  const char* name;
  std::vector<int64_t> badLines;
};

struct Model {
  const char* name;
  int formatCode;
  const char* reader;  // gpsbabel's reader of this layout
};

class HolePlacement : public ::testing::TestWithParam<std::tuple<Model, Placement>> {};

// The logged records that lie wholly outside the holes (a record ends where the next begins, or
// at its sector's end, or at the write position).
std::vector<sim::LoggedRecord> OutsideHoles(const std::vector<sim::LoggedRecord>& all,
                                            uint32_t pointer, const std::vector<int64_t>& bad) {
  std::vector<sim::LoggedRecord> kept;
  for (size_t i = 0; i < all.size(); ++i) {
    const uint32_t begin = all[i].address;
    const uint32_t sectorEnd = (begin | 0xFFFFu) + 1;
    const uint32_t end =
        i + 1 < all.size() ? std::min(all[i + 1].address, sectorEnd) : std::min(pointer, sectorEnd);
    bool hit = false;
    for (const int64_t b : bad) {
      const auto hole = static_cast<uint32_t>(b);
      if (begin < hole + kLine && end > hole) hit = true;
    }
    if (!hit) kept.push_back(all[i]);
  }
  return kept;
}

TEST_P(HolePlacement, EveryRecordOutsideTheHolesIsSavedAndTheHolesAreNamed) {
  const auto& [model, placement] = GetParam();
  // A Holux M-241 record is shorter: more of them fill the same sectors.
  sim::LoggerOptions o = StoredLog(model.formatCode == 1 ? 12000 : 8000, model.formatCode);
  o.badLines = placement.badLines;
  DownloadRig r(o);
  ASSERT_TRUE(r.Download());
  EXPECT_EQ(r.Status(), "Download completed.");

  std::vector<FlashRange> expected;
  for (const int64_t b : placement.badLines) expected.push_back({static_cast<uint32_t>(b), kLine});
  EXPECT_EQ(r.download.engine.MissingRanges(), expected);
  EXPECT_EQ(r.rig.device.run.DownloadMissing(),
            std::to_string(expected.size()) + (expected.size() == 1 ? " range" : " ranges") +
                " of " + GroupThousands(static_cast<int64_t>(RangeBytes(expected))) +
                " bytes could not be read: " + RangesText(expected, ", "));

  // The whole log was read: every byte outside the holes is the logger's.
  const std::string& raw = r.download.engine.RawImage().Bytes();
  const std::string& flash = r.Logger().Flash().Image();
  const uint32_t pointer = r.Logger().Flash().RecordPointer();
  ASSERT_GE(raw.size(), pointer);
  for (uint32_t a = 0; a < pointer; a += kLine) {
    bool hole = false;
    for (const FlashRange& h : expected) hole = hole || a == h.address;
    if (!hole) {
      ASSERT_TRUE(raw.compare(a, kLine, flash, a, kLine) == 0) << std::hex << a;
    }
  }
  // A sector header lost in a hole left every sector readable.
  for (const std::string& c : r.Logger().Commands())
    EXPECT_NE(c.rfind("$PMTK182,7,F90000", 0), 0u) << c;

  const auto& all = r.Logger().Flash().Logged();
  const std::vector<sim::LoggedRecord> kept = OutsideHoles(all, pointer, placement.badLines);
  ASSERT_LT(kept.size(), all.size());
  EXPECT_TRUE(MatchesGroundTruth(r.Fixes(), kept));

  // Other readers of the saved image, which know nothing of the holes, get no invented point.
  if (!HaveGpsbabel()) return;
  const std::string& saved =
      r.download.engine.RawImage().SavedBytes(static_cast<uint32_t>(r.rig.state.LogFormatMask));
  const std::vector<PeerPoint> points = PeerPoints(saved, model.reader);
  EXPECT_FALSE(points.empty());
  EXPECT_TRUE(AllLogged(points, all)) << points.size() << " points";
}

INSTANTIATE_TEST_SUITE_P(
    Places, HolePlacement,
    ::testing::Combine(::testing::Values(Model{"Mtk", 0, "mtk-bin"},
                                         Model{"HoluxM241", 1, "m241-bin"}),
                       ::testing::Values(Placement{"SectorHeader", {0x10000}},
                                         Placement{"FirstSectorsHeader", {0x0}},
                                         Placement{"FirstRecordLine", {0x10800}},
                                         Placement{"MidSector", {0x18000}},
                                         Placement{"LastLineOfSector", {0x1F800}},
                                         Placement{"TwoHolesInOneSector", {0x20800, 0x24000}})),
    [](const auto& p) {
      return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

}  // namespace
}  // namespace quarnel::test
