// The default message handler.
#include "platform/messages.h"

#include <cstdio>

namespace velmor {

void DefaultMessageHandler(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace velmor
