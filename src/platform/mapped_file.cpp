/*
 * Opens a regular file read-only and serves reads at a byte offset. Each read either copies from a
 * shared read-only mapping or repeats pread calls until the range is filled. Open picks the mode
 * once, and a failed mmap quietly leaves the pread path in use; ReadAt clamps every request to the
 * size recorded at open.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarnel {

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path, bool allowMap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // Directories, devices and other non-regular files are refused.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<MappedFile> f(new MappedFile());
  f->fd_ = fd;
  f->size_ = static_cast<int64_t>(st.st_size);
  // Empty files are never mapped; ReadAt returns 0 for them in either mode.
  if (allowMap && f->size_ > 0) {
    void* p = ::mmap(nullptr, static_cast<size_t>(f->size_), PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      f->map_ = static_cast<const unsigned char*>(p);
      // Look-ups touch a few scattered nodes: no read-ahead.
      ::madvise(p, static_cast<size_t>(f->size_), MADV_RANDOM);
    }
  }
  return f;
}

MappedFile::~MappedFile() {
  if (map_) ::munmap(const_cast<unsigned char*>(map_), static_cast<size_t>(size_));
  if (fd_ >= 0) ::close(fd_);
}

size_t MappedFile::ReadAt(int64_t offset, void* out, size_t n) const {
  if (offset < 0 || offset >= size_ || n == 0) return 0;
  size_t avail = static_cast<size_t>(size_ - offset);
  if (n > avail) n = avail;
  if (map_) {
    std::memcpy(out, map_ + offset, n);
    return n;
  }
  size_t done = 0;
  while (done < n) {
    // Each attempt is counted, EINTR retries included.
    ++read_calls_;
    ssize_t got = ::pread(fd_, static_cast<unsigned char*>(out) + done, n - done,
                          static_cast<off_t>(offset + static_cast<int64_t>(done)));
    if (got < 0 && errno == EINTR) continue;
    // End of file or an error ends the loop, and the bytes read so far are returned.
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  bytes_read_ += done;
  return done;
}

}  // namespace quarnel
