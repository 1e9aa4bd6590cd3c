/* A host linked against the import library (libvelmor.dll.a) through the
 * public header: its calls bind to the exports' plain names through the
 * stdcall symbols of the import library. Exits 0 when the brain answers. */
#include <stdio.h>
#include <string.h>

#include "velmor/velmor.h"

int main(void) {
  char reply[4096];
  InitBrainWithoutCallback();
  AddFact("name", "Ann");
  GetFact("NAME", reply);
  if (strcmp(reply, "Ann") != 0) {
    fprintf(stderr, "GetFact gave \"%s\"\n", reply);
    return 1;
  }
  int32_t n = GetResponseForN("hello", reply, (int32_t)sizeof reply);
  FinalBrain();
  if (n <= 0 || strstr(reply, "don't know anything") == NULL) {
    fprintf(stderr, "GetResponseForN gave %d \"%s\"\n", (int)n, reply);
    return 1;
  }
  printf("linked host: all checks passed\n");
  return 0;
}
