/* A classic host that takes the brain's output through a callback: it
 * declares the callback __stdcall as the interface says, registers it with
 * InitBrain, loads the demo brain (run in the folder that holds
 * demo\demo.vlf) and converses with RequestResponseFor. A callback of the
 * wrong convention would unbalance the stack at every output; many
 * exchanges make that show. Then a brain with volition speaks by itself
 * through the callback, from the timer's thread. Exits 0 when every check
 * holds. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

typedef void(__stdcall *OutputCallback)(const char *);
typedef void(__stdcall *InitBrainFn)(OutputCallback);
typedef void(__stdcall *FinalBrainFn)(void);
typedef void(__stdcall *LoadVLFFn)(const char *);
typedef void(__stdcall *RequestResponseForFn)(const char *);
typedef void(__stdcall *GetResponseForFn)(const char *, char *);
typedef void(__stdcall *BrainWakeupFn)(void);
typedef void(__stdcall *BrainSleepFn)(void);

static HMODULE dll;
static int failures;
static char last[4096];
static volatile LONG outputs; /* also counted from the timer's thread */

/* Keeps the last text that was not empty (the demo's Do-After patterns
 * speak empty texts too). */
static void __stdcall on_output(const char *text) {
  if (!*text) return;
  lstrcpynA(last, text, sizeof last);
  InterlockedIncrement(&outputs);
}

/* Any function: GetProcAddress's result goes through this type on its way
 * to the export's own. */
typedef void (*AnyFunction)(void);

static AnyFunction need(const char *name) {
  FARPROC p = GetProcAddress(dll, name);
  if (!p) {
    fprintf(stderr, "velmor.dll does not export %s\n", name);
    ExitProcess(1);
  }
  return (AnyFunction)p;
}

static void expect_text(int line, const char *what, const char *actual, const char *expected) {
  if (strcmp(actual, expected) != 0) {
    fprintf(stderr, "classic_callback_host.c:%d: %s\n  expected: %s\n  actual:   %s\n", line, what, expected,
            actual);
    ++failures;
  }
}
#define EXPECT_TEXT(what, actual, expected) expect_text(__LINE__, what, actual, expected)

int main(void) {
  dll = LoadLibraryA("velmor.dll");
  if (!dll) {
    fprintf(stderr, "LoadLibraryA(\"velmor.dll\") failed: error %lu\n", GetLastError());
    return 1;
  }
  InitBrainFn InitBrain = (InitBrainFn)need("InitBrain");
  FinalBrainFn FinalBrain = (FinalBrainFn)need("FinalBrain");
  LoadVLFFn LoadVLF = (LoadVLFFn)need("LoadVLF");
  RequestResponseForFn RequestResponseFor = (RequestResponseForFn)need("RequestResponseFor");
  GetResponseForFn GetResponseFor = (GetResponseForFn)need("GetResponseFor");
  BrainWakeupFn BrainWakeup = (BrainWakeupFn)need("BrainWakeup");
  BrainSleepFn BrainSleep = (BrainSleepFn)need("BrainSleep");

  InitBrain(on_output);
  LoadVLF("demo\\demo.vlf");
  EXPECT_TEXT("the Initialize clause, through the callback", last,
              "Hello! I'm Wren, the demo brain of Velmor. What's your name? (Say \"my name is ...\")");
  RequestResponseFor("my name is Bob");
  EXPECT_TEXT("RequestResponseFor", last, "Nice to meet you, Bob!");
  {
    char buffer[4096] = "unchanged";
    GetResponseFor("what is my name?", buffer);
    EXPECT_TEXT("GetResponseFor of a callback brain", buffer, "");
    EXPECT_TEXT("its output went to the callback", last, "Your name is Bob.");
  }
  /* The timer thread starts and stops (volition itself waits a minute). */
  BrainWakeup();
  for (int i = 0; i < 200; ++i) {
    RequestResponseFor("what is 12 times 7?");
    if (strcmp(last, "12 times 7 is 84.") != 0) {
      EXPECT_TEXT("a long conversation", last, "12 times 7 is 84.");
      break;
    }
  }
  BrainSleep();
  if (outputs != 203) {
    fprintf(stderr, "the callback had %ld texts, not 203\n", (long)outputs);
    ++failures;
  }
  FinalBrain();

  /* Volition: a brain that speaks after a millisecond of quiet reaches the
   * callback from the timer's thread, within a few ticks of a second. */
  {
    FILE *f = fopen("classic-volition.vlf", "wb");
    if (!f) {
      fprintf(stderr, "cannot write classic-volition.vlf\n");
      return 1;
    }
    fputs("Velmor 9.0 Velmor-Language File\r\n"
          "For-Mode 0,0\r\n"
          "  Fragment Volition,0,0, {1E-8}, {}, {}\r\n"
          "  Response {Anyone there?},Just Text,{},{}\r\n",
          f);
    fclose(f);
  }
  last[0] = '\0';
  LoadVLF("classic-volition.vlf");
  {
    const LONG before = InterlockedCompareExchange(&outputs, 0, 0);
    BrainWakeup();
    for (int i = 0; i < 100 && InterlockedCompareExchange(&outputs, 0, 0) == before; ++i) Sleep(100);
    BrainSleep(); /* the timer's thread has ended: last is ours to read */
  }
  EXPECT_TEXT("volition through the callback", last, "Anyone there?");
  FinalBrain();
  DeleteFileA("classic-volition.vlf");
  FreeLibrary(dll);
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("classic callback host: all checks passed\n");
  return 0;
}
