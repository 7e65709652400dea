// The AGPS update against the virtual logger in virtual time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "agps/agps.h"
#include "agps/epo_data.h"
#include "agps/epo_fetch.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include "lib/in_process_link.h"
#include "platform/paths.h"
#include "support/virtual_rig.h"

namespace quarnel {
namespace {

constexpr uint32_t kHour = 388488;  // 2024-05-01 00:00 in GPS hours: the logger's start

std::string MakeEpo(uint32_t firstHour, int segments) {
  std::string data;
  for (int s = 0; s < segments; ++s) {
    const uint32_t hour = firstHour + 6 * static_cast<uint32_t>(s);
    for (int sat = 0; sat < 32; ++sat) {
      std::string record(60, static_cast<char>(sat + 1));
      record[0] = static_cast<char>(hour & 0xFF);
      record[1] = static_cast<char>(hour >> 8 & 0xFF);
      record[2] = static_cast<char>(hour >> 16);
      data += record;
    }
  }
  return data;
}

struct AgpsRig : test::VirtualRig {
  AgpsRig() {
    clock.SetUtc(45413.0);               // 2024-05-01 00:00, the virtual logger's own time
    main["PanelAGPS"].SetVisible(true);  // the AGPS panel is shown
    InstallAgps(svc, agps);
    EXPECT_TRUE(Open(115200));
    Pump(300);
    dir = std::filesystem::temp_directory_path() /
          ("quarnel_agps_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
  }
  ~AgpsRig() { std::filesystem::remove_all(dir); }

  // Chooses the file source with `data` as the EPO file.
  void UseFile(const std::string& data) {
    const std::string path = (dir / "MTK7d.EPO").string();
    std::ofstream(path, std::ios::binary) << data;
    main["RadioButtonFile"].UserClick();
    main["LabeledEditAGPSSouce"].SetText(path);
  }
  std::string Status() { return main["LabelAGPSStatus"].Text(); }

  sim::InProcessLogger logger{loop, port};
  Agps agps{svc};
  std::filesystem::path dir;
};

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

}  // namespace
}  // namespace quarnel

namespace quarnel {
namespace {

// A web server on loopback serving the folder of the rig (python3's http.server).
struct LocalWebServer {
  explicit LocalWebServer(const std::filesystem::path& dir) {
    port = 20000 + static_cast<int>(::getpid() % 20000);
    pidFile = dir / "server.pid";
    const std::string cmd = "python3 -m http.server " + std::to_string(port) +
                            " --bind 127.0.0.1 --directory '" + dir.string() +
                            "' >/dev/null 2>&1 & echo $! > '" + pidFile.string() + "'";
    ok = std::system(cmd.c_str()) == 0;
    for (int i = 0; ok && i < 50 && !HttpGet(Url("")).ok; ++i) usleep(100000);
  }
  ~LocalWebServer() {
    std::ifstream in(pidFile);
    long pid = 0;
    if (in >> pid && pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }
  std::string Url(const std::string& name) const {
    return "http://127.0.0.1:" + std::to_string(port) + "/" + name;
  }
  int port = 0;
  bool ok = false;
  std::filesystem::path pidFile;
};

TEST(AgpsHttp, DownloadsUploadsAndKeepsACopy) {
  AgpsRig rig;
  LocalWebServer server(rig.dir);
  ASSERT_TRUE(server.ok);
  std::ofstream(rig.dir / "MTK7d.EPO", std::ios::binary) << MakeEpo(kHour - 6, 28);
  std::filesystem::create_directories(rig.dir / "copies");
  rig.main["RadioButtonHTTP"].UserClick();
  rig.main["LabeledEditHTTP"].SetText(" " + server.Url("MTK7d.EPO") + " ");
  rig.main["CheckBoxSaveHTTPepo"].SetChecked(true);
  rig.main["LabeledEditAGPSSouce"].SetText((rig.dir / "copies").string());
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "Completed.");
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 28);
  EXPECT_TRUE(std::filesystem::exists(rig.dir / "copies" / "MTK7d.EPO"));

  rig.main["LabeledEditHTTP"].SetText(server.Url("missing.EPO"));
  rig.state.QuitWhenDone = true;
  rig.main["ButtonUpdate"].UserClick();
  EXPECT_EQ(rig.Status(), "File not found.");
  EXPECT_FALSE(rig.state.QuitWhenDone) << "a failed unattended update must not quit as a success";
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_NE(rig.dialogs.messages.back().text.find("404"), std::string::npos);
}

}  // namespace
}  // namespace quarnel
