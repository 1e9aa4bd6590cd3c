// Descriptor reads with open(2), fstat(2) and pread(2).
#include "platform/file_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace velmor {

int OpenFileForReading(const std::string& name, bool non_blocking) {
  if (name.empty() || name.find('\0') != std::string::npos) return -1;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | (non_blocking ? O_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool OpenFileIdentity(int fd, uint64_t& device, uint64_t& file) {
  struct stat st{};
  if (::fstat(fd, &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  file = static_cast<uint64_t>(st.st_ino);
  return true;
}

long ReadFileAt(int fd, void* buffer, size_t size, uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return -1;
  while (true) {
    const ssize_t n = ::pread(fd, buffer, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace velmor
