#include "agps/ftp_session.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <utility>

namespace quarnel {
namespace {

constexpr size_t kMaxFileBytes = 16 * 1024 * 1024;  // far beyond any EPO file
constexpr int kQuitWaitMs = 500;
constexpr const char* kAnonymousPassword = "quarnel@";

bool IsDigits(std::string_view s, size_t count) {
  if (s.size() < count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

int NumberAt(std::string_view s, size_t at, size_t count) {
  int value = 0;
  std::from_chars(s.data() + at, s.data() + at + count, value);
  return value;
}

// A negative answer that means the file is not there (or may not be read): 450 and 5xx.
bool FileRefused(int code) {
  return code == 450 || (code >= 500 && code < 600);
}

}  // namespace

int64_t ParseFtpTime(std::string_view text) {
  if (!IsDigits(text, 14) || (text.size() > 14 && text[14] != '.')) return -1;
  const int year = NumberAt(text, 0, 4), month = NumberAt(text, 4, 2), day = NumberAt(text, 6, 2);
  const int hour = NumberAt(text, 8, 2), minute = NumberAt(text, 10, 2),
            second = NumberAt(text, 12, 2);
  using namespace std::chrono;
  const year_month_day date{std::chrono::year(year),
                            std::chrono::month(static_cast<unsigned>(month)),
                            std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return -1;
  return sys_days(date).time_since_epoch().count() * int64_t{86400} + hour * 3600 + minute * 60 +
         second;
}

int ParsePassivePort(std::string_view text) {
  const size_t open = text.find('(');
  size_t at = open == std::string_view::npos ? text.find_first_of("0123456789", 4) : open + 1;
  int numbers[6] = {};
  for (int i = 0; i < 6; ++i) {
    if (at >= text.size()) return 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), numbers[i]);
    if (ec != std::errc() || numbers[i] < 0 || numbers[i] > 255) return 0;
    at = static_cast<size_t>(end - text.data());
    if (i < 5) {
      if (at >= text.size() || text[at] != ',') return 0;
      ++at;
    }
  }
  return numbers[4] * 256 + numbers[5];
}

FtpSession::FtpSession(FtpRequest request) : request_(std::move(request)) {}

bool FtpSession::Fail(std::string text) {
  error_ = HideSecrets(std::move(text), {request_.password, request_.proxyPassword});
  Disconnect();
  return false;
}

FtpSession::Reply FtpSession::ReadReply() {
  Reply reply;
  std::string line;
  bool timedOut = false;
  if (!control_.ReadLine(line, request_.transferTimeoutMs, timedOut) || !IsDigits(line, 3)) {
    lost_ = true;  // a session out of step or gone: not worth a QUIT
    reply.text = timedOut ? "The FTP server did not answer in time."
                          : "The FTP server closed the connection.";
    return reply;
  }
  const std::string code = line.substr(0, 3);
  if (line.size() > 3 && line[3] == '-') {  // a multi-line reply ends with "code "
    std::string next;
    do {
      if (!control_.ReadLine(next, request_.transferTimeoutMs, timedOut)) {
        lost_ = true;
        reply.text = "The FTP server did not answer in time.";
        return reply;
      }
    } while (!(next.size() >= 3 && next.compare(0, 3, code) == 0 &&
               (next.size() == 3 || next[3] == ' ')));
    line = next;
  }
  reply.code = NumberAt(line, 0, 3);
  reply.text = line;
  return reply;
}

FtpSession::Reply FtpSession::Command(const std::string& line) {
  if (line.find_first_of("\r\n") != std::string::npos) return {0, "Invalid characters in a name."};
  if (!control_.SendAll(line + "\r\n", request_.transferTimeoutMs)) {
    lost_ = true;
    return {0, "The connection to the FTP server was lost."};
  }
  return ReadReply();
}

bool FtpSession::Expect(const Reply& reply, int firstDigit, const char* what) {
  if (reply.code / 100 == firstDigit) return true;
  return Fail(std::string(what) + ": " + reply.text);
}

bool FtpSession::Logon(const std::string& user, const std::string& password) {
  const Reply r = Command("USER " + user);
  if (r.code == 230) return true;  // no password needed
  if (r.code / 100 != 3) return Expect(r, 2, "Logon failed");
  return Expect(Command("PASS " + password), 2, "Logon failed");
}

std::string FtpSession::HostForProxy() const {
  return request_.port == 21 ? request_.host : request_.host + ":" + std::to_string(request_.port);
}

bool FtpSession::Connect() {
  error_.clear();
  if (ViaHttpProxy()) return true;  // each HTTP request makes its own connection
  const bool proxied = request_.proxyStyle >= 1 && request_.proxyStyle <= 5;
  const std::string& host = proxied ? request_.proxyHost : request_.host;
  const int port = proxied ? request_.proxyPort : request_.port;
  std::string error;
  if (!control_.Connect(host, port, request_.connectTimeoutMs, error)) return Fail(error);
  Reply greeting = ReadReply();
  while (greeting.code == 120) greeting = ReadReply();  // "ready in n minutes"
  if (!Expect(greeting, 2, "The FTP server refused the connection")) return false;

  const bool anonymous = request_.user.empty();
  const std::string user = anonymous ? "anonymous" : request_.user;
  const std::string pass =
      anonymous && request_.password.empty() ? kAnonymousPassword : request_.password;
  const std::string& fwUser = request_.proxyUser;
  const std::string& fwPass = request_.proxyPassword;
  bool ok = true;
  switch (request_.proxyStyle) {
    case 1:  // UserSite
      ok = Logon(user + "@" + HostForProxy(), pass);
      break;
    case 2:  // Site
      ok = Logon(fwUser, fwPass) &&
           Expect(Command("SITE " + HostForProxy()), 2, "The proxy refused SITE") &&
           Logon(user, pass);
      break;
    case 3:  // Open
      ok = Expect(Command("OPEN " + HostForProxy()), 2, "The proxy refused OPEN") &&
           Logon(user, pass);
      break;
    case 4:  // UserPass
      ok = Logon(user + "@" + fwUser + "@" + HostForProxy(), pass + "@" + fwPass);
      break;
    case 5:  // Transparent
      ok = Logon(fwUser, fwPass) && Logon(user + "@" + HostForProxy(), pass);
      break;
    default:
      ok = Logon(user, pass);
      break;
  }
  return ok && Expect(Command("TYPE I"), 2, "Binary mode refused");
}

FtpFileInfo FtpSession::QueryFile() {
  FtpFileInfo info;
  if (ViaHttpProxy()) {
    info = FtpQueryViaHttpProxy(request_);
    error_ = info.error;
    return info;
  }
  if (!Connected()) {
    info.error = error_.empty() ? "Not connected to the FTP server." : error_;
    return info;
  }
  const Reply size = Command("SIZE " + request_.file);
  if (size.code != 213) {
    if (size.code == 0 || !FileRefused(size.code)) {
      Fail(size.text);
    } else {
      error_ = HideSecrets(size.text, {request_.password, request_.proxyPassword});
      info.notFound = true;
    }
    info.error = error_;
    return info;
  }
  const std::string_view digits =
      std::string_view(size.text).substr(size.text.size() > 4 ? 4 : size.text.size());
  int64_t bytes = -1;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), bytes).ec != std::errc() ||
      bytes < 0) {
    Fail("The FTP server gave no size: " + size.text);
    info.error = error_;
    return info;
  }
  info.size = bytes;
  const Reply time = Command("MDTM " + request_.file);
  if (time.code == 0) {
    Fail(time.text);
    info.error = error_;
    return info;
  }
  if (time.code == 213 && time.text.size() > 4)
    info.modifiedUnix = ParseFtpTime(time.text.substr(4));
  info.ok = true;
  return info;
}

