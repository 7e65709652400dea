// EPO retrieval by FTP: the FTP client against a real FTP server on loopback, directly and
// through a scripted proxy of each style, and the update run's FTP source end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agps/agps.h"
#include "agps/agps_rig.h"
#include "agps/ftp_session.h"
#include "agps/loopback_servers.h"

namespace quarnel {
namespace {

using test::AgpsRig;
using test::kHour;
using test::LoopbackServers;
using test::MakeEpo;
using Servers = LoopbackServers;

// 2024-04-29 00:00 UTC: two days before the virtual logger's time.
const std::chrono::system_clock::time_point kTwoDaysBefore =
    std::chrono::sys_days{std::chrono::year{2024} / 4 / 29};
constexpr int64_t kTwoDaysBeforeUnix = 1714348800;

std::string TestBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

FtpRequest Direct(const LoopbackServers& servers, const std::string& file) {
  FtpRequest r;
  r.host = "127.0.0.1";
  r.port = servers.Port("ftp");
  r.user = Servers::kUser;
  r.password = Servers::kPassword;
  r.file = file;
  return r;
}

FtpRequest Proxied(const LoopbackServers& servers, ProxyType style, const std::string& file) {
  FtpRequest r = Direct(servers, file);
  r.proxyStyle = static_cast<int>(style);
  r.proxyHost = "localhost";
  r.proxyPort = servers.Port(ProxyTypeText(style));
  r.proxyUser = Servers::kFwUser;
  r.proxyPassword = Servers::kFwPassword;
  return r;
}

struct Fetched {
  FtpFileInfo info;
  FetchResult result;
  std::vector<int64_t> progress;
  std::string connectError;
};

Fetched Fetch(const FtpRequest& request) {
  Fetched f;
  FtpSession session(request);
  if (!session.Connect()) {
    f.connectError = session.Error();
    return f;
  }
  f.info = session.QueryFile();
  if (f.info.ok) f.result = session.Download([&](int64_t n) { f.progress.push_back(n); });
  return f;
}

TEST(FtpSession, DirectTransferGivesSizeDateAndBytesWithProgress) {
  std::string why;
  LoopbackServers* servers = LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  const std::string bytes = TestBytes(53760);
  servers->Put("direct.EPO", bytes, kTwoDaysBefore);
  for (const bool anonymous : {false, true}) {
    SCOPED_TRACE(anonymous ? "anonymous" : "with user");
    FtpRequest r = Direct(*servers, "/direct.EPO");
    if (anonymous) r.user = r.password = "";
    const Fetched f = Fetch(r);
    ASSERT_EQ(f.connectError, "");
    ASSERT_TRUE(f.info.ok) << f.info.error;
    EXPECT_EQ(f.info.size, 53760);
    EXPECT_EQ(f.info.modifiedUnix, kTwoDaysBeforeUnix);
    ASSERT_TRUE(f.result.ok) << f.result.error;
    EXPECT_TRUE(f.result.data == bytes) << "binary transfer changed the bytes";
    ASSERT_FALSE(f.progress.empty());
    EXPECT_EQ(f.progress.back(), 53760);
    EXPECT_TRUE(std::is_sorted(f.progress.begin(), f.progress.end()));
  }
}

// Each proxy accepts only its own style's logon sequence and the firewall's password, so a
// style that sends the wrong sequence fails here.
TEST(FtpSession, EveryProxyStyleLogsOnAndFetches) {
  std::string why;
  LoopbackServers* servers = LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  const std::string bytes = TestBytes(7680 * 2 + 5);
  servers->Put("proxied.EPO", bytes, kTwoDaysBefore);
  struct Case {
    ProxyType style;
    bool firewallLogon;  // the proxy checks its own user and password
  };
  for (const Case c :
       {Case{ProxyType::UserSite, false}, Case{ProxyType::Site, true}, Case{ProxyType::Open, false},
        Case{ProxyType::UserPass, true}, Case{ProxyType::Transparent, true},
        Case{ProxyType::HttpProxyWithFtp, true}}) {
    SCOPED_TRACE(ProxyTypeText(c.style));
    const Fetched f = Fetch(Proxied(*servers, c.style, "proxied.EPO"));
    ASSERT_EQ(f.connectError, "");
    ASSERT_TRUE(f.info.ok) << f.info.error;
    EXPECT_EQ(f.info.size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(f.info.modifiedUnix, kTwoDaysBeforeUnix);
    ASSERT_TRUE(f.result.ok) << f.result.error;
    EXPECT_TRUE(f.result.data == bytes);
    EXPECT_FALSE(f.progress.empty());

    const Fetched missing = Fetch(Proxied(*servers, c.style, "missing.EPO"));
    EXPECT_TRUE(missing.info.notFound) << missing.connectError << missing.info.error;

    if (!c.firewallLogon) continue;
    FtpRequest wrong = Proxied(*servers, c.style, "proxied.EPO");
    wrong.proxyPassword = "Wr0ng-proxypw";
    const Fetched refused = Fetch(wrong);
    const std::string error = refused.connectError + refused.info.error;
    EXPECT_FALSE(refused.info.ok);
    EXPECT_NE(error, "");
    // The proxies quote the refused line; the password must not come back with it.
    EXPECT_EQ(error.find("Wr0ng-proxypw"), std::string::npos) << error;
    EXPECT_EQ(error.find(Servers::kPassword), std::string::npos) << error;
  }
}

TEST(FtpSession, FailuresAreReportedWithoutPasswords) {
  std::string why;
  LoopbackServers* servers = LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  servers->Put("there.EPO", TestBytes(100));

  const Fetched missing = Fetch(Direct(*servers, "missing.EPO"));
  EXPECT_TRUE(missing.info.notFound);
  EXPECT_FALSE(missing.info.ok);

  // RETR refused (the file went away after SIZE): notFound from the download.
  {
    FtpSession session(Direct(*servers, "gone.EPO"));
    servers->Put("gone.EPO", TestBytes(10));
    ASSERT_TRUE(session.Connect());
    ASSERT_TRUE(session.QueryFile().ok);
    std::filesystem::remove(servers->Root() / "gone.EPO");
    const FetchResult r = session.Download({});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.notFound) << r.error;
  }

  FtpRequest badLogon = Direct(*servers, "there.EPO");
  badLogon.password = "Bad-serverpw";
  const Fetched refused = Fetch(badLogon);
  EXPECT_NE(refused.connectError, "");
  EXPECT_EQ(refused.connectError.find("Bad-serverpw"), std::string::npos);

  // A server that accepts the connection and never answers: the reply time-out ends it.
  FtpRequest silent = Direct(*servers, "there.EPO");
  silent.port = servers->Port("Silent");
  silent.transferTimeoutMs = 200;
  const auto start = std::chrono::steady_clock::now();
  const Fetched mute = Fetch(silent);
  EXPECT_NE(mute.connectError.find("did not answer in time"), std::string::npos)
      << mute.connectError;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  FtpRequest nobody = Direct(*servers, "there.EPO");
  nobody.port = 1;  // nothing listens there
  EXPECT_NE(Fetch(nobody).connectError.find("Could not connect"), std::string::npos);
}

TEST(FtpSession, ReplyParsers) {
  EXPECT_EQ(ParseFtpTime("20240429000000"), kTwoDaysBeforeUnix);
  EXPECT_EQ(ParseFtpTime("20240429000001.123"), kTwoDaysBeforeUnix + 1);
  for (const char* bad : {"", "2024042900000", "20241329000000", "20240429250000", "2024042900000x",
                          "20240429000000x"})
    EXPECT_EQ(ParseFtpTime(bad), -1) << bad;
  EXPECT_EQ(ParsePassivePort("227 Entering Passive Mode (127,0,0,1,195,80)."), 195 * 256 + 80);
  EXPECT_EQ(ParsePassivePort("227 =127,0,0,1,4,1"), 1025);  // no brackets
  for (const char* bad :
       {"227 Entering Passive Mode (127,0,0,1,195)", "227 (1,2,3,4,5,256)", "227"})
    EXPECT_EQ(ParsePassivePort(bad), 0) << bad;
}

// The FTP source of the update run, through a proxy, with the virtual logger on the line.
struct FtpUpdate : AgpsRig {
  explicit FtpUpdate(const LoopbackServers& servers) {
    main["RadioButtonFTP"].UserClick();
    main["LabeledEditFTPhost"].SetText(" 127.0.0.1 ");
    main["LabeledEditFTPport"].SetText(std::to_string(servers.Port("ftp")));
    main["LabeledEditFTPuser"].SetText(Servers::kUser);
    main["LabeledEditFTPpass"].SetText(Servers::kPassword);
    main["CheckBoxProxyAuto"].SetChecked(false);
    main["CheckBoxUseProxy"].SetChecked(true);
    main["ComboBoxPROXYtype"].SetText("UserPass");
    main["LabeledEditPROXYhost"].SetText("127.0.0.1");
    main["LabeledEditPROXYport"].SetText(std::to_string(servers.Port("UserPass")));
    main["LabeledEditPROXYuser"].SetText(Servers::kFwUser);
    main["LabeledEditPROXYpass"].SetText(Servers::kFwPassword);
    state.QuitWhenDone = true;
  }
  void Run(const std::string& file) {
    state.AutoAgps = true;  // each run is the update of /G
    main["LabeledEditFilename"].SetText(file);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    main["ButtonUpdate"].UserClick();
    printed += testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  }
  // Everything the run showed or printed.
  std::string Shown() {
    std::string all = printed;
    for (const std::string& line : MonitorLines()) all += line + "\n";
    for (const auto& m : dialogs.messages) all += m.text + "\n";
    for (const char* label : {"LabelAGPSStatus", "LabelTest", "LabelTTL", "LabelAGPSremain"})
      all += main[label].Text() + "\n";
    return all;
  }
  std::string printed;
};

TEST(AgpsFtp, UpdateThroughProxyUploadsKeepsACopyAndShowsNoPassword) {
  std::string why;
  LoopbackServers* servers = LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  servers->Put("MTK7d.EPO", MakeEpo(kHour - 6, 28), kTwoDaysBefore);
  FtpUpdate rig(*servers);
  rig.main["CheckBoxSaveEPO"].SetChecked(true);
  rig.main["LabeledEditAGPSSouce"].SetText((rig.dir / "old.EPO").string());
  rig.Run("/MTK7d.EPO");
  EXPECT_EQ(rig.Status(), "Completed.");
  EXPECT_EQ(rig.main["LabelTest"].Text().rfind("MTK7d.EPO: 2024/04/30 18:00 to", 0), 0u)
      << rig.main["LabelTest"].Text();
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 28);
  EXPECT_TRUE(rig.state.QuitWhenDone);
  const std::filesystem::path copy = rig.dir / "MTK7d.EPO";
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(std::filesystem::file_size(copy), 28u * 1920);
  const auto copyTime = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(copy));
  EXPECT_LT(std::chrono::abs(copyTime - kTwoDaysBefore), std::chrono::seconds(2));

