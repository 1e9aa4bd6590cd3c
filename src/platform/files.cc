// POSIX file operations.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // O_TMPFILE
#endif
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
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

std::string DescribeFileReadError(FileReadError error, size_t limit) {
  switch (error) {
    case FileReadError::kNone: return "no error";
    case FileReadError::kMissing: return "No such file or directory";
    case FileReadError::kNotRegular: return "not a regular file (a folder, pipe or device)";
    case FileReadError::kCannotOpen: return "cannot be opened (no permission?)";
    case FileReadError::kTooLarge:
      return "larger than " + std::to_string(limit) + " bytes";
    case FileReadError::kReadFailed: return "read failed part-way";
  }
  return "cannot be read";
}

int OpenRegularFile(const std::string& name, FileReadError* error) {
  FileReadError ignored;
  FileReadError& e = error ? *error : ignored;
  e = FileReadError::kNone;
  if (name.empty() || name.find('\0') != std::string::npos) {
    e = FileReadError::kMissing;
    return -1;
  }
  // Non-blocking, so that opening a pipe does not wait for its writer.
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    e = (errno == ENOENT || errno == ENOTDIR) ? FileReadError::kMissing : FileReadError::kCannotOpen;
    return -1;
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    e = FileReadError::kNotRegular;
    return -1;
  }
  // Reads of a regular file never block for long; later reads wait as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool ReadRegularFile(const std::string& name, std::string& contents, size_t max_bytes, FileReadError* error) {
  FileReadError ignored;
  FileReadError& e = error ? *error : ignored;
  contents.clear();
  const int fd = OpenRegularFile(name, &e);
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
      ::close(fd);
      e = FileReadError::kTooLarge;
      return false;
    }
    contents.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      contents.clear();
      e = FileReadError::kReadFailed;
      return false;
    }
    if (n == 0) break;
    if (contents.size() + static_cast<size_t>(n) > max_bytes) {  // it grew meanwhile
      ::close(fd);
      contents.clear();
      e = FileReadError::kTooLarge;
      return false;
    }
    contents.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

bool ReadWholeFile(const std::string& name, std::string& contents) {
  return ReadRegularFile(name, contents, kNoFileSizeLimit);
}

namespace {

// The folder part of a path ("." for a bare name), for the temporary file
// and the sync after the rename.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Removes the named temporary files of saves that crashed: those no save
// holds locked and that are older than kStaleTempFileSeconds.
void RemoveStaleTempFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const size_t prefix_length = std::strlen(kTempFilePrefix);
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, kTempFilePrefix, prefix_length) != 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= kStaleTempFileSeconds &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// A fresh short temporary name in folder: the prefix and eight letters.
std::string TempName(const std::string& folder, uint64_t& seed) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = folder + "/" + kTempFilePrefix;
  for (int i = 0; i < 8; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
  }
  return name;
}

uint64_t TempSeed(const void* salt) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(ts.tv_nsec) ^
         static_cast<uint64_t>(ts.tv_sec) ^ reinterpret_cast<uintptr_t>(salt);
}

// A new named temporary file in folder, locked while this save runs.
int CreateNamedTemp(const std::string& folder, std::string& temp) {
  uint64_t seed = TempSeed(&temp);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp = TempName(folder, seed);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteReplacing(const std::string& name, const std::string& contents, bool allow_unnamed) {
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  // A link is kept: the file it points to is the one replaced.
  std::string target = name;
  struct stat link_st{};
  if (::lstat(name.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    char* resolved = ::realpath(name.c_str(), nullptr);
    if (!resolved) return false;  // a dangling link: nothing sound to replace
    target = resolved;
    std::free(resolved);
  }
  const std::string folder = FolderOf(target);
  // The temporary file is created with 0666, so the umask applies as to
  // any new file; an existing target keeps its own permissions.
  int fd = -1;
  bool unnamed = false;
#ifdef O_TMPFILE
  if (allow_unnamed) {
    fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed = fd >= 0;
  }
#else
  (void)allow_unnamed;
#endif
  std::string temp;
  if (fd < 0) fd = CreateNamedTemp(folder, temp);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  struct stat st{};
  if (ok && ::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  if (ok && ::fsync(fd) != 0) ok = false;
  if (ok && unnamed) {
    // The finished file gets a name only now, for the rename; a crash in
    // between leaves a named file that a later save removes.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    ok = false;
    uint64_t seed = TempSeed(&temp);
    for (unsigned attempt = 0; attempt < 100 && !ok; ++attempt) {
      temp = TempName(folder, seed);
      if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) ok = true;
      else if (errno != EEXIST) break;
    }
    if (!ok) temp.clear();
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok && !temp.empty()) ::unlink(temp.c_str());
  if (ok) {
    SyncFolder(folder);
    RemoveStaleTempFiles(folder);
  }
  return ok;
}

}  // namespace

bool WriteFileReplacing(const std::string& name, const std::string& contents) {
  return WriteReplacing(name, contents, true);
}

bool WriteFileReplacingNamed(const std::string& name, const std::string& contents) {
  return WriteReplacing(name, contents, false);
}

bool SyncParentDirectory(const std::string& name) {
  const size_t slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

namespace {

// Opens name for writing without waiting for a pipe's reader: a pipe that
// nobody reads fails at once (ENXIO) instead of blocking the engine; a pipe
// with a reader, a device or a file is written as usual.
int OpenForWriting(const std::string& name, int flags) {
  if (name.find('\0') != std::string::npos) return -1;
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool WriteFileTruncating(const std::string& name, const std::string& contents) {
  if (name.empty()) return false;
  int fd = OpenForWriting(name, O_TRUNC);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool AppendToFile(const std::string& name, const std::string& contents) {
  if (name.empty()) return false;
  int fd = OpenForWriting(name, O_APPEND);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, contents);
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace velmor
