// File operations of the engine: existence tests, the current directory,
// the one way in which the engine and the velmor program open a file they
// read (regular files only, never waiting on a pipe, with a size limit),
// appends, and writes that never leave a half-written target nor a
// temporary file that outlives a crash.
#pragma once

#include <cstddef>
#include <string>

namespace velmor {

bool FileExists(const std::string& name);
std::string CurrentDirectory();

// Why a file could not be read.
enum class FileReadError {
  kNone,
  kMissing,      // no such file (or an empty name)
  kNotRegular,   // a folder, a pipe, a device, a socket
  kCannotOpen,   // it exists but cannot be opened (access rights...)
  kTooLarge,     // longer than the limit the caller gave
  kReadFailed,   // an input/output error part-way
};

// "No such file", "not a regular file (a folder, pipe or device)", ...
std::string DescribeFileReadError(FileReadError error, size_t limit = 0);

// No limit on the size of a file read (the caller bounds it otherwise).
inline constexpr size_t kNoFileSizeLimit = static_cast<size_t>(-1);

// Opens name for reading when it is a regular file: the open never waits
// for a pipe's writer (it is made non-blocking, checked, and made blocking
// again), and a folder, pipe, device or socket is refused. Returns the
// descriptor (close it with close()), or -1 with error set.
int OpenRegularFile(const std::string& name, FileReadError* error = nullptr);

// Reads the whole of a regular file opened as OpenRegularFile does; a file
// longer than max_bytes is refused whole (kTooLarge), also when it grows
// while being read. False with error set when it cannot be read.
bool ReadRegularFile(const std::string& name, std::string& contents, size_t max_bytes,
                     FileReadError* error = nullptr);

// Reads the whole file (a regular file, of any size); false when it cannot
// be opened or read.
bool ReadWholeFile(const std::string& name, std::string& contents);
// Writes contents to a temporary file beside name, then renames it over
// name and syncs the folder, so that the new name survives a power loss.
// The temporary file has no name while it is written where the file system
// allows it (O_TMPFILE, then linked into place); elsewhere it is named
// kTempFilePrefix plus a few characters, a short name that fits beside a
// target of any length, and a save removes the stale temporary files that
// a crashed save left in the folder. On failure the old file is untouched
// and false is returned.
bool WriteFileReplacing(const std::string& name, const std::string& contents);
// The name prefix of the named temporary files of WriteFileReplacing.
inline constexpr const char* kTempFilePrefix = ".velmor-save-";
// How old a temporary file must be before a save takes it for the leftover
// of a crash and removes it (a save still running elsewhere is younger).
inline constexpr int kStaleTempFileSeconds = 600;
// Forces the named temporary file even where O_TMPFILE works (tests).
bool WriteFileReplacingNamed(const std::string& name, const std::string& contents);
// Flushes the folder that holds name to disk, so that a rename into it
// survives a crash; false when that fails.
bool SyncParentDirectory(const std::string& name);
// Creates or truncates name and writes contents (no atomicity promised).
// Neither this nor AppendToFile waits for the reader of a pipe: one that
// nobody reads fails at once.
bool WriteFileTruncating(const std::string& name, const std::string& contents);
// Appends to name, creating it when missing.
bool AppendToFile(const std::string& name, const std::string& contents);

}  // namespace velmor