FetchResult FtpSession::Download(const FetchProgress& progress) {
  FetchResult result;
  if (ViaHttpProxy()) {
    result = FtpDownloadViaHttpProxy(request_, progress);
    error_ = result.error;
    return result;
  }
  auto fail = [&](std::string text) {
    Fail(std::move(text));
    result.data.clear();
    result.error = error_;
    return result;
  };
  if (!Connected()) return fail(error_.empty() ? "Not connected to the FTP server." : error_);
  const Reply pasv = Command("PASV");
  const int dataPort = pasv.code == 227 ? ParsePassivePort(pasv.text) : 0;
  if (dataPort == 0) return fail("Passive mode refused: " + pasv.text);
  // The data connection goes to the address of the control connection: the address in the
  // reply may be one the server (or a proxy) cannot be reached at from here.
  TcpSocket data;
  std::string error;
  if (!data.Connect(control_.PeerAddress(), dataPort, request_.connectTimeoutMs, error))
    return fail(error);
  const Reply retr = Command("RETR " + request_.file);
  if (retr.code / 100 != 1) {
    result.notFound = FileRefused(retr.code);
    return fail("Download refused: " + retr.text);
  }
  char buffer[16384];
  for (;;) {
    const long n = data.Read(buffer, sizeof buffer, request_.transferTimeoutMs);
    if (n == 0) break;
    if (n == -2) return fail("The download stalled.");
    if (n < 0) return fail("The download was interrupted.");
    if (result.data.size() + static_cast<size_t>(n) > kMaxFileBytes)
      return fail("The file is too large.");
    result.data.append(buffer, static_cast<size_t>(n));
    if (progress) progress(static_cast<int64_t>(result.data.size()));
  }
  data.Close();
  const Reply done = ReadReply();
  if (done.code / 100 != 2) return fail("Download failed: " + done.text);
  result.ok = true;
  return result;
}

void FtpSession::Disconnect() {
  if (!control_.IsOpen()) return;
  if (!lost_ && control_.SendAll("QUIT\r\n", kQuitWaitMs)) {
    std::string line;
    bool timedOut = false;
    control_.ReadLine(line, kQuitWaitMs, timedOut);
  }
  control_.Close();
  lost_ = false;
}

}  // namespace quarnel
