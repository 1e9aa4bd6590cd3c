/* A host written as classic Windows hosts of the engine are: it declares
 * the exports itself (no header of ours), loads velmor.dll with
 * LoadLibraryA, resolves every export with GetProcAddress by its plain name
 * (and checks that the 35 of the interface keep their ordinals 1 to 35),
 * then loads the demo brain and holds a conversation, saves it and loads
 * the saved brain again. Run in the folder that holds demo\demo.vlf; the
 * argument is the demo's Lorewell folder. Exits 0 when every check holds. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

typedef void(__stdcall *InitBrainWithoutCallbackFn)(void);
typedef void(__stdcall *FinalBrainFn)(void);
typedef void(__stdcall *LoadVLFFn)(const char *);
typedef void(__stdcall *SaveVLFFn)(const char *);
typedef void(__stdcall *GetResponseForFn)(const char *, char *);
typedef void(__stdcall *GetResponseForFileFn)(const char *, const char *);
typedef void(__stdcall *AddFactFn)(const char *, const char *);
typedef void(__stdcall *GetFactFn)(const char *, char *);
typedef void(__stdcall *GetCurrentStateFn)(char *);
typedef void(__stdcall *FromOutputStackFn)(const char *, char *);
typedef int(__stdcall *IsInDataCollectionFn)(const char *, const char *);
typedef void(__stdcall *AddMemberFn)(const char *, const char *);
typedef void(__stdcall *CollectionFileFn)(const char *, const char *);
typedef void(__stdcall *ClearCollectionFn)(const char *);

/* The exports by ordinal, as the interface numbers them. */
static const char *const kExports[35] = {
    "FromOutputStack", "FromInputStack", "AddToOutputStack", "AddToInputStack", "DoResponseFor",
    "DeleteObject", "ModifyNamedObject", "SetCollectionUnsorted", "ClearCollection", "SaveCollection",
    "LoadCollection", "IsInDataCollection", "RemoveMember", "AddMember", "GetFact",
    "AddFact", "HaltProc", "GotoProcStep", "ActivateProc", "ClearState",
    "GetCurrentState", "SwitchStateTo", "AddState", "GetResponseForFile", "GetResponseFor",
    "RequestResponseFor", "BrainClearState", "BrainResetAllHits", "BrainSleep", "BrainWakeup",
    "SaveVLF", "LoadVLF", "FinalBrain", "InitBrainWithoutCallback", "InitBrain"};

static HMODULE dll;
static int failures;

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

/* Compares a reply without its trailing blanks: the demo's Do-After
 * patterns add empty texts, which GetResponseFor joins like any other. */
