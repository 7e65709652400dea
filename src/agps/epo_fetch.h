// Fetching EPO files into memory: HTTP(S) through libcurl, and what the FTP client shares with
// it. Credentials go to the transfer only: they never appear in the error texts returned here.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quarnel {

struct FetchResult {
  bool ok = false;
  bool notFound = false;  // the server answered that the file does not exist
  std::string data;       // the file's bytes
  std::string error;      // what went wrong, for an error box
};

// Called with the bytes received so far during a transfer.
using FetchProgress = std::function<void(int64_t received)>;

// One GET request of `url`, certificates verified, with 10 s connection and transfer
// time-outs, no cookies. An HTTP status of 400 or more is an error (404 and 410: notFound).
FetchResult HttpGet(const std::string& url);

// The FTP server and file of an update run, and the proxy it goes through.
struct FtpRequest {
  std::string host;
  int port = 21;
  std::string user;  // empty: anonymous
  std::string password;
  std::string file;  // path on the server
  // Proxy style: the index of ProxyType (0 none, 1 UserSite, 2 Site, 3 Open, 4 UserPass,
  // 5 Transparent, 6 HttpProxyWithFtp). See FtpSession for the logon sequence of each.
  int proxyStyle = 0;
  std::string proxyHost;
  int proxyPort = 0;
  std::string proxyUser;  // the firewall's user name and password
  std::string proxyPassword;
  int connectTimeoutMs = 5000;   // each connection, control and data
  int transferTimeoutMs = 7000;  // the longest wait for a reply or for data
};

struct FtpFileInfo {
  bool ok = false;
  bool notFound = false;
  int64_t size = -1;
  int64_t modifiedUnix = -1;  // seconds since 1970-01-01 UTC; -1 when the server did not say
  std::string error;
};

// The HttpProxyWithFtp style: the proxy speaks HTTP and fetches "ftp://host:port/file" itself.
// A HEAD request gives the size (Content-Length) and date (Last-Modified); GET the file.
FtpFileInfo FtpQueryViaHttpProxy(const FtpRequest& request);
FetchResult FtpDownloadViaHttpProxy(const FtpRequest& request, const FetchProgress& progress);

// `text` with every occurrence of each non-empty secret replaced by "****": server replies and
// library errors may quote what they were sent, and passwords never reach a message or a log.
std::string HideSecrets(std::string text, std::initializer_list<std::string_view> secrets);

}  // namespace quarnel
