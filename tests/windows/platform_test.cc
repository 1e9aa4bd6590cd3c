// The Windows side of the platform layer, run under wine: saves through
// MoveFileExA, regular-file reads, file identity for INCLUDE, the clock and the regional
// formats, libraries of __stdcall functions for External and CallDLL,
// programs started with CreateProcessA, the timer thread.
//
//   velmor_platform_test               the checks in the user's settings
//   velmor_platform_test --regional    sets German-style regional formats
//                                      first (run it in a prefix of its own)
//   velmor_platform_test --touch FILE  (the program that a check starts)
#include <windows.h>

#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "platform/clock.h"
#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/program_start.h"
#include "platform/volition_timer.h"
#include "script/script_reader.h"

using namespace velmor;

namespace {

int failures = 0;

void Check(bool ok, int line, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "platform_test.cc:%d: check failed: %s\n", line, what);
  ++failures;
}
#define CHECK(cond) Check((cond), __LINE__, #cond)

void CheckText(const std::string& actual, const std::string& expected, int line) {
  if (actual == expected) return;
  std::fprintf(stderr, "platform_test.cc:%d: expected \"%s\", got \"%s\"\n", line, expected.c_str(), actual.c_str());
  ++failures;
}
#define CHECK_TEXT(actual, expected) CheckText((actual), (expected), __LINE__)

std::string ReadAll(const std::string& name) {
  std::string contents;
  ReadWholeFile(name, contents);
  return contents;
}

int CountFiles(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  int n = 0;
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return n;
}

// A fresh folder under the current one, named by the check.
std::string Folder(const std::string& name) {
  CreateDirectoryA(name.c_str(), nullptr);
  return name;
}

