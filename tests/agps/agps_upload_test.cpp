// The AGPS update against the virtual logger in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agps/agps_rig.h"
#include "agps/epo_data.h"
#include "agps/loopback_servers.h"
#include "platform/locale.h"

namespace quarnel {
namespace {

using test::AgpsRig;
using test::kDay;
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

// Every record of the sent range arrives, whatever the receiver's segment limit (a limit that
// is not a multiple of 3 leaves a last packet of 60 or 120 bytes) and for both record lengths.
// The file always holds more than the limit; its first segment lies in the past, its second
// covers the reference time (the computer's clock less 15 minutes).
TEST(AgpsUpload, EveryRecordArrivesWhateverTheSegmentLimit) {
  struct Case {
    int limit;
    int length;
  } cases[] = {{26, 60}, {27, 60}, {28, 60}, {29, 60}, {56, 60},
               {1, 60},  {26, 72}, {28, 72}, {5, 72}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", " << c.length << " bytes");
    sim::LoggerOptions options;
    options.epoSegmentLimit = c.limit;
    options.epoRecordBytes = c.length;
    AgpsRig rig(options);
    rig.state.EpoSegmentLimit = c.limit;
    rig.UseFile(MakeEpo(kHour - 12, c.limit + 4, c.length));
    rig.main["ButtonUpdate"].UserClick();
    EXPECT_EQ(rig.Status(), "Completed.");
    const auto& epo = rig.logger.Logger().Epo();
    EXPECT_EQ(epo.Records(), 32 * c.limit);
    EXPECT_EQ(epo.Sets(), c.limit);
    EXPECT_EQ(epo.FirstHour(), kHour - 6);  // the segment of the present, not the past one
    EXPECT_EQ(epo.LastHour(), kHour - 6 + 6 * static_cast<uint32_t>(c.limit - 1));
    EXPECT_EQ(rig.state.AgpsExpectedSets, c.limit);
    EXPECT_NE(rig.main["LabelTest"].Text().find(std::to_string(c.length) + "bytes/sat."),
              std::string::npos);

    rig.Pump(500);  // the receiver's status reply
    EXPECT_EQ(rig.state.AgpsSetCount, c.limit);
    const double first = kDay - 0.25;
    const std::string window = FormatDateTime("yyyy/mm/dd hh:nn", first) + " to " +
                               FormatDateTime("yyyy/mm/dd hh:nn", first + c.limit / 4.0) + " UTC";
    EXPECT_NE(rig.main["LabelTTL"].Text().find(window), std::string::npos)
        << rig.main["LabelTTL"].Text();
  }
}

// A receiver that stops acknowledging in the middle of the upload is sent back to NMEA output
// before anything else reaches it: the status query that follows gets its answer.
TEST(AgpsUpload, TimeOutMidUploadLeavesTheReceiverAnsweringNmea) {
  sim::LoggerOptions options;
  options.epoAckLimit = 10;  // packets 0..9; the wait for packet 12 times out
  AgpsRig rig(options);
  rig.state.QuitWhenDone = true;
  rig.state.AutoAgps = true;  // the update of /G
  rig.UseFile(MakeEpo(kHour, 28));
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "GPS answer Time over.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  EXPECT_FALSE(rig.state.OperationBusy);
  EXPECT_FALSE(rig.state.EpoBinaryActive);
  EXPECT_FALSE(rig.logger.Logger().BinaryMode());
  rig.Pump(500);
  // The query went out after the return to NMEA: the receiver read it as a command.
  const auto& commands = rig.logger.Logger().Commands();
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back().rfind("$PMTK607", 0), 0u) << commands.back();
  EXPECT_EQ(rig.main["LabelAGPSremain"].Text(), "No AGPS data");
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);
}

TEST(AgpsUpload, DataWithoutUsefulSegmentsIsRefused) {
  AgpsRig rig;
  rig.state.QuitWhenDone = true;
  rig.state.AutoAgps = true;                  // the update of /G
  rig.UseFile(MakeEpo(kHour - 24 * 10, 28));  // ended three days ago
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Effective data is not included.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);

  // Records of no length a receiver takes: nothing goes to the receiver.
  std::string odd = MakeEpo(kHour, 28, 100);
  rig.state.QuitWhenDone = true;
  rig.state.AutoAgps = true;  // the update of /G
  rig.UseFile(odd);
  const size_t commandsBefore = rig.logger.Logger().Commands().size();
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Unknown EPO data format.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  EXPECT_EQ(rig.logger.Logger().Commands().size(), commandsBefore);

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
  rig.state.QuitWhenDone = true;
  rig.state.AutoAgps = true;  // the update of /G
  rig.UseFile(MakeEpo(kHour, 28));
  rig.loop.AddTimer(1500, [&] { rig.state.StopRequested = true; });
  // A second click on Update meanwhile is ignored; it must not start a run of its own nor
  // take the Escape back.
  rig.loop.ScheduleIn(1510, [&] { rig.agps.ButtonUpdateClick(); });
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Aborted.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  EXPECT_FALSE(rig.logger.Logger().BinaryMode());  // sent back before the run ended
  rig.Pump(500);
  EXPECT_FALSE(rig.logger.Logger().BinaryMode());
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);
  EXPECT_FALSE(rig.state.SendEchoOff);
}

// Closing the window in the middle of an upload sends the receiver back to NMEA output
// before the port closes.
TEST(AgpsUpload, ClosingTheWindowReturnsTheReceiverToNmea) {
  AgpsRig rig;
  rig.UseFile(MakeEpo(kHour, 28));
  rig.loop.ScheduleIn(1500, [&] {
    ASSERT_TRUE(rig.logger.Logger().BinaryMode());
    rig.device.mainLoop.FormClose();
  });
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Aborted.");
  EXPECT_FALSE(rig.port.IsOpen());
  EXPECT_FALSE(rig.logger.Logger().BinaryMode());
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);
}

TEST(AgpsUpload, SilentReceiverTimesOutAndIsToldToReturnToNmea) {
  test::VirtualRig rig;
  test::ScriptedPeer peer(rig.loop, rig.port);
  Agps agps(rig.svc);
  ASSERT_TRUE(rig.Open(115200));
  agps.UploadEpo(MakeEpo(kHour, 28), kDay);
  EXPECT_EQ(rig.main["LabelAGPSStatus"].Text(), "Start command Time over.");
  EXPECT_FALSE(rig.state.OperationBusy);
  EXPECT_FALSE(rig.state.EpoBinaryActive);
  rig.Pump(100);
  // It may have switched to binary output without answering: the packet back follows.
  ASSERT_EQ(peer.Received().size(), 2u);
  EXPECT_EQ(peer.Received()[0].rfind("$PMTK253,1,115200*", 0), 0u);
  EXPECT_EQ(peer.Received()[1] + "\r\n", ToNmeaPacket(115200, rig.state.ModelKey));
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
  rig.state.AutoAgps = true;  // the update of /G
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "File not found.");
  EXPECT_FALSE(rig.state.QuitWhenDone) << "a failed unattended update must not quit as a success";
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_NE(rig.dialogs.messages.back().text.find("404"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