  // A refused logon quotes the line it refused; no password reaches a message or the monitor.
  rig.main["LabeledEditPROXYpass"].SetText("Wr0ng-proxypw");
  rig.Run("/MTK7d.EPO");
  EXPECT_EQ(rig.Status(), "Aborted.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_EQ(rig.dialogs.messages.back().kind, MessageKind::Error);
  EXPECT_TRUE(rig.main["LabeledEditFTPpass"].Password() &&
              rig.main["LabeledEditPROXYpass"].Password())
      << "password fields show their text masked";
  const std::string shown = rig.Shown();
  for (const char* secret : {Servers::kPassword, Servers::kFwPassword, "Wr0ng-proxypw"})
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in:\n" << shown;
}

// A 7-day file modified two days before now covers sets starting up to 4.75 days from now.
TEST(AgpsFtp, ServerFileNoNewerThanTheReceiversDataIsNotFetched) {
  std::string why;
  LoopbackServers* servers = LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  servers->Put("MTK7d.EPO", MakeEpo(kHour - 6, 28), kTwoDaysBefore);
  FtpUpdate rig(*servers);
  const double now = rig.clock.NowUtc();

  rig.state.AgpsEnd = now + 5;
  rig.Run("MTK7d.EPO");
  EXPECT_EQ(rig.Status(), "Aborted.");
  ASSERT_FALSE(rig.dialogs.messages.empty());
  EXPECT_EQ(rig.dialogs.messages.back().text,
            "New AGPS file doesn't exist.\r\nPlease update it later.");
  EXPECT_FALSE(rig.state.QuitWhenDone);
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 0);

