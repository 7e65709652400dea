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
  const FetchProgress* progress;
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

// Sets up a handle for the HttpProxyWithFtp style: the FTP URL of the file, fetched by the
// HTTP proxy, which also gets the FTP server's logon names.
void SetUpHttpProxyFtp(CURL* c, const FtpRequest& r) {
  std::string path = r.file;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  const std::string url = "ftp://" + r.host + ":" + std::to_string(r.port) + "/" + path;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROXY, r.proxyHost.c_str());
  curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(r.proxyPort));
  curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
  if (!r.proxyUser.empty()) {
    curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, r.proxyUser.c_str());
    curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, r.proxyPassword.c_str());
  }
  if (!r.user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, r.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeoutMs));
  // A transfer that stalls (under 1 byte/s) for the transfer time-out ends.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                   static_cast<long>((r.transferTimeoutMs + 999) / 1000));
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
}

std::string RequestError(CURLcode code, const char* buffer, const FtpRequest& r) {
  return HideSecrets(ErrorText(code, buffer), {r.password, r.proxyPassword});
}

bool HttpNotFound(CURL* c) {
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status == 404 || status == 410;
}

}  // namespace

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
    result.notFound = HttpNotFound(c.get());
    result.error = ErrorText(code, errorBuffer);
    return result;
  }
  result.ok = true;
  return result;
}

std::string HideSecrets(std::string text, std::initializer_list<std::string_view> secrets) {
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
      text.replace(at, secret.size(), "****");
  }
  return text;
}

FtpFileInfo FtpQueryViaHttpProxy(const FtpRequest& request) {
  FtpFileInfo info;
  CurlHandle c = NewHandle();
  if (!c) {
    info.error = "The HTTP client could not be started.";
    return info;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  SetUpHttpProxyFtp(c.get(), request);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c.get(), CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c.get(), CURLOPT_FILETIME, 1L);
  const CURLcode code = curl_easy_perform(c.get());
  if (code != CURLE_OK) {
    info.notFound = HttpNotFound(c.get());
    info.error = RequestError(code, errorBuffer, request);
    return info;
  }
  curl_off_t size = -1;
  curl_easy_getinfo(c.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &size);
  curl_off_t time = -1;
  curl_easy_getinfo(c.get(), CURLINFO_FILETIME_T, &time);
  if (size < 0) {  // the proxy could not tell the size: the file is not there
    info.notFound = true;
    info.error = "File not found.";
    return info;
  }
  info.ok = true;
  info.size = size;
  info.modifiedUnix = time;
  return info;
}

FetchResult FtpDownloadViaHttpProxy(const FtpRequest& request, const FetchProgress& progress) {
  FetchResult result;
  CurlHandle c = NewHandle();
  if (!c) {
    result.error = "The HTTP client could not be started.";
    return result;
  }
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Sink sink{&result.data, &progress};
  SetUpHttpProxyFtp(c.get(), request);
  curl_easy_setopt(c.get(), CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, WriteToSink);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(c.get());
  if (code != CURLE_OK) {
    result.data.clear();
    result.notFound = HttpNotFound(c.get());
    result.error = RequestError(code, errorBuffer, request);
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace quarnel
