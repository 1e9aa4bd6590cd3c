// Fixed-size record reads at their offsets.
#include "lookup/record_file.h"

#include <unistd.h>

#include <limits>

#include "platform/file_descriptors.h"
#include "platform/files.h"

namespace velmor {

bool RecordFile::Open(const std::string& name, FileReadError* error) {
  Close();
  // Only a regular file: a pipe would block the open (with the library's
  // lookup lock held), a device such as /dev/zero reads without end.
  fd_ = OpenRegularFile(name, error);
  return fd_ >= 0;
}

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RecordFile::Read(int64_t number, void* buffer) const {
  if (fd_ < 0 || number < 0) return false;
  if (number > std::numeric_limits<int64_t>::max() / static_cast<int64_t>(record_size_)) return false;
  const uint64_t offset = static_cast<uint64_t>(number) * record_size_;
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < record_size_) {
    const long n = ReadFileAt(fd_, out + done, record_size_ - done, offset + done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace velmor