void Saves() {
  const std::string dir = Folder("platform-saves");
  const std::string target = dir + "\\brain.vlf";
  DeleteFileA(target.c_str());
  CHECK(WriteFileReplacing(target, "first\r\n"));
  CHECK(WriteFileReplacing(target, "second\r\n"));  // over an existing file
  CHECK_TEXT(ReadAll(target), "second\r\n");
  CHECK(CountFiles(dir) == 1);  // no temporary file left beside it
  // A read-only target cannot be replaced: the save fails, the file stays.
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  CHECK(!WriteFileReplacing(target, "third\r\n"));
  CHECK_TEXT(ReadAll(target), "second\r\n");
  CHECK(CountFiles(dir) == 1);
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  // The leftover of a save that crashed long ago goes with the next save;
  // a fresh one (a save still running) stays.
  CHECK(WriteFileTruncating(dir + "\\.velmor-save-oldcrash", "x"));
  CHECK(WriteFileTruncating(dir + "\\.velmor-save-running", "x"));
  {
    HANDLE old = CreateFileA((dir + "\\.velmor-save-oldcrash").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= 3600ull * 10000000ull;  // an hour ago
    FILETIME hour_ago{t.LowPart, t.HighPart};
    CHECK(SetFileTime(old, nullptr, nullptr, &hour_ago));
    CloseHandle(old);
  }
  CHECK(WriteFileReplacing(target, "second\r\n"));
  CHECK(!FileExists(dir + "\\.velmor-save-oldcrash"));
  CHECK(FileExists(dir + "\\.velmor-save-running"));
  DeleteFileA((dir + "\\.velmor-save-running").c_str());
  // A folder in the way, a missing folder: nothing written anywhere.
  CHECK(!WriteFileReplacing(dir, "x"));
  CHECK(!WriteFileReplacing(dir + "\\missing\\brain.vlf", "x"));
  CHECK(CountFiles(dir) == 1);
  // Appends and truncating writes, with slashes as well as backslashes.
  CHECK(WriteFileTruncating(dir + "/log.txt", "a"));
  CHECK(AppendToFile(dir + "\\log.txt", "b"));
  CHECK_TEXT(ReadAll(dir + "/log.txt"), "ab");
  CHECK(FileExists(dir + "\\log.txt"));
  CHECK(!FileExists(dir));
  CHECK(!FileExists(dir + "\\nothing.txt"));
  DeleteFileA((dir + "\\log.txt").c_str());
  DeleteFileA(target.c_str());
  RemoveDirectoryA(dir.c_str());
}

void Reads() {
  // Regular files only: a folder and a device name are refused as such, a
  // missing file as missing; the size limit refuses a file whole.
  const std::string dir = Folder("platform-reads");
  CHECK(WriteFileTruncating(dir + "\\a.txt", "line\r\n\x1a after the Ctrl-Z"));
  std::string contents;
  FileReadError error = FileReadError::kNone;
  CHECK(ReadRegularFile(dir + "\\a.txt", contents, 1000, &error));
  CHECK_TEXT(contents, "line\r\n\x1a after the Ctrl-Z");  // binary: CR LF and Ctrl-Z kept
  CHECK(!ReadRegularFile(dir + "\\a.txt", contents, 5, &error));
  CHECK(error == FileReadError::kTooLarge && contents.empty());
  CHECK(OpenRegularFile(dir, &error) < 0);
  CHECK(error == FileReadError::kNotRegular);
  CHECK(OpenRegularFile("NUL", &error) < 0);
  CHECK(error == FileReadError::kNotRegular);
  CHECK(OpenRegularFile(dir + "\\missing.txt", &error) < 0);
  CHECK(error == FileReadError::kMissing);
  const int fd = OpenRegularFile(dir + "/a.txt", &error);
  CHECK(fd >= 0);
  if (fd >= 0) _close(fd);
  DeleteFileA((dir + "\\a.txt").c_str());
  RemoveDirectoryA(dir.c_str());
}

void Includes() {
  // Two different files are two files (the C runtime's stat gives every
  // file the inode 0), and a file that includes itself is refused.
  const std::string dir = Folder("platform-includes");
  CHECK(WriteFileTruncating(dir + "\\main.vlf",
                            "Velmor 9.0 Velmor-Language File\r\nInclude {" + dir + "\\part.vlf}\r\nInclude {" + dir +
                                "\\main.vlf}\r\n"));
  CHECK(WriteFileTruncating(dir + "\\part.vlf",
                            "Velmor 9.0 Velmor-Language File\r\nFor-Mode 0,0\r\n  Response {from the part},Just "
                            "Text,{},{}\r\n"));
  BrainClass brain;
  std::vector<std::string> messages;
  brain.Engine->ShowMessage = [&](const std::string& m) { messages.push_back(m); };
  ReadScriptFile(brain, dir + "\\main.vlf");
  CHECK_TEXT(brain.GetResponseFor("anything"), "from the part");
  CHECK(messages.size() == 1);
  if (!messages.empty())
    CHECK_TEXT(messages[0], "Could not include file (already being read): " + dir + "\\main.vlf");
  DeleteFileA((dir + "\\main.vlf").c_str());
  DeleteFileA((dir + "\\part.vlf").c_str());
  RemoveDirectoryA(dir.c_str());
}

void Clock() {
  // The clock is local time: within a minute of GetLocalTime's.
  SYSTEMTIME st;
  GetLocalTime(&st);
  const double local = DaysFromDate(st.wYear, st.wMonth, st.wDay) +
                       (st.wHour * 3600 + st.wMinute * 60 + st.wSecond) / 86400.0;
  const double now = SystemNowDays();
  CHECK(now - local < 1.0 / 1440 && local - now < 1.0 / 1440);
  // What the locale writes, it reads back.
  const double day = DaysFromDate(2023, 3, 15);
  double read = 0;
  CHECK(ReadShortDate(FormatShortDate(day), read));
  CHECK(read == day);
  CHECK(!FormatLongTime(day + 0.5).empty());
  const char sep = DecimalSeparator();
  CHECK(sep == '.' || sep == ',');
}

void Regional() {
  // The user's own regional settings, as a user sets them in the control
  // panel; set before the engine reads them (it reads them once).
  CHECK(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, L"dd.MM.yyyy"));
  CHECK(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, L"HH:mm:ss"));
  CHECK(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, L","));
  const double afternoon = DaysFromDate(2023, 3, 15) + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  CHECK_TEXT(FormatShortDate(afternoon), "15.03.2023");
  CHECK_TEXT(FormatLongTime(afternoon), "13:45:30");
  double read = 0;
  CHECK(ReadShortDate("02.10.2002", read));  // day first, as the format says
  CHECK(read == DaysFromDate(2002, 10, 2));
  CHECK(DecimalSeparator() == ',');
  BrainClass brain;
  ReadScriptLines(brain, {"For-Mode 0,0", "  Response {^Div{10|4} ^SysFact{DATE}},Just Text,{},{}"});
  const std::string reply = brain.GetResponseFor("x");
  CHECK(reply.rfind("2,5 ", 0) == 0);
  CHECK(reply.size() == 14 && reply[6] == '.' && reply[9] == '.');
}

