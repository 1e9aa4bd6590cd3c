// POSIX file operations.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace velmor {
namespace {

bool WriteAll(int fd, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool FileExists(const std::string& name) {
  if (name.empty()) return false;
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  while (true) {
    if (::getcwd(buf.data(), buf.size())) return std::string(buf.data());
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

bool ReadWholeFile(const std::string& name, std::string& contents) {
  contents.clear();
  if (name.empty()) return false;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool WriteFileReplacing(const std::string& name, const std::string& contents) {
  if (name.empty()) return false;
  std::string temp = name + ".velmor-tmp-XXXXXX";
  std::vector<char> path(temp.begin(), temp.end());
  path.push_back('\0');
  int fd = ::mkstemp(path.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (ok && ::fsync(fd) != 0) ok = false;
  // Keep the permissions of an existing target; a new file gets 0644.
  struct stat st{};
  mode_t mode = 0644;
  if (::stat(name.c_str(), &st) == 0) mode = st.st_mode & 07777;
  ::fchmod(fd, mode);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(path.data(), name.c_str()) != 0) ok = false;
  if (!ok) ::unlink(path.data());
  return ok;
}

bool WriteFileTruncating(const std::string& name, const std::string& contents) {
  if (name.empty()) return false;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool AppendToFile(const std::string& name, const std::string& contents) {
  if (name.empty()) return false;
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace velmor
