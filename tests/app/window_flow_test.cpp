// The window's flows against the virtual logger, with modal windows waiting in the program's loop
// as they do on the desktop: what the user sees when the link is lost mid-download.
#include <gtest/gtest.h>

#include <string>

#include "support/engine_rig.h"

namespace quarnel {
namespace {

using test::EngineRig;

// The link lost mid-download: the download ends at once, one question offers the records
// received (no separate "disconnected" box on top of it), and the window returns to rest: no
// running download, Cancel and the logger's buttons disabled, no progress, no live fix left.
TEST(WindowFlow, LostLinkMidDownloadReturnsTheWindowToRest) {
  sim::LoggerOptions o;
  o.flashMiB = 2;
  o.prefillRecords = 6000;
  o.logging = false;
  o.hangUpAfterBytes = 150'000;
  EngineRig rig(o);
  rig.dialogs.modalLoop = &rig.loop;
  rig.dialogs.answers = {MessageResult::No};
  ASSERT_TRUE(rig.Connect());
  ASSERT_TRUE(rig.RunUntil([&] { return !rig.C("EditLat").Text().empty(); }, 5000));
  rig.C("ButtonDL").UserClick();
  ASSERT_TRUE(rig.C("PanelLog").Visible());
  const size_t before = rig.dialogs.messages.size();
  const int64_t start = rig.loop.NowMs();
  ASSERT_TRUE(rig.Download(120'000));
  EXPECT_LT(rig.loop.NowMs() - start, 30'000);

  ASSERT_EQ(rig.dialogs.messages.size(), before + 1);
  const std::string& question = rig.dialogs.messages.back().text;
  EXPECT_EQ(question.rfind("The download is incomplete:\r\nThe link to the logger was lost", 0), 0u)
      << question;
  EXPECT_NE(question.find("Save the "), std::string::npos);
  EXPECT_GT(rig.engine.records.Count(), 1000u);

  const MainState& st = rig.engine.state;
  EXPECT_EQ(st.DownloadCounter, -1);
  EXPECT_FALSE(st.CancelRequested);
  EXPECT_FALSE(st.OperationBusy);
  for (const char* name :
       {"ButtonCancel", "ButtonStartLog", "ButtonStopLog", "ButtonEraseLog", "ButtonDownload"})
    EXPECT_FALSE(rig.C(name).Enabled()) << name;
  EXPECT_TRUE(rig.C("ButtonSave").Enabled());
  EXPECT_TRUE(rig.C("ButtonOpenRs").Enabled());
  EXPECT_EQ(rig.C("LabelProgress").Text(), "");
  EXPECT_EQ(rig.C("LabelStatus").Text().rfind("The link to the logger was lost", 0), 0u);
  for (const char* name : {"EditLat", "EditLon", "EditTime", "EditUsat"})
    EXPECT_EQ(rig.C(name).Text(), "") << name;

  // A second later nothing has come back (the once-a-second work with the port closed).
  rig.RunUntil([] { return false; }, 2000);
  EXPECT_FALSE(rig.C("ButtonDownload").Enabled());
  EXPECT_EQ(rig.C("EditLat").Text(), "");
}

}  // namespace
}  // namespace quarnel
