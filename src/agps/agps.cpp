#include "agps/agps.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "agps/epo_data.h"
#include "agps/epo_fetch.h"
#include "agps/ftp_session.h"
#include "device/auto_run.h"
#include "device/command_channel.h"
#include "device/device_link.h"
#include "platform/locale.h"
#include "platform/paths.h"

namespace quarnel {
namespace {

constexpr const char* kProxyNames[] = {"None",        "UserSite",        "Site", "Open", "UserPass",
                                       "Transparent", "HttpProxyWithFtp"};
constexpr const char* kProxyHints[] = {
    "None",
    "UserSite (Send command USER user@hostname)",
    "Site (Send command SITE (with logon))",
    "Open (Send command OPEN)",
    "USER user@firewalluser@hostname / PASS pass@firewallpass",
    "First USER and PASS for firewall then for target host",
    "HTTP Proxy with FTP support",
};
constexpr int kInitialExpectedSets = 12;
constexpr int kStartWaitSteps = 600;  // x 10 ms: the binary-mode command's reply
constexpr int kAckWaitSteps = 1200;   // x 5 ms: an EPO acknowledgement or the return to NMEA

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

int IntOf(std::string_view text) {
  int64_t v = 0;
  return ParseInt(Trim(text), v) && v > 0 && v < 65536 ? static_cast<int>(v) : 0;
}

std::string AfterLastSlash(std::string_view s) {
  const size_t slash = s.find_last_of('/');
  return std::string(slash == std::string_view::npos ? s : s.substr(slash + 1));
}

}  // namespace

ProxyType ProxyTypeFromText(std::string_view text) {
  for (int i = 0; i < 7; ++i)
    if (text == kProxyNames[i]) return static_cast<ProxyType>(i);
  return ProxyType::UserSite;
}

const char* ProxyTypeText(ProxyType type) {
  return kProxyNames[static_cast<int>(type)];
}

const char* ProxyTypeHint(ProxyType type) {
  return kProxyHints[static_cast<int>(type)];
}

std::optional<ProxyAddress> ParseFtpProxy(std::string_view value) {
  std::string text = Trim(value);
  if (const size_t scheme = text.find("://"); scheme != std::string::npos) {
    std::string name = text.substr(0, scheme);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "ftp") return std::nullopt;
    text.erase(0, scheme + 3);
  }
  if (const size_t at = text.rfind('@'); at != std::string::npos) text.erase(0, at + 1);
  if (const size_t slash = text.find('/'); slash != std::string::npos) text.resize(slash);
  ProxyAddress out;
  size_t colon = text.find(':');
  if (!text.empty() && text.front() == '[') {  // [IPv6 address]:port
    const size_t close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = text.substr(1, close - 1);
    colon = text.find(':', close);
  } else {
    out.host = text.substr(0, colon);
  }
  if (colon != std::string::npos) {
    out.port = text.substr(colon + 1);
    if (IntOf(out.port) == 0) return std::nullopt;
  }
  if (out.host.empty()) return std::nullopt;
  return out;
}

std::string EpoCopyPath(std::string_view sourceText, std::string_view remoteName) {
  std::string name = AfterLastSlash(remoteName);
  if (name.empty()) name = "MTK8d.EPO";
  const std::string source(sourceText);
  const size_t slash = source.find_last_of('/');
  const size_t dot = source.find_last_of('.');
  const bool namesFile = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                         source.size() - dot == 4;
  std::string folder;
  if (namesFile) {
    folder = slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
  } else {
    folder = source;
    if (!folder.empty() && folder.back() != '/') folder += '/';
  }
  return folder + name;
}

Agps::Agps(Services& svc) : svc_(svc) {
  svc_.state.AgpsExpectedSets = kInitialExpectedSets;
}

bool Agps::PortOpen() const {
  return svc_.port.IsOpen();
}

int Agps::CurrentBaud() const {
  return svc_.port.IsOpen() ? svc_.port.Baud() : 0;
}

template <typename F>
bool Agps::WaitFor(int steps, int stepMs, F done) {
  for (int i = 0; i < steps && !done(); ++i) {
    if (!PortOpen() || svc_.state.Closing) break;
    svc_.channel->PumpDelay(stepMs);
  }
  return done();
}

void Agps::ClearStatusLabels() {
  for (const char* name : {"LabelTest", "LabelAGPSremain", "LabelTTL", "LabelAGPSStatus"})
    C(name).SetText("");
}

