// Copying texts out to a host's buffer.
#include "api/text_out.h"

#include <climits>
#include <cstring>

namespace velmor {

// The search stops at the text's own size, so a text with no NUL inside gives its full size.
size_t CLength(const std::string& text) { return strnlen(text.c_str(), text.size()); }

void CopyOut(const std::string& text, char* buffer) {
  if (!buffer) return;
  const size_t n = CLength(text);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

size_t CopyBounded(const std::string& text, char* buffer, size_t size) {
  const size_t n = CLength(text);
  if (buffer && size >= 1) {
    // With size 4 and a text of 5 bytes, m is 3 and the NUL takes the fourth byte. Testing size >=
    // 1 first keeps size - 1 from wrapping round at 0.
    const size_t m = n < size - 1 ? n : size - 1;
    std::memcpy(buffer, text.data(), m);
    buffer[m] = '\0';
  }
  return n;
}

int32_t CopyBounded32(const std::string& text, char* buffer, int32_t size) {
  // A negative size becomes 0, so nothing is written and the call only measures.
  const size_t n = CopyBounded(text, buffer, size > 0 ? static_cast<size_t>(size) : 0);
  return n > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
}

std::string JoinTexts(const NameList& list) {
  std::string joined;
  bool first = true;
  for (const auto& entry : list.Entries()) {
    // A flag rather than a test for an empty result, so that an empty first entry is still
    // followed by its two blanks.
    if (!first) joined += "  ";
    joined += entry.Text;
    first = false;
  }
  return joined;
}

}  // namespace velmor
