/* A host written in C: loads libvelmor.so with dlopen(), resolves every
 * export by name and runs a short conversation through them, as a real host
 * would. Exits 0 when every check holds. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "velmor/velmor.h"

/* Tests the shared library from outside by looking up its exports with dlsym, so a missing name
   shows at run time. main loads the library given as its argument, resolves the table of names,
   then drives one brain that queues its replies and, after FinalBrain, another that passes them to
   a callback. The calls carry no brain handle and build on one another: inputs and facts given
   earlier are read back later. A failed check is counted and the run goes on, while a missing
   export ends it at once. */
static void *lib;
static int failures;

/* Exits instead of counting a failure, because the caller would go on to call through the null
   pointer; results therefore need no test. */
static void *need(const char *name) {
  void *p = dlsym(lib, name);
  if (!p) {
    fprintf(stderr, "missing export %s\n", name);
    exit(1);
  }
  return p;
}

/* The do-while wrapper makes the macro a single statement, so it can be followed by a semicolon
   anywhere, even before an else. */
#define CHECK(cond)                                                   \
  do {                                                                \
    if (!(cond)) {                                                    \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static char received[4096];
static int callbacks;

static void VELMOR_CALL on_output(const char *text) {
  ++callbacks;
  /* The 2 leaves room for the bar and the terminating zero: into an empty buffer go at most 4094
     of 4096 bytes. */
  strncat(received, text, sizeof received - strlen(received) - 2);
  strcat(received, "|");
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s libvelmor.so\n", argv[0]);
    return 2;
  }
  /* RTLD_LOCAL keeps the library's symbols out of the global scope, so they are looked up through
     this handle. */
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }

  /* Every export of the table, resolved by name. */
  static const char *names[] = {
      "FromOutputStack", "FromInputStack", "AddToOutputStack", "AddToInputStack", "DoResponseFor",
      "DeleteObject", "ModifyNamedObject", "SetCollectionUnsorted", "ClearCollection", "SaveCollection",
      "LoadCollection", "IsInDataCollection", "RemoveMember", "AddMember", "GetFact", "AddFact", "HaltProc",
      "GotoProcStep", "ActivateProc", "ClearState", "GetCurrentState", "SwitchStateTo", "AddState",
      "GetResponseForFile", "GetResponseFor", "RequestResponseFor", "BrainClearState", "BrainResetAllHits",
      "BrainSleep", "BrainWakeup", "SaveVLF", "LoadVLF", "FinalBrain", "InitBrainWithoutCallback", "InitBrain",
      "GetResponseForN", "GetFactN", "FromInputStackN", "FromOutputStackN", "GetCurrentStateN",
      "VelmorLastReply", "VelmorSetMessageHandler", "VelmorTakeOutput"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) need(names[i]);

  /* dlsym returns a plain address, so the compiler cannot check these casts: signature and calling
     convention must match the export by hand. */
  void(VELMOR_CALL * init_queue)(void) = (void(VELMOR_CALL *)(void))need("InitBrainWithoutCallback");
  void(VELMOR_CALL * init)(VelmorCallback) = (void(VELMOR_CALL *)(VelmorCallback))need("InitBrain");
  void(VELMOR_CALL * final_brain)(void) = (void(VELMOR_CALL *)(void))need("FinalBrain");
  void(VELMOR_CALL * get_response)(const char *, char *) =
      (void(VELMOR_CALL *)(const char *, char *))need("GetResponseFor");
  int32_t(VELMOR_CALL * get_response_n)(const char *, char *, int32_t) =
      (int32_t(VELMOR_CALL *)(const char *, char *, int32_t))need("GetResponseForN");
  int32_t(VELMOR_CALL * last_reply)(char *, int32_t) = (int32_t(VELMOR_CALL *)(char *, int32_t))need("VelmorLastReply");
  void(VELMOR_CALL * request)(const char *) = (void(VELMOR_CALL *)(const char *))need("RequestResponseFor");
  void(VELMOR_CALL * add_fact)(const char *, const char *) =
      (void(VELMOR_CALL *)(const char *, const char *))need("AddFact");
  void(VELMOR_CALL * get_fact)(const char *, char *) = (void(VELMOR_CALL *)(const char *, char *))need("GetFact");
  void(VELMOR_CALL * get_state)(char *) = (void(VELMOR_CALL *)(char *))need("GetCurrentState");
  void(VELMOR_CALL * from_input)(const char *, char *) =
      (void(VELMOR_CALL *)(const char *, char *))need("FromInputStack");

  static const char *no_knowledge = "Sorry, I can't answer you because I don't know anything at all yet...";
  char buf[8192];

  /* A queueing brain returns its replies through the buffer. */
  init_queue();
  get_response("hello", buf);
  CHECK(strcmp(buf, no_knowledge) == 0);
  /* This call has no buffer, so its reply stays queued and comes out with the next one, joined by
     two spaces. */
  request("first");
  get_response("second", buf);
  {
    char expected[512];
    snprintf(expected, sizeof expected, "%s  %s", no_knowledge, no_knowledge);
    CHECK(strcmp(buf, expected) == 0);
  }
  /* Index 0 is the latest input, hence "second" and not "first". */
  from_input("0", buf);
  CHECK(strcmp(buf, "second") == 0);
  add_fact("name", "Ann");
  get_fact("NAME", buf);
  CHECK(strcmp(buf, "Ann") == 0);
  get_fact("never", buf);
  CHECK(strcmp(buf, "#") == 0);
  get_state(buf);
  CHECK(strcmp(buf, "Normal") == 0);

  /* The bounded sibling cuts, terminates and reports the full length. */
  {
    char small[8];
    /* The fill makes a write past the given size visible. Size 5 holds four characters and the
       zero, so small[5] must still be 'Z'. */
    memset(small, 'Z', sizeof small);
    int32_t n = get_response_n("again", small, 5);
    CHECK(n == (int32_t)strlen(no_knowledge));
    CHECK(strcmp(small, "Sorr") == 0);
    CHECK(small[5] == 'Z');
    /* The cut applied to the caller's buffer alone; the whole reply can still be fetched. */
    CHECK(last_reply(buf, sizeof buf) == n && strcmp(buf, no_knowledge) == 0);
  }

  /* Null pointers read as empty texts. */
  get_response(NULL, buf);
  from_input("0", buf);
  CHECK(strcmp(buf, "") == 0);
  final_brain();

  /* A brain with a callback delivers its output there. */
  init(on_output);
  get_response("hi", buf);
  CHECK(strcmp(buf, "") == 0);
  CHECK(callbacks == 1);
  CHECK(strstr(received, no_knowledge) != NULL);
  final_brain();

  /* Unloading comes after the last call, since the function pointers are invalid from here on. */
  dlclose(lib);
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("c host: all checks passed\n");
  return 0;
}