bool Agps::PortUsable() {
  MainState& st = svc_.state;
  st.StopRequested = false;
  if (st.Closing || !PortOpen()) {
    svc_.Message(svc_.Msg("RS-232C port is not open.", "RS-232Cポートが開いていません。"),
                 MessageKind::Information);
    return false;
  }
  return svc_.screen.Cursor() != CursorKind::Wait;
}

void Agps::RefuseUpload(const char* status) {
  Status(status);
  svc_.state.StopRequested = true;
  failed_ = true;
}

bool Agps::ReturnToNmea(bool awaitAck) {
  MainState& st = svc_.state;
  st.EpoBinaryActive = false;
  if (!PortOpen()) return false;
  st.BinDoneSeen = false;
  svc_.link->SendRaw(ToNmeaPacket(CurrentBaud(), st.ModelKey));
  return awaitAck && WaitFor(kAckWaitSteps, 5, [&] { return st.BinDoneSeen; });
}

void Agps::UploadEpo(std::string_view data, double referenceTime) {
  MainState& st = svc_.state;
  CommandChannel& ch = *svc_.channel;
  if (st.ReceiverUtc > 0)
    referenceTime = st.ReceiverUtc;
  else
    referenceTime -= 1.0 / 96;  // 15 minutes
  if (data.empty()) return RefuseUpload("Data size is zero.");
  // Segments and the start of sending follow the data's own record length; data whose records
  // cannot be found would be cut at the wrong places and is not sent at all.
  const int recordLength = UploadRecordLength(data);
  if (recordLength == 0) return RefuseUpload("Unknown EPO data format.");
  const std::optional<EpoSendRange> plan =
      PlanEpoUpload(data, recordLength, referenceTime, st.EpoSegmentLimit);
  if (!plan) return RefuseUpload("Effective data is not included.");
  const std::string_view send = data.substr(plan->offset, plan->bytes);

  Status("Sending to GPS Start...");
  st.OperationBusy = true;
  st.AckOk = st.AckFailed = st.AckRejected = false;
  // From the binary-mode command on, every way out sends the return-to-NMEA packet before
  // anything else goes to the receiver (the closing window sends it too while this is set).
  st.EpoBinaryActive = true;
  ch.SendCommand("$PMTK253,1," + std::to_string(CurrentBaud()));
  if (!WaitFor(kStartWaitSteps, 10, [&] { return st.AckOk || st.BinE9Seen; })) {
    Status("Start command Time over.");
    failed_ = true;
    ReturnToNmea(false);  // it may have switched without a word; one that did not ignores it
    st.OperationBusy = false;
    return;
  }
  ch.PumpDelay(50);
  st.SendEchoOff = true;
  st.BinAckSequence = 0;
  uint16_t sequence = 0;
  size_t sent = 0;
  bool ended = false;
  while (!ended && !st.StopRequested && PortOpen()) {
    const std::string_view piece = send.substr(sent, std::min(kEpoPieceBytes, send.size() - sent));
    sent += piece.size();
    ended = piece.empty();
    const std::string packet = ended ? EpoEndPacket() : EpoDataPacket(sequence, piece);
    ch.PumpDelay(10);
    svc_.link->SendRaw(packet);
    if (!ended && sequence % 4 == 0) {
      const uint16_t awaited = sequence;
      if (!WaitFor(kAckWaitSteps, 5,
                   [&] { return st.BinAckSeen && st.BinAckSequence >= awaited; })) {
        if (st.StopRequested || !PortOpen() || st.Closing) break;  // aborted, not timed out
        Status("GPS answer Time over.");
        failed_ = true;
        ReturnToNmea(true);
        st.OperationBusy = false;
        return;
      }
      st.BinAckSeen = false;
    }
    if (!ended) {
      const double share =
          send.empty() ? 100 : sequence * 180.0 / static_cast<double>(send.size()) * 100;
      Status("Sending to GPS (" + FormatFloat("%4.1f", share) + "%)");
    }
    sequence = static_cast<uint16_t>(sequence + 1);
  }
  st.AgpsExpectedSets = static_cast<int32_t>(sent / EpoSegmentBytes(recordLength));
  if (st.StopRequested || !PortOpen() || st.Closing) {
    Status("Aborted.");
    ReturnToNmea(true);
  } else {
    ch.PumpDelay(100);
    Status(ReturnToNmea(true) ? "Completed."
                              : "Error!!: Please reconnect after turnoff the power of GPS.");
  }
  st.OperationBusy = false;
}