  rig.state.AgpsEnd = now + 4;
  rig.state.QuitWhenDone = true;
  rig.Run("MTK7d.EPO");
  EXPECT_EQ(rig.Status(), "Completed.");
  EXPECT_EQ(rig.logger.Logger().Epo().Sets(), 28);
}

// Every failure of an unattended FTP update clears QuitWhenDone, so /G does not end as a success.
TEST(AgpsFtp, FailuresStopTheRunAndClearQuitWhenDone) {
  std::string why;
  LoopbackServers* servers = LoopbackServers::Get(why);
  if (!servers) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    std::function<void(FtpUpdate&)> setUp;
    const char* status;
    const char* message;  // nullptr: no message box
  };
  const Case cases[] = {
      {"missing file", [](FtpUpdate&) {}, "File not found.", nullptr},
      {"proxy port empty", [](FtpUpdate& r) { r.main["LabeledEditPROXYport"].SetText(""); },
       "Aborted.", "Parameter of Proxy is insufficient."},
      {"no server host", [](FtpUpdate& r) { r.main["LabeledEditFTPhost"].SetText("  "); },
       "Aborted.", "Parameter of the FTP server is insufficient."},
      {"proxy unreachable", [](FtpUpdate& r) { r.main["LabeledEditPROXYport"].SetText("1"); },
       "Aborted.", "Could not connect to 127.0.0.1:1 (Connection refused)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FtpUpdate rig(*servers);
    c.setUp(rig);
    rig.Run("missing.EPO");
    EXPECT_EQ(rig.Status(), c.status);
    EXPECT_FALSE(rig.state.QuitWhenDone);
    EXPECT_EQ(rig.screen.Cursor(), CursorKind::Default);
    if (c.message) {
      ASSERT_FALSE(rig.dialogs.messages.empty());
      EXPECT_EQ(rig.dialogs.messages.back().text, c.message);
    } else {
      EXPECT_TRUE(rig.dialogs.messages.empty());
    }
  }
}

