/*
 * Finds the program's per-user folders from environment variables, falling back to the home folder
 * and then to TempDir, and reads and writes files with plain POSIX calls. InputFile checks that a
 * file is regular and within a size limit both before and after opening it. AtomicFile writes to a
 * mkostemp temporary file beside the target and lets nothing take the target's name until Commit
 * has flushed it and renamed it. Every failure goes through Fail, which keeps the first errno and
 * removes the temporary file. WriteFileAtomic and WriteNewFileAtomic wrap one Open, Write and
 * Commit, and LeftoverTemporaries finds temporary files from killed runs by their name and age.
 */
#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quarnel {

namespace {

// Strips trailing slashes but keeps a lone root, then adds exactly one: "a//" gives "a/", "///"
// gives "/" and "" gives "/".
std::string WithSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// An unset variable and an empty one both give an empty string, so callers treat them the same.
std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// HOME comes first; the password entry of the real user id is used only when HOME is empty or
// unset, and the result is empty when neither gives a folder.
std::string HomeDir() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return {};
}

}  // namespace

// Reads the Linux /proc/self/exe link; "./" is returned when it cannot be read.
std::string ProgramDir() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "./";
  return WithSlash(exe.parent_path().string());
}

std::string UserConfigDir() {
  // XDG_CONFIG_HOME counts only when it is an absolute path, as the base-directory rules say.
  const std::string xdg = EnvValue("XDG_CONFIG_HOME");
  // For example, XDG_CONFIG_HOME="/x//" gives "/x/Quarnel/"; a relative value falls through to the
  // home folder.
  if (!xdg.empty() && xdg.front() == '/') return WithSlash(xdg) + "Quarnel/";
  const std::string home = HomeDir();
  if (!home.empty()) return WithSlash(home) + ".config/Quarnel/";
  // No home folder at all (a bare service account): keep the settings with the temporary files.
  return TempDir() + "Quarnel/";
}

std::string UserCacheDir() {
  const std::string xdg = EnvValue("XDG_CACHE_HOME");
  if (!xdg.empty() && xdg.front() == '/') return WithSlash(xdg) + "Quarnel/";
  const std::string home = HomeDir();
  if (!home.empty()) return WithSlash(home) + ".cache/Quarnel/";
  // The fallback name differs from UserConfigDir's "Quarnel/", so settings and cache never share
  // one temporary folder.
  return TempDir() + "Quarnel-cache/";
}

