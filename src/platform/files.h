// File operations of the engine: existence tests, the current directory,
// whole-file reads, appends, and writes that never leave a half-written
// target (written beside it, then renamed into place).
#pragma once

#include <string>

namespace velmor {

bool FileExists(const std::string& name);
std::string CurrentDirectory();
// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& name, std::string& contents);
// Writes contents to a temporary file beside name, then renames it over
// name. On failure the old file is untouched and false is returned.
bool WriteFileReplacing(const std::string& name, const std::string& contents);
// Flushes the folder that holds name to disk, so that a rename into it
// survives a crash; false when that fails.
bool SyncParentDirectory(const std::string& name);
// Creates or truncates name and writes contents (no atomicity promised).
bool WriteFileTruncating(const std::string& name, const std::string& contents);
// Appends to name, creating it when missing.
bool AppendToFile(const std::string& name, const std::string& contents);

}  // namespace velmor
