// What the readers that take a file piece by piece (scripts, the Lorewell
// record files) need beyond OpenRegularFile (files.h): telling whether two
// descriptors are the same file, and reading at an offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmor {

// The identity of an open file: the same pair for every descriptor of one
// file, whatever name it was opened by. False when it cannot be told.
bool OpenFileIdentity(int fd, uint64_t& device, uint64_t& file);

// Reads up to size bytes at offset without regard to the file position.
// The count read (0 at the end), or -1 on an error.
long ReadFileAt(int fd, void* buffer, size_t size, uint64_t offset);

}  // namespace velmor
