// The default message handler on Windows: a modal message box with one OK
// button, as hosts of the classic interface expect. With the environment
// variable VELMOR_MESSAGES=stderr (tests, services, programs without a
// desktop) the text goes to standard error instead, as on Linux.
#include "platform/messages.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velmor {

void DefaultMessageHandler(const std::string& text) {
  const char* route = std::getenv("VELMOR_MESSAGES");
  if (route && std::strcmp(route, "stderr") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return;
  }
  ::MessageBoxA(nullptr, text.c_str(), "Velmor", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

}  // namespace velmor
