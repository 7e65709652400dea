// The folder of kept log images ($XDG_CACHE_HOME/Quarnel/): one file per logger and log, found by
// the logger's model, flash identifier and record format; the oldest dropped beyond a limit.
#pragma once

#include <string>
#include <vector>

#include "download/log_cache.h"

namespace quarnel {

// Images kept at most, all loggers together.
inline constexpr size_t kKeptImagesLimit = 8;

struct KeptImages {
  std::vector<CachedLog> images;   // newest first
  std::vector<std::string> files;  // the file of each image
  // One line for each file that was damaged; such a file is removed, never used.
  std::vector<std::string> problems;
};

// The images kept of the logger; none when `dir` is empty or holds none. A file's head is read
// and checked before the rest of it, and a file that is not a regular file no larger than the
// largest image is not read at all. Temporary files that a write killed half-way left behind
// (untouched for 5 minutes) are removed here and by StoreKeptImage.
KeptImages LoadKeptImages(const std::string& dir, const std::string& model,
                          const std::string& flashId, int formatCode);
// Keeps `log` (replacing the image of the same log) and drops the oldest images beyond the
// limit. False, with the system's reason in `error`, when it could not be written. `path`
// receives the file written.
bool StoreKeptImage(const std::string& dir, const CachedLog& log, std::string& path,
                    std::string& error);
// The same with the image bytes given apart (log.image is not read), so that the download's own
// image is written as it is, without a copy.
bool StoreKeptImage(const std::string& dir, const CachedLog& log, std::string_view image,
                    std::string& path, std::string& error);
// Forgets every image of the logger (its log was erased).
void ForgetKeptImages(const std::string& dir, const std::string& model, const std::string& flashId,
                      int formatCode);

}  // namespace quarnel
