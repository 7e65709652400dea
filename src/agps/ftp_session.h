// The FTP part of an update run: one control connection that logs on (directly or through an
// FTP proxy), asks for a file's size and modification time and downloads it into memory in
// passive binary mode. The HttpProxyWithFtp style goes through the HTTP client instead.
//
// Logon sequences by proxy style (user/pass: the FTP server's; fwuser/fwpass: the proxy's;
// host: the FTP server, written host:port when its port is not 21):
//   None         connect to the server; USER user, PASS pass
//   UserSite     connect to the proxy;  USER user@host, PASS pass
//   Site         connect to the proxy;  USER fwuser, PASS fwpass, SITE host, USER user, PASS pass
//   Open         connect to the proxy;  OPEN host, USER user, PASS pass
//   UserPass     connect to the proxy;  USER user@fwuser@host, PASS pass@fwpass
//   Transparent  connect to the proxy;  USER fwuser, PASS fwpass, USER user@host, PASS pass
// A PASS is sent only when the server asks for it (331). An empty user logs on as "anonymous".
// Passwords are never part of an error text, even when a server quotes them back.
#pragma once

#include <string>

#include "agps/epo_fetch.h"
#include "platform/tcp_socket.h"

namespace quarnel {

class FtpSession {
 public:
  explicit FtpSession(FtpRequest request);
  ~FtpSession() { Disconnect(); }
  FtpSession(const FtpSession&) = delete;
  FtpSession& operator=(const FtpSession&) = delete;

  // Connects (connect time-out), logs on as the proxy style says and selects binary mode.
  // False with Error() on failure.
  bool Connect();
  // SIZE and MDTM of the request's file. A negative answer to SIZE is notFound; a missing
  // modification time leaves modifiedUnix at -1.
  FtpFileInfo QueryFile();
  // PASV and RETR of the request's file into memory; `progress` gets the bytes received so far.
  // A data connection silent for the transfer time-out ends with an error.
  FetchResult Download(const FetchProgress& progress);
  // QUIT (briefly waited for) and close. Safe to call when not connected.
  void Disconnect();

  bool Connected() const { return control_.IsOpen(); }
  const std::string& Error() const { return error_; }

 private:
  struct Reply {
    int code = 0;      // 0: no reply (time-out, closed connection, garbled line)
    std::string text;  // the last line of the reply
  };
  Reply ReadReply();
  Reply Command(const std::string& line);
  bool Logon(const std::string& user, const std::string& password);
  bool Expect(const Reply& reply, int firstDigit, const char* what);
  bool Fail(std::string text);
  bool ViaHttpProxy() const { return request_.proxyStyle == 6; }
  std::string HostForProxy() const;

  FtpRequest request_;
  TcpSocket control_;
  bool lost_ = false;  // the control connection failed: close it without QUIT
  std::string error_;
};

// "YYYYMMDDHHMMSS" (fractions after a point ignored), as MDTM gives it in UTC, in seconds since
// 1970-01-01; -1 when the text is not such a time.
int64_t ParseFtpTime(std::string_view text);
// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)" reply; 0 when there is none.
int ParsePassivePort(std::string_view text);

}  // namespace quarnel