void Agps::ShowAndUpload(std::string_view name, std::string_view data, double referenceTime) {
  C("LabelTest")
      .SetText(std::string(name) + ": " + ValidityText(data, svc_.state.ShortDatePattern));
  UploadEpo(data, referenceTime);
}

void Agps::Update() {
  const SingleRun::Scope once(update_);
  if (!once.Entered()) return;  // a second start while the update's waits run
  failed_ = false;
  UpdateRun();
  // A failed update leaves a window open for the user and a headless run ends with an error.
  if (svc_.run != nullptr) {
    if (failed_)
      svc_.run->Report(AutoStep::Agps, Outcome::Failed, C("LabelAGPSStatus").Text());
    else
      svc_.run->Report(AutoStep::Agps, Outcome::Done);
  }
}

void Agps::UpdateRun() {
  MainState& st = svc_.state;
  if (!PortUsable()) {
    failed_ = true;
    return;
  }
  st.StopRequested = false;
  const double now = svc_.clock.NowUtc();
  const EpoSource source = C("RadioButtonFTP").Checked()    ? EpoSource::Ftp
                           : C("RadioButtonHTTP").Checked() ? EpoSource::Http
                                                            : EpoSource::File;
  if (source != EpoSource::File) {
    const double segmentDays = st.EpoSegmentLimit / 4.0;
    if (st.AgpsSetCount >= st.AgpsExpectedSets && st.AgpsEnd - now >= segmentDays - 1 &&
        now - st.AgpsStart <= 1) {
      svc_.Message(svc_.Msg("AGPS data are new.\r\nPlease update it later.",
                            "AGPSデータは新しいものです。\r\n後で更新してください。"),
                   MessageKind::Information);
      failed_ = true;
      return;
    }
  }
  ClearStatusLabels();
  svc_.screen.SetCursor(CursorKind::Wait);
  st.BinE8Seen = st.BinE9Seen = st.BinAckSeen = st.BinDoneSeen = false;
  const std::string toNmea = ToNmeaPacket(CurrentBaud(), st.ModelKey);
  C("LabelTest").SetText("");

  bool fetched = false;
  std::string data;
  switch (source) {
    case EpoSource::File: {
      const std::string path = C("LabeledEditAGPSSouce").Text();
      if (!ReadFileBytes(path, data)) {
        Status("File not found.");
        svc_.Message(svc_.Msg("File not found", "ファイルが見つかりません"), MessageKind::Error);
        failed_ = true;
        break;
      }
      fetched = true;
      ShowAndUpload(AfterLastSlash(path), data, now);
      break;
    }
    case EpoSource::Http: {
      const std::string url = Trim(C("LabeledEditHTTP").Text());
      if (url.empty()) {
        Status("HTTP url is not specified");
        failed_ = true;
        break;
      }
      Status("Get file start...");
      FetchResult r = HttpGet(url);
      fetched = true;  // a failed request still asks the receiver for its status
      if (!r.ok) {
        svc_.screen.SetCursor(CursorKind::Default);
        Status("File not found.");
        svc_.Message(r.error, MessageKind::Error);
        failed_ = true;
        break;
      }
      data = std::move(r.data);
      ShowAndUpload(AfterLastSlash(url), data, now);
      if (C("CheckBoxSaveHTTPepo").Checked()) SaveEpoCopy(url, data, svc_.clock.NowLocal());
      break;
    }
    case EpoSource::Ftp: {
      std::string remoteName;
      double remoteDate = 0;
      fetched = FetchFtp(remoteName, data, remoteDate);
      if (fetched) {
        ShowAndUpload(AfterLastSlash(remoteName), data, now);
        if (C("CheckBoxSaveEPO").Checked()) SaveEpoCopy(remoteName, data, remoteDate);
      }
      break;
    }
  }

  if (fetched) {
    C("LabelAGPSremain").SetText("");
    st.SendEchoOff = false;
    if (!st.StopRequested && PortOpen()) {
      svc_.channel->PumpDelay(50);
      st.AgpsJustUploaded = true;
      svc_.channel->SendCommand("$PMTK607");
    }
  }

  // Clean-up. The upload has returned the receiver to NMEA output on its every way out; one
  // that asked for it since (E8) without acknowledging it, or one the upload could not reach
  // any more, gets the packet once more.
  svc_.screen.SetCursor(CursorKind::Default);
  if (st.StopRequested) failed_ = true;
  if (PortOpen() && (st.EpoBinaryActive || (st.BinE8Seen && !st.BinDoneSeen))) {
    st.SendEchoOff = true;
    svc_.channel->PumpDelay(1000);
    svc_.link->SendRaw(toNmea);
    st.EpoBinaryActive = false;
    failed_ = true;
  }
  st.SendEchoOff = false;
}