static void expect_text(int line, const char *what, const char *actual, const char *expected) {
  size_t n = strlen(actual);
  while (n > 0 && actual[n - 1] == ' ') --n;
  if (n != strlen(expected) || strncmp(actual, expected, n) != 0) {
    fprintf(stderr, "classic_host.c:%d: %s\n  expected: %s\n  actual:   %s\n", line, what, expected, actual);
    ++failures;
  }
}
#define EXPECT_TEXT(what, actual, expected) expect_text(__LINE__, what, actual, expected)

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: classic_host LOREWELL-FOLDER\n");
    return 2;
  }
  dll = LoadLibraryA("velmor.dll");
  if (!dll) {
    fprintf(stderr, "LoadLibraryA(\"velmor.dll\") failed: error %lu\n", GetLastError());
    return 1;
  }
  for (int i = 0; i < 35; ++i) {
    AnyFunction by_name = need(kExports[i]);
    if ((AnyFunction)GetProcAddress(dll, MAKEINTRESOURCEA(i + 1)) != by_name) {
      fprintf(stderr, "%s is not ordinal %d\n", kExports[i], i + 1);
      ++failures;
    }
  }

  InitBrainWithoutCallbackFn InitBrainWithoutCallback = (InitBrainWithoutCallbackFn)need("InitBrainWithoutCallback");
  FinalBrainFn FinalBrain = (FinalBrainFn)need("FinalBrain");
  LoadVLFFn LoadVLF = (LoadVLFFn)need("LoadVLF");
  SaveVLFFn SaveVLF = (SaveVLFFn)need("SaveVLF");
  GetResponseForFn GetResponseFor = (GetResponseForFn)need("GetResponseFor");
  GetResponseForFileFn GetResponseForFile = (GetResponseForFileFn)need("GetResponseForFile");
  AddFactFn AddFact = (AddFactFn)need("AddFact");
  GetFactFn GetFact = (GetFactFn)need("GetFact");
  GetCurrentStateFn GetCurrentState = (GetCurrentStateFn)need("GetCurrentState");
  FromOutputStackFn FromOutputStack = (FromOutputStackFn)need("FromOutputStack");
  IsInDataCollectionFn IsInDataCollection = (IsInDataCollectionFn)need("IsInDataCollection");
  AddMemberFn AddMember = (AddMemberFn)need("AddMember");
  CollectionFileFn SaveCollection = (CollectionFileFn)need("SaveCollection");
  CollectionFileFn LoadCollection = (CollectionFileFn)need("LoadCollection");
  ClearCollectionFn ClearCollection = (ClearCollectionFn)need("ClearCollection");

  static char reply[65536];
  static const char *greeting = "Hello! I'm Wren, the demo brain of Velmor. What's your name? (Say \"my name is ...\")";

  /* The path as a Windows host writes it: relative, with a backslash. */
  InitBrainWithoutCallback();
  LoadVLF("demo\\demo.vlf");
  AddFact("LorewellFolder", argv[1]);
  GetResponseFor("hello", reply);
  {
    char expected[512];
    snprintf(expected, sizeof expected, "%s  Hello there! What's your name?", greeting);
    EXPECT_TEXT("greeting, then the reply", reply, expected);
  }
  GetResponseFor("my name is Ann", reply);
  EXPECT_TEXT("EXTRACT", reply, "Nice to meet you, Ann!");
  GetResponseFor("what is my name?", reply);
  EXPECT_TEXT("Data-Match", reply, "Your name is Ann.");
  GetFact("NAME", reply);
  EXPECT_TEXT("GetFact", reply, "Ann");
  GetResponseFor("what is 10 divided by 4", reply);
  EXPECT_TEXT("arithmetic", reply, "10 divided by 4 is 2.5.");
  GetResponseFor("What is the capital of France?", reply);
  EXPECT_TEXT("common-sense lookup", reply, "Paris is the capital of France.");
  GetResponseFor("you are stupid", reply);
  EXPECT_TEXT("state change", reply, "That wasn't very nice.");
  GetCurrentState(reply);
  EXPECT_TEXT("GetCurrentState", reply, "Hurt");
  FromOutputStack("0", reply);
  EXPECT_TEXT("FromOutputStack", reply, "That wasn't very nice.");
  AddMember("pets", "a small dog");
  if (IsInDataCollection("pets", "I have a small dog at home") != 1 || IsInDataCollection("pets", "a cat") != 0) {
    fprintf(stderr, "IsInDataCollection answered wrongly\n");
    ++failures;
  }

  /* A member file: saved, the collection emptied, loaded back. */
  AddMember("pets", "a black cat");
  SaveCollection("pets", "classic-host-pets.txt");
  ClearCollection("pets");
  if (IsInDataCollection("pets", "a black cat") != 0) {
    fprintf(stderr, "ClearCollection left members\n");
    ++failures;
  }
  LoadCollection("pets", "classic-host-pets.txt");
  if (IsInDataCollection("pets", "I have a small dog at home") != 1 || IsInDataCollection("pets", "a black cat here") != 1) {
    fprintf(stderr, "the member file did not load back\n");
    ++failures;
  }
  DeleteFileA("classic-host-pets.txt");

  /* A reply file ends with CR LF. */
  GetResponseForFile("I'm sorry", "classic-host-reply.txt");
  {
    char line[512] = "";
    FILE *f = fopen("classic-host-reply.txt", "rb");
    size_t n = f ? fread(line, 1, sizeof line - 1, f) : 0;
    if (f) fclose(f);
    line[n] = '\0';
    if (n < 2 || strcmp(line + n - 2, "\r\n") != 0) {
      fprintf(stderr, "the reply file does not end with CR LF\n");
      ++failures;
    } else {
      line[n - 2] = '\0';
    }
    EXPECT_TEXT("reply file", line, "Apology accepted. Friends again!");
    DeleteFileA("classic-host-reply.txt");
  }

  /* Saved twice (the second save replaces the first), then loaded again:
   * the new brain knows the name. */
  CreateDirectoryA("classic-host-saved", NULL);
  SaveVLF("classic-host-saved\\wren.vlf");
  SaveVLF("classic-host-saved\\wren.vlf");
  FinalBrain();
  InitBrainWithoutCallback();
  LoadVLF("classic-host-saved\\wren.vlf");
  GetResponseFor("what is my name?", reply);
  {
    char expected[512];
    snprintf(expected, sizeof expected, "%s  Your name is Ann.", greeting);
    EXPECT_TEXT("the saved brain", reply, expected);
  }
  FinalBrain();
  {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA("classic-host-saved\\*", &found);
    int files = 0;
    if (h != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
      } while (FindNextFileA(h, &found));
      FindClose(h);
    }
    if (files != 1) {
      fprintf(stderr, "the save left %d files in its folder, not 1\n", files);
      ++failures;
    }
  }
  /* A name that starts with a backslash names the root of the current
   * drive; found only under the current directory, it is loaded from there,
   * and later saves go under the current directory too. */
  InitBrainWithoutCallback();
  LoadVLF("\\demo\\demo.vlf");
  GetResponseFor("my name is Kim", reply);
  {
    char expected[512];
    snprintf(expected, sizeof expected, "%s  Nice to meet you, Kim!", greeting);
    EXPECT_TEXT("the brain found under the current directory", reply, expected);
  }
  SaveVLF("\\classic-host-saved\\kim.vlf");
  FinalBrain();
  if (GetFileAttributesA("classic-host-saved\\kim.vlf") == INVALID_FILE_ATTRIBUTES) {
    fprintf(stderr, "SaveVLF did not write under the current directory\n");
    ++failures;
  }
  DeleteFileA("classic-host-saved\\kim.vlf");
  DeleteFileA("classic-host-saved\\wren.vlf");
  RemoveDirectoryA("classic-host-saved");

  FreeLibrary(dll);
  if (failures) {
    fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  printf("classic host: all checks passed\n");
  return 0;
}
