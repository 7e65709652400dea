// The loopback servers of loopback_servers.py (FTP server, a scripted FTP proxy per proxy style,
// an HTTP proxy carrying FTP, a silent server, a web server), started once per test program.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/process.h"

namespace quarnel::test {

class LoopbackServers {
 public:
  static constexpr const char* kUser = "epo";
  static constexpr const char* kPassword = "Zq7-serverpw";
  static constexpr const char* kFwUser = "gate";
  static constexpr const char* kFwPassword = "Gw9-proxypw";

  // The running servers, or nullptr with `why` set when they cannot run here (no python3 or
  // no pyftpdlib: the caller skips its test). When they are there but do not start, the
  // current test fails as well.
  static LoopbackServers* Get(std::string& why) {
    static LoopbackServers servers;
    why = servers.why_;
    if (servers.broken_) ADD_FAILURE() << why;
    return servers.why_.empty() ? &servers : nullptr;
  }

  // The port of "ftp", "http", "Silent" or a proxy style's name ("UserSite", ...).
  int Port(const std::string& name) const {
    const auto it = ports_.find(name);
    return it == ports_.end() ? 0 : it->second;
  }
  // The folder both servers serve.
  const std::filesystem::path& Root() const { return root_; }
  // Writes a file into the served folder with the given modification time (UTC).
  void Put(const std::string& name, const std::string& bytes,
           std::chrono::system_clock::time_point modified = std::chrono::system_clock::now()) {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
    std::filesystem::last_write_time(root_ / name, std::chrono::file_clock::from_sys(modified));
  }

 private:
  LoopbackServers() {
    namespace fs = std::filesystem;
    const fs::path python = "/usr/bin/python3";
    if (!fs::exists(python)) {
      why_ = "python3 is not installed";
      return;
    }
    root_ = fs::temp_directory_path() / ("quarnel_loopback_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "files");
    const fs::path portsFile = root_ / "ports.json";
    root_ /= "files";
    const std::string script = std::string(QUARNEL_SOURCE_DIR) + "/tests/agps/loopback_servers.py";
    broken_ = true;  // until the ports are known
    if (StartProgram(python.string(), {script, root_.string(), portsFile.string(), kUser, kPassword,
                                       kFwUser, kFwPassword}) < 0) {
      why_ = "python3 could not be started";
      return;
    }
    for (int i = 0; i < 500 && !fs::exists(portsFile); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(portsFile);
    std::stringstream text;
    text << in.rdbuf();
    const std::string json = text.str();
    if (json.empty()) {
      why_ = "the loopback servers did not start";
      return;
    }
    if (json.find("\"error\"") != std::string::npos) {
      why_ = json;  // pyftpdlib is missing
      broken_ = false;
      return;
    }
    // {"name": port, ...}: flat, written by the script itself.
    for (size_t at = json.find('"'); at != std::string::npos; at = json.find('"', at)) {
      const size_t end = json.find('"', at + 1);
      const size_t colon = json.find(':', end);
      ports_[json.substr(at + 1, end - at - 1)] = std::atoi(json.c_str() + colon + 1);
      at = json.find_first_of(",}", colon);
    }
    broken_ = false;
  }
  ~LoopbackServers() {
    std::error_code ec;
    std::filesystem::remove_all(root_.parent_path(), ec);
  }

  std::string why_;
  bool broken_ = false;
  std::filesystem::path root_;
  std::map<std::string, int> ports_;
};

}  // namespace quarnel::test
