// Folders and files the program uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The folder holding the running program, with a trailing "/".
std::string ProgramDir();
// The per-user settings folder: $XDG_CONFIG_HOME/Quarnel/, else ~/.config/Quarnel/ (trailing
// "/"). Not created here.
std::string UserConfigDir();
// The per-user cache folder: $XDG_CACHE_HOME/Quarnel/ (an absolute XDG_CACHE_HOME only), else
// ~/.cache/Quarnel/ (trailing "/"). Not created here.
std::string UserCacheDir();
// The user's documents folder (XDG_DOCUMENTS_DIR of ~/.config/user-dirs.dirs when that folder
// exists), else the home folder; trailing "/". Where saved logs and EPO files go at first.
std::string UserDocumentsDir();
// Creates a folder and its parents; true when it exists afterwards. On failure `reason` (when
// given) receives the system's reason.
bool MakeDirs(const std::string& dir, std::string* reason = nullptr);
// True when the folder exists and the program may create files in it.
bool IsWritableDir(const std::string& dir);
// A folder for temporary files, with a trailing "/".
std::string TempDir();

// The full path of the running program file.
std::string ProgramFile();
// An absolute form of `path` (relative paths are taken from the current folder); the path
// itself when that fails.
std::string FullPath(const std::string& path);
// True when `path` names an existing regular file.
bool FileExists(const std::string& path);

// The regular files directly in `dir` whose names end with `suffix`, as full paths, sorted by
// name; empty when the folder cannot be read.
std::vector<std::string> FilesIn(const std::string& dir, std::string_view suffix);
// Removes a file; true when it is gone afterwards (also when it never existed).
bool RemoveFile(const std::string& path);

// Reads a whole file into `bytes`; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// A file of outside origin opened for reading (a log image, its list of unread ranges, a kept
// image): only a regular file of at most a given size is taken. It is examined with stat before
// it is opened, opened without blocking (a FIFO put in its place meanwhile does not hang the
// program) and examined again once open, so a FIFO, a device such as /dev/zero or a huge
// (sparse) file is refused before a byte of it is read.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with the reason in `why` ("it is not a regular file", "it is larger than N bytes", or
  // the system's text); `missing` (when given) tells a file that does not exist.
  bool Open(const std::string& path, uint64_t maxBytes, std::string& why, bool* missing = nullptr);
  // The file's size in bytes when it was opened.
  uint64_t Size() const { return size_; }
  // Appends up to `n` more bytes (fewer at the end of the file) to `out`; false, with the
  // system's text in `why`, on a read error.
  bool Read(uint64_t n, std::string& out, std::string& why);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};
// Reads a whole file through InputFile.
bool ReadInputFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& why,
                   bool* missing = nullptr);
// Replaces the contents of `path` without ever leaving a half-written file: the bytes go to a
// new temporary file in the same folder, which is flushed to disk and then renamed over
// `path`. `mode` gives the permission bits of the file (0600: readable and writable by its
// owner only). False on any failure; `path` then keeps its old contents and no temporary
// file is left behind, and `error` (when given) receives the system's text for the cause ("No
// such file or directory", "Read-only file system", "No space left on device", ...).
// `modifiedNs` (when given): the modification time the new file gets before the rename, in
// nanoseconds since 1970-01-01 UTC.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                     std::string* error = nullptr, const int64_t* modifiedNs = nullptr);
// A file written piece by piece under the same rule as WriteFileAtomic: the pieces go to a
// temporary file in the target's folder, and only Commit (flush to disk, then rename) puts it
// under its name. A file never committed (a failed write, a writer that gave up, the object
// destroyed first) leaves no trace: the temporary file is removed and `path` keeps its old
// contents. So a large file is written without ever holding all of its bytes.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Starts the file. `replace` false: Commit fails (EEXIST) when something has the name.
  // False, with the system's text in `error` (when given), when no temporary file can be made.
  bool Open(const std::string& path, unsigned mode, bool replace, std::string* error = nullptr);
  // Appends bytes; false after any failure (disk full, ...), which Commit then reports.
  bool Write(std::string_view bytes);
  // Flushes to disk and renames into place; `modifiedNs` as for WriteFileAtomic. False, with
  // the system's text of the first failure in `error`, when anything failed: nothing is left.
  bool Commit(std::string* error = nullptr, const int64_t* modifiedNs = nullptr);
  // Gives the file up: the temporary file is removed.
  void Discard();

 private:
  bool Fail(int code, std::string* error);
  int fd_ = -1;
  int code_ = 0;  // the first failure's errno
  bool replace_ = true;
  std::string path_, dir_, temp_;
};
// The temporary files that WriteFileAtomic left in `dir` when the program was killed in the
// middle of writing a file whose name ends with `suffix`, last changed at least `ageSeconds`
// ago (a younger one may belong to a write still going on in another run); full paths.
std::vector<std::string> LeftoverTemporaries(const std::string& dir, std::string_view suffix,
                                             double ageSeconds);
// The same for a file that must not replace anything: fails (EEXIST, "File exists") when
// something already has the name, also when it appears while the file is written.
bool WriteNewFileAtomic(const std::string& path, std::string_view bytes, unsigned mode,
                        std::string* error = nullptr);
// True when anything has the name: a file, a folder, a link (also one that leads nowhere).
bool PathTaken(const std::string& path);
// Copies `from` over `to` the same way, with the permission bits `mode`.
bool CopyFileAtomic(const std::string& from, const std::string& to, unsigned mode);
// The later of a file's creation time and its last-modification time, in seconds since
// 1970-01-01 UTC with fractions; 0 when the file cannot be examined.
double FileNewestTime(const std::string& path);

// What a file's owner may do with it and when it was last changed.
struct FileStatus {
  unsigned mode = 0;       // permission bits (07777)
  int64_t modifiedNs = 0;  // last modification, nanoseconds since 1970-01-01 UTC
  bool writable = false;   // some write permission bit is set and the program may write it
};
// False when `path` is no regular file or cannot be examined.
bool ReadFileStatus(const std::string& path, FileStatus& status);

}  // namespace quarnel
