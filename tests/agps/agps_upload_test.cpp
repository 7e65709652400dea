// The AGPS update against the virtual logger in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agps/agps_rig.h"
#include "agps/loopback_servers.h"

namespace quarnel {
namespace {

using test::AgpsRig;
using test::kHour;
using test::MakeEpo;

TEST(AgpsUpload, SevenDayFileReachesTheLoggerAndTheStatusShowsIt) {
  AgpsRig rig;
  rig.UseFile(MakeEpo(kHour - 6, 28));  // the first segment already lies in the past
  EXPECT_FALSE(rig.main["GroupBoxAGPSserver"].Visible());
  EXPECT_TRUE(rig.main["GroupBoxAGPSFile"].Visible());
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Completed.");
  EXPECT_EQ(rig.main["LabelTest"].Text(),
            "MTK7d.EPO: 2024/04/30 18:00 to 2024/05/07 18:00 UTC (60bytes/sat. 7days)");
  EXPECT_EQ(rig.state.AgpsExpectedSets, 28);
  EXPECT_FALSE(rig.logger.Logger().BinaryMode());
  const auto& epo = rig.logger.Logger().Epo();
  EXPECT_EQ(epo.Sets(), 28);
  EXPECT_EQ(epo.FirstHour(), kHour - 6);
  EXPECT_EQ(epo.LastHour(), kHour - 6 + 27 * 6);
  EXPECT_EQ(rig.screen.Cursor(), CursorKind::Default);
  EXPECT_FALSE(rig.state.SendEchoOff);

  rig.Pump(500);  // the "$PMTK707" reply to the status query
  EXPECT_EQ(rig.state.AgpsSetCount, 28);
  EXPECT_NE(rig.main["LabelTTL"].Text().find("2024/04/30 18:00 to 2024/05/07 18:00 UTC"),
            std::string::npos)
      << rig.main["LabelTTL"].Text();
  EXPECT_EQ(rig.main["LabelAGPSremain"].Text().rfind("Remained:", 0), 0u)
      << rig.main["LabelAGPSremain"].Text();
  // The packets themselves are not echoed on the monitor.
  for (const std::string& line : rig.MonitorLines())
    EXPECT_EQ(line.find('\x04'), std::string::npos);
}

TEST(AgpsUpload, FourteenDayFileSendsTheLimitFromTheCurrentSegment) {
  AgpsRig rig;
  rig.clock.SetUtc(45413.0 + 0.5 + 0.1);  // inside the third segment
  rig.UseFile(MakeEpo(kHour, 56));
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Completed.");
  EXPECT_EQ(rig.state.AgpsExpectedSets, 28);
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 28);
  EXPECT_EQ(rig.logger.Logger().Epo().FirstHour(), kHour + 12);
}

TEST(AgpsUpload, DataWithoutUsefulSegmentsIsRefused) {
  AgpsRig rig;
  rig.state.QuitWhenDone = true;
  rig.UseFile(MakeEpo(kHour - 24 * 10, 28));  // ended three days ago
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Effective data is not included.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);

  rig.UseFile("");
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Data size is zero.");

  rig.main["LabeledEditAGPSSouce"].SetText((rig.dir / "missing.EPO").string());
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "File not found.");
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_EQ(rig.dialogs.messages.back().text, "File not found");
}

TEST(AgpsUpload, EscapeAbortsAndTheReceiverReturnsToNmea) {
  AgpsRig rig;
  rig.UseFile(MakeEpo(kHour, 28));
  rig.loop.AddTimer(1500, [&] { rig.state.StopRequested = true; });
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Aborted.");
  rig.Pump(500);
  EXPECT_FALSE(rig.logger.Logger().BinaryMode());
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);
  EXPECT_FALSE(rig.state.SendEchoOff);
}

TEST(AgpsUpload, SilentReceiverTimesOut) {
  test::VirtualRig rig;
  Agps agps(rig.svc);
  ASSERT_TRUE(rig.Open(115200));
  agps.UploadEpo(MakeEpo(kHour, 28), 45413.0);
  EXPECT_EQ(rig.main["LabelAGPSStatus"].Text(), "Start command Time over.");
  EXPECT_TRUE(rig.state.BinE8Seen);
  EXPECT_FALSE(rig.state.OperationBusy);
}

TEST(AgpsPanel, QueryResetAndPortChecks) {
  AgpsRig rig;
  rig.UseFile(MakeEpo(kHour, 28));
  rig.main["ButtonUpdate"].UserClick();
  rig.Pump(500);
  rig.dialogs.answers.push_back(MessageResult::Yes);
  rig.main["ButtonReset"].UserClick();
  rig.Pump(500);
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);
  EXPECT_EQ(rig.main["LabelAGPSremain"].Text(), "No AGPS data");

  rig.screen.SetCursor(CursorKind::Wait);  // another operation runs
  EXPECT_FALSE(rig.agps.PortUsable());
  rig.screen.SetCursor(CursorKind::Default);
  rig.device.link.ClosePort();
  const size_t shown = rig.dialogs.messages.size();
  rig.main["ButtonQuery"].UserClick();
  ASSERT_EQ(rig.dialogs.messages.size(), shown + 1);
  EXPECT_EQ(rig.dialogs.messages.back().text, "RS-232C port is not open.");
}

TEST(AgpsPanel, ProxyTypeAndSourceGroups) {
  AgpsRig rig;
  rig.main["ComboBoxPROXYtype"].UserSetText("Transparent");
  EXPECT_EQ(rig.main["ComboBoxPROXYtype"].Hint(),
            "First USER and PASS for firewall then for target host");
  rig.main["ComboBoxPROXYtype"].UserSetText("bogus");
  EXPECT_EQ(rig.main["ComboBoxPROXYtype"].Text(), "UserSite");
  rig.main["RadioButtonHTTP"].UserClick();
  EXPECT_TRUE(rig.main["GroupBoxHTTPserver"].Visible());
  EXPECT_FALSE(rig.main["GroupBoxProxyServer"].Visible());
  EXPECT_FALSE(rig.main["GroupBoxAGPSFile"].Visible());
}

TEST(AgpsHttp, DownloadsUploadsAndKeepsACopy) {
  std::string why;
  test::LoopbackServers* servers = test::LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  const std::string site = "http://127.0.0.1:" + std::to_string(servers->Port("http")) + "/";
  AgpsRig rig;
  servers->Put("MTK7d.EPO", MakeEpo(kHour - 6, 28));
  std::filesystem::create_directories(rig.dir / "copies");
  rig.main["RadioButtonHTTP"].UserClick();
  rig.main["LabeledEditHTTP"].SetText(" " + site + "MTK7d.EPO ");
  rig.main["CheckBoxSaveHTTPepo"].SetChecked(true);
  rig.main["LabeledEditAGPSSouce"].SetText((rig.dir / "copies").string());
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Completed.");
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 28);
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "copies" / "MTK7d.EPO"));

  rig.main["LabeledEditHTTP"].SetText(site + "missing.EPO");
  rig.state.QuitWhenDone = true;
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "File not found.");
  EXPECT_FALSE(rig.state.QuitWhenDone) << "a failed unattended update must not quit as a success";
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_NE(rig.dialogs.messages.back().text.find("404"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