bool Agps::FetchFtp(std::string& remoteName, std::string& data, double& remoteDate) {
  MainState& st = svc_.state;
  if (C("CheckBoxProxyAuto").Checked()) ProxyAutoSetting();
  FtpRequest request;
  if (C("CheckBoxUseProxy").Checked()) {
    const ProxyType type = ProxyTypeFromText(C("ComboBoxPROXYtype").Text());
    C("ComboBoxPROXYtype").SetText(ProxyTypeText(type));
    C("ComboBoxPROXYtype").SetHint(ProxyTypeHint(type));
    request.proxyStyle = static_cast<int>(type);
    request.proxyHost = Trim(C("LabeledEditPROXYhost").Text());
    request.proxyPort = IntOf(C("LabeledEditPROXYport").Text());
    request.proxyUser = Trim(C("LabeledEditPROXYuser").Text());
    request.proxyPassword = Trim(C("LabeledEditPROXYpass").Text());
    if (request.proxyHost.empty() || request.proxyPort == 0) {
      svc_.Message(
          svc_.Msg("Parameter of Proxy is insufficient.", "プロキシのパラメータが不足しています。"),
          MessageKind::Information);
      Status("Aborted.");
      failed_ = true;
      return false;
    }
  }
  request.host = Trim(C("LabeledEditFTPhost").Text());
  request.user = Trim(C("LabeledEditFTPuser").Text());
  request.password = Trim(C("LabeledEditFTPpass").Text());
  request.port = IntOf(C("LabeledEditFTPport").Text());
  request.file = Trim(C("LabeledEditFilename").Text());
  if (request.host.empty() || request.file.empty() || request.port == 0) {
    svc_.Message(svc_.Msg("Parameter of the FTP server is insufficient.",
                          "FTPサーバーのパラメーターが不足しています。"),
                 MessageKind::Information);
    Status("Aborted.");
    failed_ = true;
    return false;
  }
  FtpSession session(request);
  auto fail = [&](const std::string& error) {
    svc_.screen.SetCursor(CursorKind::Default);
    Status("Aborted.");
    session.Disconnect();
    svc_.Message(error, MessageKind::Error);
    failed_ = true;
    return false;
  };
  Status("Connection start...");
  if (!session.Connect()) return fail(session.Error());
  Status("Connected.");
  const FtpFileInfo info = session.QueryFile();
  if (info.notFound) {
    session.Disconnect();
    Status("File not found.");
    failed_ = true;
    return false;
  }
  if (!info.ok) return fail(info.error);
  // The server's time is UTC; the copy's time is local like the HTTP copies'.
  remoteDate = info.modifiedUnix >= 0
                   ? kUnixEpochDays + static_cast<double>(info.modifiedUnix) / 86400.0 +
                         svc_.clock.LocalOffsetDays()
                   : svc_.clock.NowLocal();
  const double remoteUtc = remoteDate - svc_.clock.LocalOffsetDays();
  if (st.AgpsEnd > remoteUtc + static_cast<double>(info.size) / kEpoDayBytes - 0.25) {
    session.Disconnect();
    Status("Aborted.");
    svc_.Message(svc_.Msg("New AGPS file doesn't exist.\r\nPlease update it later.",
                          "新しいAGPSファイルが存在しません。\r\n後で更新してください。"),
                 MessageKind::Information);
    failed_ = true;
    return false;
  }
  Status("Get file start...");
  const double total = static_cast<double>(info.size);
  FetchResult r = session.Download([&](int64_t received) {
    if (total > 0)
      Status("Get file (" + FormatFloat("%4.1f", static_cast<double>(received) / total * 100) +
             "%)");
    svc_.loop.ProcessPendingEvents();  // keeps the window painted during the download
  });
  session.Disconnect();
  if (!r.ok) {
    failed_ = true;
    Status("Error!!");
    return false;
  }
  remoteName = request.file;
  data = std::move(r.data);
  return true;
}

void Agps::SaveEpoCopy(std::string_view remoteName, std::string_view data, double fileTime) {
  const std::string path = EpoCopyPath(C("LabeledEditAGPSSouce").Text(), remoteName);
  if (!WriteFileAtomic(path, data, 0644)) return;
  try {
    using namespace std::chrono;
    const double unixSeconds = (fileTime - svc_.clock.LocalOffsetDays() - kUnixEpochDays) * 86400;
    const sys_time<milliseconds> when{milliseconds(static_cast<int64_t>(unixSeconds * 1000))};
    std::error_code ec;
    std::filesystem::last_write_time(path, file_clock::from_sys(when), ec);
  } catch (...) {
  }
}

