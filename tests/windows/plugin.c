/* A library for External fragments and CallDLL tasks as Windows scripts
 * name them: __stdcall functions exported under their plain names. */
#include <stdint.h>
#include <string.h>

/* External: the length of the argument times ten. */
__declspec(dllexport) int32_t __stdcall ScoreLength(const char *text) { return (int32_t)strlen(text) * 10; }

/* CallDLL: the argument in capitals. */
__declspec(dllexport) int32_t __stdcall Upper(const char *text, char *result) {
  size_t n = strlen(text);
  if (n > 511) n = 511;
  for (size_t i = 0; i < n; ++i) result[i] = (text[i] >= 'a' && text[i] <= 'z') ? (char)(text[i] - 32) : text[i];
  result[n] = '\0';
  return (int32_t)n;
}
