#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quarnel {

namespace {

std::string WithSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

std::string HomeDir() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

}  // namespace

std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "./";
  return WithSlash(exe.parent_path().string());
}

std::string UserConfigDir() {
  // XDG_CONFIG_HOME counts only when it is an absolute path, as the base-directory rules say.
  const std::string xdg = EnvValue("XDG_CONFIG_HOME");
  if (!xdg.empty() && xdg.front() == '/') return WithSlash(xdg) + "Quarnel/";
  const std::string home = HomeDir();
  if (!home.empty()) return WithSlash(home) + ".config/Quarnel/";
  // No home folder at all (a bare service account): keep the settings with the temporary files.
  return TempDir() + "Quarnel/";
}

bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec);
}

bool IsWritableDir(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string TempDir() {
  const std::string tmp = EnvValue("TMPDIR");
  return WithSlash(tmp.empty() ? std::string("/tmp") : tmp);
}

}  // namespace quarnel