void Agps::ProxyAutoSetting() {
  const char* value = nullptr;
  for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    value = std::getenv(name);
    if (value && *value) break;
    value = nullptr;
  }
  const std::optional<ProxyAddress> proxy = value ? ParseFtpProxy(value) : std::nullopt;
  C("CheckBoxUseProxy").SetChecked(proxy.has_value());
  if (!proxy) return;
  C("LabeledEditPROXYhost").SetText(proxy->host);
  if (!proxy->port.empty()) C("LabeledEditPROXYport").SetText(proxy->port);
}

void Agps::ButtonQueryClick() {
  if (!PortUsable()) return;
  ClearStatusLabels();
  svc_.channel->SendCommand("$PMTK607");
}

void Agps::ButtonResetClick() {
  if (!PortUsable()) return;
  if (svc_.Message(svc_.Msg("Do you delete AGPS data?", "AGPSデータを削除しますか?"),
                   MessageKind::Warning, MessageButtons::YesNo) != MessageResult::Yes)
    return;
  ClearStatusLabels();
  svc_.channel->SendCommand("$PMTK127");
  svc_.channel->PumpDelay(10);
  svc_.channel->SendCommand("$PMTK607");
}

void Agps::RadioButtonFTPClick() {
  const bool ftp = C("RadioButtonFTP").Checked();
  C("GroupBoxAGPSserver").SetVisible(ftp);
  C("GroupBoxProxyServer").SetVisible(ftp);
  C("GroupBoxAGPSFile").SetVisible(C("RadioButtonFile").Checked());
  C("GroupBoxHTTPserver").SetVisible(C("RadioButtonHTTP").Checked());
  C("LabelTest").SetText("");
}

void Agps::ComboBoxPROXYtypeChange() {
  Control& box = C("ComboBoxPROXYtype");
  const ProxyType type = ProxyTypeFromText(box.Text());
  if (box.Text() != ProxyTypeText(type)) box.SetText(ProxyTypeText(type));
  box.SetHint(ProxyTypeHint(type));
}

void Agps::ButtonBrowseClick() {
  FileDialogParams params;
  params.filter = "EPO (*.epo)|*.epo|ALL (*.*)|*.*";
  if (svc_.settings) {
    params.initialDir = svc_.settings->EpoDialogDir;
    params.filterIndex = svc_.settings->FilterIdx;
  }
  if (!svc_.dialogs.OpenFile(params)) return;
  C("LabeledEditAGPSSouce").SetText(params.fileName);
  if (svc_.settings) {
    svc_.settings->FilterIdx = params.filterIndex;
    const size_t slash = params.fileName.find_last_of('/');
    if (slash != std::string::npos)
      svc_.settings->EpoDialogDir = params.fileName.substr(0, slash + 1);
  }
}

void Agps::CheckBoxProxyAutoClick() {
  if (C("CheckBoxProxyAuto").Checked()) ProxyAutoSetting();
}

void InstallAgps(Services& svc, Agps& agps) {
  svc.hooks.AgpsUpdate = [&agps] { agps.Update(); };
  svc.hooks.ToNmeaPacket = [&svc](int baud) { return ToNmeaPacket(baud, svc.state.ModelKey); };
  Form& f = svc.main;
  f["ButtonUpdate"].OnClick = [&agps] { agps.ButtonUpdateClick(); };
  f["ButtonQuery"].OnClick = [&agps] { agps.ButtonQueryClick(); };
  f["ButtonReset"].OnClick = [&agps] { agps.ButtonResetClick(); };
  for (const char* radio : {"RadioButtonFTP", "RadioButtonHTTP", "RadioButtonFile"})
    f[radio].OnClick = [&agps] { agps.RadioButtonFTPClick(); };
  f["ComboBoxPROXYtype"].OnChange = [&agps] { agps.ComboBoxPROXYtypeChange(); };
  f["ButtonBrowse"].OnClick = [&agps] { agps.ButtonBrowseClick(); };
  f["CheckBoxProxyAuto"].OnClick = [&agps] { agps.CheckBoxProxyAutoClick(); };
  agps.RadioButtonFTPClick();  // the source groups match the checked source
}

}  // namespace quarnel