std::vector<std::string> FilesIn(const std::string& dir, std::string_view suffix) {
  std::vector<std::string> out;
  std::error_code ec;
  // A read error while iterating ends the loop, and the names gathered so far are still sorted and
  // returned.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test comes first so that name.size() - suffix.size() cannot wrap around for short
    // names.
    if (name.size() < suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    std::error_code kind;
    // is_regular_file follows links, so a link to a regular file is listed; an error while
    // examining the entry leaves it out.
    if (it->is_regular_file(kind)) out.push_back(it->path().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool RemoveFile(const std::string& path) {
  // errno is read only when unlink failed; ENOENT counts as success, while any other failure, such
  // as EACCES, gives false.
  return unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::string UserDocumentsDir() {
  const std::string home = HomeDir();
  std::string config = EnvValue("XDG_CONFIG_HOME");
  // Without an absolute XDG_CONFIG_HOME and without a home folder, config stays empty, and the
  // !config.empty() test below then ignores whatever the stream opened.
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  // Lines such as XDG_DOCUMENTS_DIR="$HOME/Documents", as xdg-user-dirs writes them.
  if (std::ifstream dirs(config + "/user-dirs.dirs"); dirs && !config.empty()) {
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=\"";
    while (std::getline(dirs, line)) {
      if (line.rfind(key, 0) != 0) continue;
      std::string value = line.substr(key.size());
      value = value.substr(0, value.find('"'));
      // The "$HOME" prefix is five characters, so with home "/home/u", "$HOME/Documents" becomes
      // "/home/u/Documents".
      if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
      std::error_code ec;
      // Only an absolute path that is an existing folder is taken; otherwise later lines are tried
      // and the first that qualifies wins.
      if (!value.empty() && value.front() == '/' && std::filesystem::is_directory(value, ec))
        return WithSlash(value);
    }
  }
  return home.empty() ? TempDir() : WithSlash(home);
}

bool MakeDirs(const std::string& dir, std::string* reason) {
  if (dir.empty()) {
    if (reason) *reason = std::generic_category().message(ENOENT);
    return false;
  }
  std::error_code ec;
  // The error is not acted on yet: if the folder exists anyway, for example because another
  // process made it, the result is still success.
  std::filesystem::create_directories(dir, ec);
  std::error_code statEc;
  if (std::filesystem::is_directory(dir, statEc)) return true;
  // When create_directories reported nothing but the path is no folder, ENOTDIR is given as the
  // reason.
  if (reason) *reason = ec ? ec.message() : std::generic_category().message(ENOTDIR);
  return false;
}

bool IsWritableDir(const std::string& dir) {
  if (dir.empty()) return false;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating an entry needs both write and search permission on the folder; access checks them
  // against the real user id.
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string TempDir() {
  const std::string tmp = EnvValue("TMPDIR");
  // TMPDIR is taken as it is, even when it is relative, unlike the XDG variables above.
  return WithSlash(tmp.empty() ? std::string("/tmp") : tmp);
}

std::string ProgramFile() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return "./quarnel";
  return exe.string();
}

std::string FullPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  // lexically_normal resolves "." and ".." as text without following links, so "/a/b/../c" becomes
  // "/a/c".
  return full.lexically_normal().string();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
  bytes.clear();
  // Reads in 64 KiB pieces until end of file and retries after EINTR; on a read error the bytes
  // read so far stay in `bytes`.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::Open(const std::string& path, uint64_t maxBytes, std::string& why, bool* missing) {
  if (missing != nullptr) *missing = false;
  // Reopening closes the earlier descriptor first; until a later success the object holds no file
  // and Size() is 0.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  size_ = 0;
  const auto check = [&](const struct stat& st) {
    if (!S_ISREG(st.st_mode)) {
      why = "it is not a regular file";
      return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
      why = "it is larger than " + std::to_string(maxBytes) + " bytes (" +
            std::to_string(st.st_size) + ")";
      return false;
    }
    return true;
  };
  struct stat st {};
  // stat follows links, so a link to a regular file within the limit passes the check.
  if (stat(path.c_str(), &st) != 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    why = std::generic_category().message(errno);
    return false;
  }
  if (!check(st)) return false;
  // O_NONBLOCK keeps a FIFO from stalling the open, and O_NOCTTY keeps a terminal from becoming
  // the controlling terminal.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (missing != nullptr) *missing = errno == ENOENT;
    why = std::generic_category().message(errno);
    return false;
  }
  // The name may have been given to another file between the two looks.
  if (fstat(fd, &st) != 0 || !check(st)) {
    // `why` is still empty only when fstat itself failed, because check always fills it, so errno
    // then holds the cause.
    if (why.empty()) why = std::generic_category().message(errno);
    close(fd);
    return false;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
  return true;
}

// Stopping at end of file still returns true; a caller sees the shortfall from the size of `out`.
// n == 0 reads nothing.
bool InputFile::Read(uint64_t n, std::string& out, std::string& why) {
  if (fd_ < 0) {
    why = std::generic_category().message(EBADF);
    return false;
  }
  char buf[65536];
  while (n > 0) {
    const ssize_t got = read(fd_, buf, static_cast<size_t>(std::min<uint64_t>(n, sizeof buf)));
    if (got > 0) {
      out.append(buf, static_cast<size_t>(got));
      n -= static_cast<uint64_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      why = std::generic_category().message(errno);
      return false;
    }
  }
  return true;
}

bool ReadInputFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& why,
                   bool* missing) {
  bytes.clear();
  InputFile file;
  if (!file.Open(path, maxBytes, why, missing)) return false;
  bytes.reserve(static_cast<size_t>(file.Size()));
  // Never more than the size allowed, should the file grow while it is read.
  return file.Read(maxBytes, bytes, why);
}

namespace {

// Moves `temp` to `path`; with `replace` false never over an existing file (EEXIST).
int MoveIntoPlace(const std::string& temp, const std::string& path, bool replace) {
  // A plain rename atomically replaces whatever has the name.
  if (replace) return rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL or ENOSYS means the kernel or file system lacks RENAME_NOREPLACE; any other errno,
  // EEXIST included, is returned as the result.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: a hard link fails on an existing name too.
  if (link(temp.c_str(), path.c_str()) != 0) return errno;
  // After the link both names refer to the file, so removing the temporary name leaves only the
  // target; an unlink failure is ignored.
  unlink(temp.c_str());
  return 0;
}

bool WriteFileInPlace(const std::string& path, std::string_view bytes, unsigned mode,
                      std::string* error, bool replace, const int64_t* modifiedNs = nullptr) {
  AtomicFile file;
  if (!file.Open(path, mode, replace, error)) return false;
  (void)file.Write(bytes);  // a failed write is reported by Commit
  return file.Commit(error, modifiedNs);
}

}  // namespace

AtomicFile::~AtomicFile() {
  Discard();
}

// Calling Discard again does nothing, because fd_ is set to -1 and temp_ is cleared.
void AtomicFile::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

bool AtomicFile::Fail(int code, std::string* error) {
  // Only the first failure is kept, so a later error, such as one from close, does not hide the
  // cause; `error` always shows code_.
  if (code_ == 0) code_ = code;
  if (error != nullptr) *error = std::generic_category().message(code_);
  Discard();
  return false;
}

bool AtomicFile::Open(const std::string& path, unsigned mode, bool replace, std::string* error) {
  Discard();
  path_ = path;
  replace_ = replace;
  code_ = 0;
  if (path.empty()) return Fail(ENOENT, error);
  const std::filesystem::path target(path);
  dir_ = target.parent_path().string();
  // A bare name such as "x.log" has no parent, so the current folder is used; its temporary file
  // becomes "./.x.log.XXXXXX".
  if (dir_.empty()) dir_ = ".";
  // mkstemp creates the file with mode 0600 and a unique name in the target's folder, so the
  // rename at the end stays within one file system.
  temp_ = WithSlash(dir_) + "." + target.filename().string() + ".XXXXXX";
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    temp_.clear();
    return Fail(errno, error);
  }
  // fchmod is not masked by the umask, so the file gets exactly `mode`'s permission, setuid,
  // setgid and sticky bits.
  if (fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) return Fail(errno, error);
  return true;
}

bool AtomicFile::Write(std::string_view bytes) {
  if (fd_ < 0) {
    if (code_ == 0) code_ = EBADF;
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      // Fail closes and removes the temporary file, so every later Write fails at once and Commit
      // reports this errno.
      return Fail(errno, nullptr);
    }
  }
  return true;
}

