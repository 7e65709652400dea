// Read-only access to a large file by position, without reading it whole: the file is mapped
// into memory when the system allows it, otherwise each read is a positioned read (pread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quarnel {

class MappedFile {
 public:
  // Opens `path` for reading. `allowMap` false forces positioned reads (used by tests and for
  // files that cannot be mapped). Null when the file cannot be opened.
  static std::unique_ptr<MappedFile> Open(const std::string& path, bool allowMap = true);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // File size in bytes at open.
  int64_t Size() const { return size_; }
  bool Mapped() const { return map_ != nullptr; }
  // Copies up to `n` bytes from byte `offset` into `out`; returns the number copied (fewer at
  // the end of the file, 0 for an offset outside it).
  size_t ReadAt(int64_t offset, void* out, size_t n) const;
  // Positioned reads made so far (0 while mapped) and bytes they returned.
  uint64_t ReadCalls() const { return read_calls_; }
  uint64_t BytesRead() const { return bytes_read_; }

 private:
  MappedFile() = default;
  int fd_ = -1;
  int64_t size_ = 0;
  const unsigned char* map_ = nullptr;
  mutable uint64_t read_calls_ = 0;
  mutable uint64_t bytes_read_ = 0;
};

}  // namespace quarnel
