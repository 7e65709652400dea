#include "agps/epo_fetch.h"

#include <curl/curl.h>

#include <memory>

namespace quarnel {
namespace {

constexpr long kHttpTimeoutMs = 10000;
constexpr size_t kMaxFetchBytes = 16 * 1024 * 1024;  // far beyond any EPO file

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle NewHandle() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return CurlHandle(initialised ? curl_easy_init() : nullptr);
}

struct Sink {
  std::string* data;
  const std::function<void(int64_t)>* progress;
};

size_t WriteToSink(char* ptr, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->data->size() + n > kMaxFetchBytes) return 0;  // ends the transfer with an error
  sink->data->append(ptr, n);
  if (sink->progress && *sink->progress)
    (*sink->progress)(static_cast<int64_t>(sink->data->size()));
  return n;
}

std::string ErrorText(CURLcode code, const char* buffer) {
  return buffer && *buffer ? std::string(buffer) : std::string(curl_easy_strerror(code));
}

bool NotFoundCode(CURLcode code) {
  return code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_FTP_COULDNT_RETR_FILE;
}

// Sets up a handle for an FTP request: the URL of the server or of the proxy, and the logon
// names the proxy style asks for.
void SetUpFtp(CURL* c, const FtpRequest& r) {
  const std::string user = r.user.empty() ? "anonymous" : r.user;
  const std::string password = r.user.empty() && r.password.empty() ? "quarnel@" : r.password;
  std::string path = r.file;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  std::string server = r.host;
  int port = r.port;
  std::string logonUser = user;
  std::string logonPassword = password;
  switch (r.proxyStyle) {
    case 1:  // USER user@host to the proxy
      logonUser = user + "@" + r.host;
      server = r.proxyHost;
      port = r.proxyPort;
      break;
    case 4:  // USER user@fwuser@host, PASS pass@fwpass
      logonUser = user + "@" + r.proxyUser + "@" + r.host;
      logonPassword = password + "@" + r.proxyPassword;
      server = r.proxyHost;
      port = r.proxyPort;
      break;
    case 6:  // the proxy speaks HTTP and fetches the FTP URL
      curl_easy_setopt(c, CURLOPT_PROXY, r.proxyHost.c_str());
      curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(r.proxyPort));
      curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      if (!r.proxyUser.empty()) {
        curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
        curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
      }
      break;
    default:
      break;
  }
  if (r.proxyStyle != 6) curl_easy_setopt(c, CURLOPT_PROXY, "");  // ignore proxy variables
  const std::string url = "ftp://" + server + ":" + std::to_string(port) + "/" + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERNAME, logonUser.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, logonPassword.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeoutMs));
  curl_easy_setopt(c, CURLOPT_FTP_RESPONSE_TIMEOUT, static_cast<long>(r.transferTimeoutMs / 1000));
  // A transfer that stalls (under 1 byte/s) for the transfer time-out ends.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>((r.transferTimeoutMs + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 0L);  // plain PASV, which every server and proxy knows
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
}

}  // namespace

bool FtpProxyStyleSupported(int style) {
  return style == 0 || style == 1 || style == 4 || style == 6;
}

FetchResult HttpGet(const std::string& url) {
  FetchResult result;
  CurlHandle c = NewHandle();
  if (!c) {
    result.error = "The HTTP client could not be started.";
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Sink sink{&result.data, nullptr};
  curl_easy_setopt(c.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT_MS, kHttpTimeoutMs);
  // No byte for 10 s while sending or waiting for the response ends the request.
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, kHttpTimeoutMs / 1000);
  curl_easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
  const CURLcode code = curl_easy_perform(c.get());
  if (code != CURLE_OK) {
    result.data.clear();
    long status = 0;
    curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
    result.notFound = status == 404 || status == 410;
    result.error = ErrorText(code, errorBuffer);
    return result;
  }
  result.ok = true;
  return result;
}

FtpFileInfo FtpQueryFile(const FtpRequest& request) {
  FtpFileInfo info;
  CurlHandle c = NewHandle();
  if (!c) {
    info.error = "The FTP client could not be started.";
    return info;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  SetUpFtp(c.get(), request);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FILETIME, 1L);
  const CURLcode code = curl_easy_perform(c.get());
  if (code != CURLE_OK) {
    info.notFound = NotFoundCode(code);
    info.error = ErrorText(code, errorBuffer);
    return info;
  }
  curl_off_t size = -1;
  curl_easy_getinfo(c.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  curl_off_t time = -1;
  curl_easy_getinfo(c.get(), CURLINFO_FILETIME_T, &time);
  if (size < 0) {  // no SIZE answer: the file is not there
    info.notFound = true;
    info.error = "File not found.";
    return info;
  }
  info.ok = true;
  info.size = size;
  info.modifiedUnix = time;
  return info;
}

FetchResult FtpDownload(const FtpRequest& request,
                        const std::function<void(int64_t received)>& progress) {
  FetchResult result;
  CurlHandle c = NewHandle();
  if (!c) {
    result.error = "The FTP client could not be started.";
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Sink sink{&result.data, &progress};
  SetUpFtp(c.get(), request);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(c.get());
  if (code != CURLE_OK) {
    result.data.clear();
    result.notFound = NotFoundCode(code);
    result.error = ErrorText(code, errorBuffer);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace quarnel
