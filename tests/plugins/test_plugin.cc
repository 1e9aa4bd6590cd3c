// A small library that the tests load as a script would: functions for
// External fragments (one text argument, a score) and for CallDLL tasks (a
// text argument and a 512-byte result buffer, a character count).
#include <cstdint>
#include <cstring>
#include <stdexcept>

#define PLUGIN extern "C" __attribute__((visibility("default")))

// External: the length of the argument times ten.
PLUGIN int32_t ScoreLength(const char* text) { return static_cast<int32_t>(std::strlen(text)) * 10; }
// External: 500 when the argument is "YES", else -500.
PLUGIN int32_t ScoreYes(const char* text) { return std::strcmp(text, "YES") == 0 ? 500 : -500; }
// External: throws a C++ exception.
PLUGIN int32_t ScoreThrows(const char*) { throw std::runtime_error("plugin failure"); }

// CallDLL: the argument in capitals.
PLUGIN int32_t Upper(const char* text, char* result) {
  size_t n = std::strlen(text);
  if (n > 511) n = 511;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    result[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  result[n] = '\0';
  return static_cast<int32_t>(n);
}
// CallDLL: as Upper, but claims two characters.
PLUGIN int32_t UpperTwo(const char* text, char* result) {
  Upper(text, result);
  return 2;
}
// CallDLL: fills the whole buffer without a NUL and claims a huge count.
PLUGIN int32_t NoNul(const char*, char* result) {
  std::memset(result, 'x', 512);
  return 1000000;
}
// CallDLL: writes a result but returns 0.
PLUGIN int32_t Nothing(const char*, char* result) {
  std::strcpy(result, "ignored");
  return 0;
}
// CallDLL: throws.
PLUGIN int32_t Throws(const char*, char*) { throw std::runtime_error("plugin failure"); }

// External: the extremes of a 32-bit score.
PLUGIN int32_t ScoreHighest(const char*) { return INT32_MAX; }
PLUGIN int32_t ScoreLowest(const char*) { return INT32_MIN; }
// CallDLL: writes a result and claims the largest count there is.
PLUGIN int32_t HugeCount(const char*, char* result) {
  std::strcpy(result, "ok");
  return INT32_MAX;
}
// CallDLL: writes a result but returns a negative count.
PLUGIN int32_t NegativeCount(const char*, char* result) {
  std::strcpy(result, "ignored");
  return -7;
}
// CallDLL and External: throw something that is no std::exception.
PLUGIN int32_t ThrowsInt(const char*, char*) { throw 42; }
PLUGIN int32_t ScoreThrowsInt(const char*) { throw 42; }