// The desktop's proxy environment, read as the proxy fields want it.
TEST(AgpsProxy, AutoSettingReadsTheProxyEnvironment) {
  const char* names[] = {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"};
  std::vector<std::optional<std::string>> saved;
  for (const char* n : names) {
    const char* v = std::getenv(n);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    ::unsetenv(n);
  }
  struct Case {
    const char* variable;  // nullptr: none set
    const char* value;
    bool useProxy;
    const char* host;
    const char* port;
  };
  const Case cases[] = {
      {"ftp_proxy", "ftp://gw.example:2121/", true, "gw.example", "2121"},
      {"FTP_PROXY", "gw.example:8080", true, "gw.example", "8080"},  // its port is kept
      {"ftp_proxy", "gw.example", true, "gw.example", "9999"},       // no port: the old one stays
      // Web and SOCKS proxies are no FTP proxies: "Use proxy" goes off, the fields stay.
      {"ftp_proxy", "http://gw.example:2121/", false, "old.host", "9999"},
      {"all_proxy", "socks://user:pw@gw.example:80", false, "old.host", "9999"},
      {nullptr, nullptr, false, "old.host", "9999"},  // none: only the box changes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "none");
    test::VirtualRig rig;
    Agps agps(rig.svc);
    rig.main["CheckBoxUseProxy"].SetChecked(!c.useProxy);
    rig.main["LabeledEditPROXYhost"].SetText("old.host");
    rig.main["LabeledEditPROXYport"].SetText("9999");
    if (c.variable) ::setenv(c.variable, c.value, 1);
    agps.ProxyAutoSetting();
    if (c.variable) ::unsetenv(c.variable);
    EXPECT_EQ(rig.main["CheckBoxUseProxy"].Checked(), c.useProxy);
    EXPECT_EQ(rig.main["LabeledEditPROXYhost"].Text(), c.host);
    EXPECT_EQ(rig.main["LabeledEditPROXYport"].Text(), c.port);
  }
  for (size_t i = 0; i < saved.size(); ++i)
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
}

}  // namespace
}  // namespace quarnel
