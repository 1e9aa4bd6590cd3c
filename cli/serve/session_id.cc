// Session ids from getrandom(2).
#include "session_id.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>

namespace velmor::serve {

// Fills 16 bytes from getrandom, asking again after a short read or a signal, and spells them as
// 32 lower-case hex digits, the only form that LooksLikeSessionId accepts.
std::string NewSessionId() {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random source for session ids");
    }
    got += static_cast<size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (uint8_t b : bytes) {
    // High four bits first: the byte 0x3f gives '3', then 'f'.
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

bool LooksLikeSessionId(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace velmor::serve
