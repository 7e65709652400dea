#include "download/log_cache_store.h"

#include <algorithm>
#include <cctype>

#include "platform/paths.h"

namespace quarnel {

namespace {

constexpr std::string_view kSuffix = ".qimg";

// Letters, digits, '-' and '.' of a text; anything else becomes '-' (a model name never makes
// a path of its own).
std::string FileSafe(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += std::isalnum(u) != 0 || c == '-' || c == '.' ? c : '-';
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  return out.empty() ? std::string("none") : out.substr(0, 40);
}

std::string KeyOf(const std::string& model, const std::string& flashId, int formatCode) {
  return FileSafe(model) + "_" + FileSafe(flashId) + "_" + std::to_string(formatCode) + "_";
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> FilesOfKey(const std::string& dir, const std::string& key) {
  std::vector<std::string> out;
  for (std::string& f : FilesIn(dir, kSuffix)) {
    if (BaseName(f).rfind(key, 0) == 0) out.push_back(std::move(f));
  }
  return out;
}

// A write killed before its rename leaves its temporary file; one untouched this long is no
// longer being written by any run.
constexpr double kLeftoverAgeSeconds = 300;

void RemoveLeftovers(const std::string& dir) {
  for (const std::string& f : LeftoverTemporaries(dir, kSuffix, kLeftoverAgeSeconds)) RemoveFile(f);
}

// Reads a kept image of the logger: the file is looked at (a regular file no larger than the
// largest image), its head read and checked, and only then the image. False, with the reason
// in `why`, for a file that is not a whole image of this logger.
bool ReadKeptImage(const std::string& file, const std::string& model, const std::string& flashId,
                   int formatCode, CachedLog& log, std::string& why) {
  InputFile in;
  if (!in.Open(file, KeptImageFileLimit(), why)) return false;
  std::string bytes;
  if (!in.Read(std::min<uint64_t>(in.Size(), kKeptImageHeadLimit), bytes, why)) return false;
  size_t headBytes = 0;
  uint64_t imageBytes = 0;
  if (!DecodeCachedLogHead(bytes, log, headBytes, imageBytes, why)) return false;
  if (log.model != model || log.flashId != flashId || log.formatCode != formatCode) {
    why = "it is not an image of this logger";
    return false;
  }
  if (in.Size() != CachedLogFileBytes(headBytes, imageBytes)) {
    why = "its length does not match its head";
    return false;
  }
  return in.Read(in.Size() - bytes.size(), bytes, why) && DecodeCachedLog(bytes, log, why);
}

}  // namespace

KeptImages LoadKeptImages(const std::string& dir, const std::string& model,
                          const std::string& flashId, int formatCode) {
  KeptImages kept;
  if (dir.empty()) return kept;
  struct Found {
    CachedLog log;
    std::string file;
  };
  std::vector<Found> found;
  RemoveLeftovers(dir);
  for (const std::string& file : FilesOfKey(dir, KeyOf(model, flashId, formatCode))) {
    std::string why;
    CachedLog log;
    if (!ReadKeptImage(file, model, flashId, formatCode, log, why)) {
      kept.problems.push_back("The kept log image " + file + " is damaged (" + why +
                              ") and was ignored.");
      RemoveFile(file);
      continue;
    }
    found.push_back({std::move(log), file});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& a, const Found& b) { return a.log.savedUtc > b.log.savedUtc; });
  for (Found& f : found) {
    kept.images.push_back(std::move(f.log));
    kept.files.push_back(std::move(f.file));
  }
  return kept;
}

bool StoreKeptImage(const std::string& dir, const CachedLog& log, std::string& path,
                    std::string& error) {
  return StoreKeptImage(dir, log, log.image, path, error);
}

bool StoreKeptImage(const std::string& dir, const CachedLog& log, std::string_view image,
                    std::string& path, std::string& error) {
  if (dir.empty()) {
    error = "no cache folder";
    return false;
  }
  if (!MakeDirs(dir, &error)) return false;
  RemoveLeftovers(dir);
  path = dir + (dir.back() == '/' ? "" : "/") + KeyOf(log.model, log.flashId, log.formatCode) +
         log.LogName(image) + std::string(kSuffix);
  {
    AtomicFile file;
    const std::string head = CachedLogHead(log, image.size());
    if (!file.Open(path, 0600, true, &error)) return false;
    // A failed write is reported by Commit.
    (void)(file.Write(head) && file.Write(image) && file.Write(CachedLogCheckLine(head, image)));
    if (!file.Commit(&error)) return false;
  }
  std::vector<std::string> all = FilesIn(dir, kSuffix);
  if (all.size() > kKeptImagesLimit) {
    std::vector<std::pair<double, std::string>> aged;
    for (std::string& f : all) {
      if (f != path) aged.emplace_back(FileNewestTime(f), std::move(f));
    }
    std::sort(aged.begin(), aged.end());
    // The new image and the newest others up to the limit stay.
    const size_t drop = aged.size() - std::min(aged.size(), kKeptImagesLimit - 1);
    for (size_t i = 0; i < drop; ++i) RemoveFile(aged[i].second);
  }
  return true;
}

void ForgetKeptImages(const std::string& dir, const std::string& model, const std::string& flashId,
                      int formatCode) {
  if (dir.empty()) return;
  for (const std::string& f : FilesOfKey(dir, KeyOf(model, flashId, formatCode))) RemoveFile(f);
}

}  // namespace quarnel
