/*
 * Checks the log status panel against the simulated logger. RecordCountText turns a record count
 * into text with a fill share, and ShowFailSectors counts the clear bits of a hex sector map. The
 * refresh button, the last-sector probe and the status query fill the labels. A slow reply to a
 * settings query sets SlowLink.
 */
#include "download/log_status.h"

#include <gtest/gtest.h>

#include "download/download_rig.h"

namespace quarnel::test {
namespace {

TEST(RecordCountText, FillLevelByProbeAndMethod) {
  // 0x800000 bytes used of a 16 MiB flash (16 << 20) gives 50.0%.
  EXPECT_EQ(RecordCountText(12345, 0x800000, 16 << 20, 65535, 0), "12,345 (50.0%)");
  // A zero probe or a zero flash size shows only the count, with no share.
  EXPECT_EQ(RecordCountText(12345, 0x800000, 16 << 20, 0, 0), "12,345");
  EXPECT_EQ(RecordCountText(12345, 0x800000, 0, 65535, 0), "12,345");
  // 0x400000 of 16 MiB is 25.0%.
  EXPECT_EQ(RecordCountText(12345, 0x400000, 16 << 20, 0x1234, 4), "12,345 (25.0%)");
  EXPECT_EQ(RecordCountText(12345, 0x400000, 16 << 20, 0x1234, 2), "12,345 (100%)");
}

TEST(ShowFailSectors, ShareAndCountOfClearBits) {
  DownloadRig r;
  Control& label = r.rig.main["LabelFailSector"];
  // 64 hex digits hold 256 bits. All set means no sector failed, so a clear bit marks a failed
  // sector.
  const std::string good(64, 'F');
  r.download.status.ShowFailSectors(good);
  EXPECT_EQ(label.Text(), "0.0% (0/256)");
  std::string one = good;
  // '7' is 0111, which has one clear bit: 1/256 rounds to 0.4%.
  one[5] = '7';
  r.download.status.ShowFailSectors(one);
  EXPECT_EQ(label.Text(), "0.4% (1/256)");
  EXPECT_EQ(label.Hint(), one);
  // The sum has fifteen terms, one for each digit 0 to E, so 'F' and the non-hex 'x' both add
  // nothing.
  EXPECT_EQ(CountFailedSectorBits("0123456789ABCDEFx"),
            4 + 3 + 3 + 2 + 3 + 2 + 2 + 1 + 3 + 2 + 2 + 1 + 2 + 1 + 1);
}

TEST(LogStatus, RefreshAndStatusFillThePanelFromTheLogger) {
  sim::LoggerOptions o;
  o.flashMiB = 2;
  o.prefillRecords = 500;
  o.logging = false;
  DownloadRig r(o);
  r.rig.hooks.ShowFlashSize = [&] { r.rig.state.FlashBytes = 2 << 20; };
  r.rig.main["ButtonRefreshLog"].UserClick();
  EXPECT_EQ(r.rig.main["LabelFlashID"].Text().empty(), false);
  EXPECT_EQ(r.rig.state.FlashBytes, 2 << 20);
  EXPECT_EQ(r.rig.main["LabelLogStatus"].Text(), "Log Stopped");
  EXPECT_FALSE(r.rig.state.SlowLink);
  r.rig.state.CommandBusy = true;
  r.download.status.LastSectorProbe();
  r.rig.state.CommandBusy = false;
  EXPECT_EQ(r.rig.state.LastSectorProbe, 65535);
  // 0x1F0000 is the start of the last 64 KiB sector of the 2 MiB flash.
  EXPECT_EQ(r.Logger().Commands().back().substr(0, 20), "$PMTK182,7,1F0000,2*");
  r.download.status.QueryLogStatus();
  const auto pointer = static_cast<double>(r.Logger().Flash().RecordPointer());
  char expect[64];
  // The share is the logger's record pointer over the 2 MiB flash size.
  std::snprintf(expect, sizeof expect, "500 (%3.1f%%)", pointer / (2 << 20) * 100);
  EXPECT_EQ(r.rig.main["LabelLogCount"].Text(), expect);
  r.download.status.ClearLogStatus();
  EXPECT_EQ(r.rig.main["LabelLogCount"].Text(), "");
}

TEST(LogStatus, SlowDistanceAcknowledgementMarksASlowLink) {
  sim::LoggerOptions o;
  // A 300 ms reply delay is enough for QueryLogSettings to set SlowLink.
  o.replyDelayMs = 300;
  DownloadRig r(o);
  r.download.status.QueryLogSettings();
  EXPECT_TRUE(r.rig.state.SlowLink);
}

}  // namespace
}  // namespace quarnel::test
