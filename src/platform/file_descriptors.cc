// File identity with fstat(2), positioned reads with pread(2).
#include "platform/file_descriptors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace velmor {

bool OpenFileIdentity(int fd, uint64_t& device, uint64_t& file) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  // Inode numbers repeat across devices, so only the pair identifies a file.
  device = static_cast<uint64_t>(st.st_dev);
  file = static_cast<uint64_t>(st.st_ino);
  return true;
}

long ReadFileAt(int fd, void* buffer, size_t size, uint64_t offset) {
  // A larger offset would not fit the signed off_t in the cast below.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  while (true) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    // A signal that arrives before any byte is read just repeats the call; a short count is
    // returned as it is.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace velmor
