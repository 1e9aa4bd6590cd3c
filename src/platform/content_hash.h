// ContentHash: the identity of what a read took in, as XXH3 128-bit hashes
// (xxHash, Debian libxxhash-dev). Each file is hashed on its own as its
// bytes come; the identity of a read is the hash of its files' hashes in
// the order they were read, so that where one file ends and the next
// begins is part of it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

// The hash of one file's bytes, fed in pieces.
class ContentHash {
 public:
  ContentHash();
  ~ContentHash();
  ContentHash(const ContentHash&) = delete;
  ContentHash& operator=(const ContentHash&) = delete;
  void Add(const void* data, size_t size);
  // The hash of the bytes added so far (canonical, most significant byte
  // first).
  std::array<uint8_t, 16> Digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The identity of a read of the files whose digests are given, in order:
// 32 lower-case hexadecimal digits.
std::string ReadIdentity(const std::vector<std::array<uint8_t, 16>>& file_digests);
// The hash of text alone, in the same digits (a record's checksum).
std::string TextHash(const void* data, size_t size);

}  // namespace velmor
