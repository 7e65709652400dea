// Fetching EPO files into memory over HTTP(S) and FTP (libcurl). Credentials go to the
// transfer only: they never appear in the error texts returned here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quarnel {

struct FetchResult {
  bool ok = false;
  bool notFound = false;  // the server answered that the file does not exist
  std::string data;       // the file's bytes
  std::string error;      // what went wrong, for an error box
};

// One GET request of `url`, certificates verified, with 10 s connection and transfer
// time-outs, no cookies. An HTTP status of 400 or more is an error.
FetchResult HttpGet(const std::string& url);

// The FTP server and file of an update run, and the proxy it goes through.
struct FtpRequest {
  std::string host;
  int port = 21;
  std::string user;  // empty: anonymous
  std::string password;
  std::string file;  // path on the server
  // Proxy: style 0 none, 1 USER user@host, 4 USER user@fwuser@host / PASS pass@fwpass,
  // 6 an HTTP proxy that carries FTP (the numbers of ProxyType).
  int proxyStyle = 0;
  std::string proxyHost;
  int proxyPort = 0;
  std::string proxyUser;
  std::string proxyPassword;
  int connectTimeoutMs = 5000;
  int transferTimeoutMs = 7000;  // the longest stall of a transfer
};

struct FtpFileInfo {
  bool ok = false;
  bool notFound = false;
  int64_t size = -1;
  int64_t modifiedUnix = -1;  // seconds since 1970-01-01 UTC; -1 when the server did not say
  std::string error;
};

// The file's size and modification time (SIZE and MDTM), without transferring it.
FtpFileInfo FtpQueryFile(const FtpRequest& request);
// Passive binary download into memory; `progress` is called with the bytes received so far.
FetchResult FtpDownload(const FtpRequest& request,
                        const std::function<void(int64_t received)>& progress);

// True for the proxy styles the FTP transfer carries out here.
bool FtpProxyStyleSupported(int style);

}  // namespace quarnel
