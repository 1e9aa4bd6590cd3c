/* A tiny host: one reply from an installed libvelmor. */
#include <stdio.h>
#include <string.h>
#include <velmor/velmor.h>

int main(void) {
  char reply[512];
  InitBrainWithoutCallback();
  GetResponseForN("hello", reply, sizeof reply);
  FinalBrain();
  puts(reply);
  return strstr(reply, "Sorry") ? 0 : 1;
}
