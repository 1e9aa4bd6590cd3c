// The words for why a file could not be read, the same on every platform.
#include "platform/files.h"

namespace velmor {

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

}  // namespace velmor
