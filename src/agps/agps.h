// The AGPS panel: fetching EPO data (FTP server, web server or local file), uploading it into
// the receiver over the MTK binary protocol, the receiver's AGPS status, and the panel's
// controls. Status texts go to LabelAGPSStatus; the fetched data's coverage to LabelTest.
#pragma once

#include <string>
#include <string_view>

#include "device/services.h"

namespace quarnel {

enum class EpoSource { Ftp, Http, File };

// The proxy styles of ComboBoxPROXYtype, in the order of its items.
enum class ProxyType { None, UserSite, Site, Open, UserPass, Transparent, HttpProxyWithFtp };
// The style named by a combo box text; nullopt-like: any other text gives UserSite.
ProxyType ProxyTypeFromText(std::string_view text);
const char* ProxyTypeText(ProxyType type);
// The hint of ComboBoxPROXYtype for a style.
const char* ProxyTypeHint(ProxyType type);

// The system's FTP proxy from a proxy value: "http=p1:8080;ftp=gw:2121" gives gw and 2121;
// "proxy:8080" gives proxy and 21 (web proxy ports 80 and 8080 become 21); "proxy" gives the
// host and leaves the port empty (keep the old one).
struct ProxyServerValue {
  std::string host;
  std::string port;  // empty: unchanged
};
ProxyServerValue ParseProxyServer(std::string_view value);

// The file a copy of fetched data is saved as: the folder taken from `sourceText` (the text of
// LabeledEditAGPSSouce: a file name when its extension, with the point, has 4 characters, else
// a folder) and the remote name after its last "/" ("MTK8d.EPO" when that is empty).
std::string EpoCopyPath(std::string_view sourceText, std::string_view remoteName);

class Agps {
 public:
  explicit Agps(Services& svc);
  Agps(const Agps&) = delete;
  Agps& operator=(const Agps&) = delete;

  // --- Handlers ---
  void ButtonUpdateClick() { Update(); }
  void ButtonQueryClick();
  void ButtonResetClick();
  void RadioButtonFTPClick();  // shared by the three source buttons
  void ComboBoxPROXYtypeChange();
  void ButtonBrowseClick();
  void CheckBoxProxyAutoClick();

  // The whole update run: freshness check, fetch, upload, status query, clean-up.
  void Update();
  // Sends EPO data to the receiver. referenceTime: UTC date-time (days) replaced by the
  // receiver's time when it has one.
  void UploadEpo(std::string_view data, double referenceTime);
  // Clears StopRequested; false (with the "port is not open" box when closing or closed) when
  // an operation may not start now.
  bool PortUsable();
  // Fills the proxy fields from the desktop's proxy environment: the first non-empty one of
  // ftp_proxy, FTP_PROXY, all_proxy, ALL_PROXY ("[scheme://][user:pass@]host[:port][/]", host
  // and port taken as ParseProxyServer does). CheckBoxUseProxy is checked exactly when one is
  // set; without one the proxy fields keep their texts.
  void ProxyAutoSetting();
  // Writes the fetched data to disk beside the local EPO file with `fileTime` (local date-time,
  // days) as its modification time. Errors are ignored.
  void SaveEpoCopy(std::string_view remoteName, std::string_view data, double fileTime);

  // The current baud rate of the port (0 when closed).
  int CurrentBaud() const;

 private:
  // The update itself; every way it fails sets failed_.
  void UpdateRun();
  bool failed_ = false;
  Control& C(std::string_view name) { return svc_.main[name]; }
  void Status(const std::string& text) { C("LabelAGPSStatus").SetText(text); }
  void ClearStatusLabels();
  bool PortOpen() const;
  bool FetchFile(std::string& remoteName, std::string& data);
  bool FetchHttp(std::string& remoteName, std::string& data, bool& saveCopy);
  bool FetchFtp(std::string& remoteName, std::string& data, double& remoteDate);
  void ShowAndUpload(std::string_view name, std::string_view data, double referenceTime);
  // Waits in steps of stepMs until done() or the port closes or the program closes.
  template <typename F>
  bool WaitFor(int steps, int stepMs, F done);

  Services& svc_;
};

// Fills EngineHooks.AgpsUpdate and ToNmeaPacket and the handlers of the AGPS panel.
void InstallAgps(Services& svc, Agps& agps);

}  // namespace quarnel
