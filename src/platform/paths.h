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
