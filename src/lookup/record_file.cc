// Fixed-size record reads with pread.
#include "lookup/record_file.h"

#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace velmor {

bool RecordFile::Open(const std::string& name) {
  Close();
  // Only a regular file: a pipe would block the open (with the library's
  // lookup lock held), a device such as /dev/zero reads without end.
  fd_ = OpenRegularFile(name);
  return fd_ >= 0;
}

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RecordFile::Read(int64_t number, void* buffer) const {
  if (fd_ < 0 || number < 0) return false;
  if (number > std::numeric_limits<off_t>::max() / static_cast<int64_t>(record_size_)) return false;
  const off_t offset = static_cast<off_t>(number) * static_cast<off_t>(record_size_);
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < record_size_) {
    const ssize_t n = ::pread(fd_, out + done, record_size_ - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace velmor
