// File operations on Windows, through the ANSI file functions: names are
// used as given (backslashes or slashes, relative to the current
// directory). Files that the engine reads are opened as C runtime
// descriptors in binary mode, regular files only. A replacing write goes to a temporary file in the target's
// folder, is flushed to the disk and moved over the target with
// MoveFileExA(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH); then
// the leftovers of saves that crashed in that folder are removed.
#include "platform/files.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <string>

namespace velmor {
namespace {

bool UsableName(const std::string& name) { return !name.empty() && name.find('\0') == std::string::npos; }

bool WriteAll(HANDLE h, const std::string& contents) {
  size_t done = 0;
  while (done < contents.size()) {
    const size_t left = contents.size() - done;
    const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!::WriteFile(h, contents.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// Creates (or opens) name with the given disposition and writes contents.
bool WriteWith(const std::string& name, DWORD access, DWORD disposition, const std::string& contents) {
  if (!UsableName(name)) return false;
  const HANDLE h = ::CreateFileA(name.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = ::GetFileType(h) == FILE_TYPE_DISK && WriteAll(h, contents);
  if (!::CloseHandle(h)) ok = false;
  return ok;
}

// The folder part of a path with its separator ("" for a bare name,
// "C:" for "C:name").
std::string FolderPrefix(const std::string& path) {
  const size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A short temporary name in the target's folder, so that a target whose
// name is near the length limit still has room beside it.
std::string TempName(const std::string& folder, uint64_t& seed) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = folder + kTempFilePrefix;
  for (int i = 0; i < 8; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
  }
  return name;
}

// Removes the leftovers of crashed saves in folder. A save that is still
// writing holds its file open without sharing, so it cannot be deleted.
void RemoveStaleTempFiles(const std::string& folder) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((folder + kTempFilePrefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_ft;
  ::GetSystemTimeAsFileTime(&now_ft);
  const auto ticks = [](const FILETIME& ft) {
    return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  };
  const unsigned long long now = ticks(now_ft);
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const unsigned long long written = ticks(found.ftLastWriteTime);
    if (now > written && (now - written) / 10000000ull >= static_cast<unsigned long long>(kStaleTempFileSeconds))
      ::DeleteFileA((folder + found.cFileName).c_str());
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
}

}  // namespace

bool FileExists(const std::string& name) {
  if (!UsableName(name)) return false;
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::string CurrentDirectory() {
  const DWORD size = ::GetCurrentDirectoryA(0, nullptr);
  if (size == 0) return std::string();
  std::string dir(size, '\0');
  const DWORD n = ::GetCurrentDirectoryA(size, dir.data());
  if (n == 0 || n >= size) return std::string();
  dir.resize(n);
  return dir;
}

int OpenRegularFile(const std::string& name, FileReadError* error) {
  FileReadError ignored;
  FileReadError& e = error ? *error : ignored;
  e = FileReadError::kNone;
  if (!UsableName(name)) {
    e = FileReadError::kMissing;
    return -1;
  }
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = ::GetLastError();
    e = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND || why == ERROR_INVALID_NAME
            ? FileReadError::kMissing
            : FileReadError::kCannotOpen;
    return -1;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
    e = FileReadError::kNotRegular;
    return -1;
  }
  // Binary: the text mode of the C runtime would turn CR LF into LF and end
  // the file at a Ctrl-Z byte. Opening a file never waits here.
  const int fd = ::_open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    e = FileReadError::kCannotOpen;
    return -1;
  }
  // A device name (CON, NUL, COM1) opens as a device, not as a file.
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    ::_close(fd);
    e = FileReadError::kNotRegular;
    return -1;
  }
  return fd;
}

bool ReadRegularFile(const std::string& name, std::string& contents, size_t max_bytes, FileReadError* error) {
  FileReadError ignored;
  FileReadError& e = error ? *error : ignored;
  contents.clear();
  const int fd = OpenRegularFile(name, &e);
  if (fd < 0) return false;
  const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(h, &size) && size.QuadPart > 0) {
    if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
      ::_close(fd);
      e = FileReadError::kTooLarge;
      return false;
    }
    contents.reserve(static_cast<size_t>(size.QuadPart));
  }
  char buf[65536];
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      ::_close(fd);
      contents.clear();
      e = FileReadError::kReadFailed;
      return false;
    }
    if (n == 0) break;
    if (contents.size() + n > max_bytes) {  // it grew meanwhile
      ::_close(fd);
      contents.clear();
      e = FileReadError::kTooLarge;
      return false;
    }
    contents.append(buf, n);
  }
  ::_close(fd);
  return true;
}

bool ReadWholeFile(const std::string& name, std::string& contents) {
  return ReadRegularFile(name, contents, kNoFileSizeLimit);
}

bool WriteFileReplacing(const std::string& name, const std::string& contents) {
  if (!UsableName(name)) return false;
  // A read-only file is not replaced: Windows refuses to move over one, and
  // not every implementation of MoveFileExA does, so it is asked first.
  const DWORD attributes = ::GetFileAttributesA(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  const std::string folder = FolderPrefix(name);
  uint64_t seed = ::GetTickCount64() ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^
                  reinterpret_cast<uintptr_t>(&seed);
  std::string temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = TempName(folder, seed);
    h = ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(h, contents) && ::FlushFileBuffers(h);
  if (!::CloseHandle(h)) ok = false;
  if (ok && !::MoveFileExA(temp.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    ok = false;
  if (!ok) ::DeleteFileA(temp.c_str());
  if (ok) RemoveStaleTempFiles(folder);
  return ok;
}

// Every save's temporary file has a name here: there is no unnamed one.
bool WriteFileReplacingNamed(const std::string& name, const std::string& contents) {
  return WriteFileReplacing(name, contents);
}

bool SyncParentDirectory(const std::string& name) {
  // Nothing is left to flush: a replacing write moves its file into place
  // with MOVEFILE_WRITE_THROUGH, which returns once the move is on disk.
  // What is checked is that the folder is there.
  if (!UsableName(name)) return false;
  const std::string folder = FolderPrefix(name);
  if (folder.empty()) return true;  // the current directory
  const DWORD attributes = ::GetFileAttributesA((folder + ".").c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool WriteFileTruncating(const std::string& name, const std::string& contents) {
  return WriteWith(name, GENERIC_WRITE, CREATE_ALWAYS, contents);
}

bool AppendToFile(const std::string& name, const std::string& contents) {
  return WriteWith(name, FILE_APPEND_DATA, OPEN_ALWAYS, contents);
}

}  // namespace velmor
