// Reading through file descriptors, for the readers that take a file piece
// by piece (scripts, the Lorewell record files): opening in binary mode,
// telling whether two descriptors are the same file, reading at an offset.
// The descriptors are closed with close().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmor {

// Opens name read-only, in binary mode, not inherited by child programs;
// non_blocking: the open does not wait (for a pipe's writer). -1 when it
// cannot be opened.
int OpenFileForReading(const std::string& name, bool non_blocking);

// The identity of an open file: the same pair for every descriptor of one
// file, whatever name it was opened by. False when it cannot be told.
bool OpenFileIdentity(int fd, uint64_t& device, uint64_t& file);

// Reads up to size bytes at offset without regard to the file position.
// The count read (0 at the end), or -1 on an error.
long ReadFileAt(int fd, void* buffer, size_t size, uint64_t offset);

}  // namespace velmor
