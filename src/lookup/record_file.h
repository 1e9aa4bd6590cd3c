// RecordFile: a read-only file of fixed-size records, read by record number.
// Each read positions itself (pread), so nothing of the file is held in
// memory and reads do not disturb one another. Owns its descriptor; copying
// is deleted, moving is not needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files.h"

namespace velmor {

class RecordFile {
 public:
  explicit RecordFile(size_t record_size) : record_size_(record_size) {}
  ~RecordFile() { Close(); }
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // False when the file cannot be opened for reading, with error set to why.
  bool Open(const std::string& name, FileReadError* error = nullptr);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Reads record number into buffer (record_size bytes). False when the
  // number is negative, lies past the end, or the record is cut short.
  bool Read(int64_t number, void* buffer) const;

 private:
  size_t record_size_;
  int fd_ = -1;
};

}  // namespace velmor