void Libraries() {
  // The library of __stdcall functions, by the name a script gives; Windows
  // finds it whatever the letter case.
  void* lib = OpenLibrary("VELMOR_WIN_PLUGIN.DLL");
  CHECK(lib != nullptr);
  if (lib) {
    CHECK(FindLibrarySymbol(lib, "Upper") != nullptr);
    CHECK(FindLibrarySymbol(lib, "NoSuchFunction") == nullptr);
    CloseLibrary(lib);
  }
  CHECK(OpenLibrary("no-such-library.dll") == nullptr);
  // Through the engine: an External fragment scores, a CallDLL task sets a
  // fact named after its function.
  BrainClass brain;
  ReadScriptLines(brain, {"For-Mode 0,0", "  Response {nothing},Just Text,{},{}", "For-Mode 0,0",
                          "  Fragment External,0,0, {velmor_win_plugin.dll}, {ScoreLength}, {four}",
                          "  Response {scored},Task List,{},{}",
                          "    Task {abc},CallDLL,{velmor_win_plugin.dll},{Upper}",
                          "    Task {^Fact{Upper}},Just Text,{},{}"});
  CHECK_TEXT(brain.GetResponseFor("hello"), "ABC  scored");
  CHECK(brain.Libraries.Count() >= 1);
}

std::string ThisProgram() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return std::string(path, n);
}

void Programs() {
  // The command line goes to the program as written: quotes group, nothing
  // is run through a shell, the call does not wait.
  const std::string file = "platform started.txt";
  DeleteFileA(file.c_str());
  ChildReaper children;
  CHECK(children.Start("\"" + ThisProgram() + "\" --touch \"" + file + "\""));
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = FileExists(file);
    if (!seen) Sleep(50);
  }
  CHECK(seen);
  CHECK(!children.Start("   "));
  CHECK(!children.Start("no-such-program-anywhere.exe"));
  DeleteFileA(file.c_str());
}

void Timer() {
  VolitionTimerClass timer;
  std::atomic<int> ticks{0};
  const auto main_thread = std::this_thread::get_id();
  std::atomic<bool> other_thread{false};
  timer.Interval = 20;
  timer.SetHandler([&](const std::atomic<bool>&) {
    other_thread = std::this_thread::get_id() != main_thread;
    ++ticks;
  });
  timer.Enable();
  for (int i = 0; i < 250 && ticks < 3; ++i) Sleep(20);
  timer.Disable();
  CHECK(ticks >= 3);
  CHECK(other_thread);
  const int after = ticks;
  Sleep(100);
  CHECK(ticks == after);  // stopped
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--touch") return WriteFileTruncating(argv[2], "started") ? 0 : 1;
  if (argc == 2 && std::string(argv[1]) == "--regional") {
    Regional();
  } else {
    Saves();
    Reads();
    Includes();
    Clock();
    Libraries();
    Programs();
    Timer();
  }
  if (failures) {
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
  }
  std::printf("platform test: all checks passed\n");
  return 0;
}
