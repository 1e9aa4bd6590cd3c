// ContentHash over xxHash's XXH3, used as a header-only library so that the
// Windows builds take the same code.
#include "platform/content_hash.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace velmor {

// Hashes bytes piece by piece into a 128-bit digest, which is written as hex or, for a read of
// several files, fed with the others into a second hash.
struct ContentHash::State {
  XXH3_state_t xxh;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->xxh); }
ContentHash::~ContentHash() = default;

void ContentHash::Add(const void* data, size_t size) {
  // An empty piece changes nothing, so data may be null when size is 0.
  if (size > 0) XXH3_128bits_update(&state_->xxh, data, size);
}

std::array<uint8_t, 16> ContentHash::Digest() const {
  XXH128_canonical_t canonical;
  // The canonical form fixes the byte order, whatever the machine's endianness.
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh));
  std::array<uint8_t, 16> out{};
  for (size_t i = 0; i < out.size(); ++i) out[i] = canonical.digest[i];
  return out;
}

namespace {

std::string Hex(const std::array<uint8_t, 16>& digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    // High nibble first: 0x3A gives "3", then "a".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

std::string ReadIdentity(const std::vector<std::array<uint8_t, 16>>& file_digests) {
  ContentHash all;
  // Each digest adds exactly 16 bytes; an empty list yields the hash of no bytes.
  for (const auto& d : file_digests) all.Add(d.data(), d.size());
  return Hex(all.Digest());
}

std::string TextHash(const void* data, size_t size) {
  ContentHash hash;
  hash.Add(data, size);
  return Hex(hash.Digest());
}

}  // namespace velmor