bool AtomicFile::Commit(std::string* error, const int64_t* modifiedNs) {
  if (fd_ < 0) return Fail(code_ != 0 ? code_ : EBADF, error);
  int code = 0;
  if (modifiedNs != nullptr) {
    // The access time is left as it is. The modification time is split into seconds and
    // nanoseconds: 1500000000123456789 gives 1500000000 and 123456789.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(*modifiedNs / 1000000000),
                                static_cast<long>(*modifiedNs % 1000000000)}};
    if (futimens(fd_, times) != 0) code = errno;
  }
  if (code == 0 && fsync(fd_) != 0) code = errno;
  const int fd = fd_;
  // fd_ is cleared before close, so that Fail's Discard does not close the descriptor a second
  // time.
  fd_ = -1;
  if (close(fd) != 0 && code == 0) code = errno;
  if (code == 0) code = MoveIntoPlace(temp_, path_, replace_);
  if (code != 0) return Fail(code, error);
  // The temporary name is gone after the move, and clearing it keeps Discard in the destructor
  // from unlinking whatever gets that name later.
  temp_.clear();
  // Make the rename itself durable.
  if (const int dfd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                     std::string* error, const int64_t* modifiedNs) {
  return WriteFileInPlace(path, bytes, mode, error, true, modifiedNs);
}

bool WriteNewFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                        std::string* error) {
  return WriteFileInPlace(path, bytes, mode, error, false);
}

bool PathTaken(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link that leads nowhere still counts.
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> LeftoverTemporaries(const std::string& dir, std::string_view suffix,
                                             double ageSeconds) {
  // WriteFileAtomic's temporary names: "." + the target's name + "." + six characters.
  constexpr size_t kUnique = 7;
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The +1 requires at least one character before the suffix. For suffix ".txt",
    // ".log.txt.a1B2c3" passes: the dot at size − 7 is found and ".log.txt" ends with ".txt".
    if (name.size() < 1 + suffix.size() + kUnique + 1 || name[0] != '.') continue;
    const std::string_view target = std::string_view(name).substr(0, name.size() - kUnique);
    if (name[name.size() - kUnique] != '.' || !target.ends_with(suffix)) continue;
    const std::string path = it->path().string();
    struct stat st {};
    // lstat skips links and folders that happen to match the pattern.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const double changed =
        static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // Compared with the wall clock, a modification time in the future gives a negative age, so
    // such a file is not listed.
    if (now - changed >= ageSeconds) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool CopyFileAtomic(const std::string& from, const std::string& to, unsigned mode) {
  std::string bytes;
  // The whole source is held in memory, and neither step's error text reaches the caller.
  return ReadFileBytes(from, bytes) && WriteFileAtomic(to, bytes, mode);
}

double FileNewestTime(const std::string& path) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME | STATX_BTIME, &sx) != 0) return 0;
  auto seconds = [](const statx_timestamp& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  double newest = (sx.stx_mask & STATX_MTIME) != 0 ? seconds(sx.stx_mtime) : 0;
  // A time missing from stx_mask, such as a creation time the file system does not record, is left
  // out; the result is 0 when neither time is there.
  if ((sx.stx_mask & STATX_BTIME) != 0) newest = std::max(newest, seconds(sx.stx_btime));
  return newest;
}

bool ReadFileStatus(const std::string& path, FileStatus& status) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  status.mode = static_cast<unsigned>(st.st_mode & 07777);
  // This is the nanosecond form that WriteFileAtomic's modifiedNs accepts, so a file can be
  // rewritten with its old time kept.
  status.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // The permission bits count even for a user (root) whom access() would let write anyway: a
  // file marked read-only stays as it is.
  status.writable = (st.st_mode & 0222) != 0 && access(path.c_str(), W_OK) == 0;
  return true;
}

}  // namespace quarnel
