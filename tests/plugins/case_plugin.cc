// Built twice, as libCasePlug.so and libcaseplug.so: two files whose names
// differ only in letter case, each answering with its own value, so that a
// test sees which of the two a script's call reached.
#include <cstdint>
#include <cstring>

#define PLUGIN extern "C" __attribute__((visibility("default")))

// External: this file's score.
PLUGIN int32_t Which(const char*) { return VELMOR_CASE_PLUGIN_SCORE; }

// CallDLL: this file's name.
PLUGIN int32_t WhichText(const char*, char* result) {
  std::strcpy(result, VELMOR_CASE_PLUGIN_TEXT);
  return static_cast<int32_t>(std::strlen(result));
}
