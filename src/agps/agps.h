// The AGPS panel: fetching EPO data (FTP server, web server or local file), uploading it into
// the receiver over the MTK binary protocol, the receiver's AGPS status, and the panel's
// controls. Status texts go to LabelAGPSStatus; the fetched data's coverage to LabelTest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/single_run.h"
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

// The FTP proxy a proxy environment value names: "ftp://[user:password@]host[:port][/]" or a
// bare "host[:port]" gives the host and the port as written (empty when none is written: the
// old one stays). nullopt for values of other schemes (http://, https://, socks...://: web and
// SOCKS proxies, which the FTP proxy styles cannot use), an empty host or a port that is not
// a number from 1 to 65535.
struct ProxyAddress {
  std::string host;
  std::string port;  // empty: unchanged
};
std::optional<ProxyAddress> ParseFtpProxy(std::string_view value);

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
  // receiver's time when it has one. Data whose record length is not 60 or 72 bytes is refused.
  void UploadEpo(std::string_view data, double referenceTime);
  // Clears StopRequested; false (with the "port is not open" box when closing or closed) when
  // an operation may not start now.
  bool PortUsable();
  // Fills the proxy fields from the desktop's proxy environment: the first non-empty one of
  // ftp_proxy, FTP_PROXY, all_proxy, ALL_PROXY, read by ParseFtpProxy. CheckBoxUseProxy is
  // checked exactly when that value names an FTP proxy; otherwise the proxy fields keep their
  // texts.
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
  // Ends an upload before anything was sent: the status text, StopRequested set, the update
  // counted as failed.
  void RefuseUpload(const char* status);
  // Sends the return-to-NMEA packet (clearing EpoBinaryActive); with awaitAck waits up to 6 s
  // for the receiver's acknowledgement and returns whether it came.
  bool ReturnToNmea(bool awaitAck);
  // Waits in steps of stepMs until done() or the port closes or the program closes.
  template <typename F>
  bool WaitFor(int steps, int stepMs, F done);

  Services& svc_;
  SingleRun update_;
};

// Fills EngineHooks.AgpsUpdate and ToNmeaPacket and the handlers of the AGPS panel.
void InstallAgps(Services& svc, Agps& agps);

}  // namespace quarnel
