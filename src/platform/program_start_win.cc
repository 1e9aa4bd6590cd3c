// Starting the program command line of an "Action" on Windows:
// CreateProcessA on the command line as the script gives it (the started
// program splits it, as Windows programs do), no shell, a normally shown
// window, not waited for. Both handles are closed at once, so nothing is
// left to reap.
#include "platform/program_start.h"

#include <windows.h>

namespace velmor {

bool ChildReaper::Start(const std::string& command_line) {
  if (command_line.find_first_not_of(" \t") == std::string::npos) return false;
  if (command_line.find('\0') != std::string::npos) return false;
  std::string writable = command_line;  // CreateProcessA may write into it
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started))
    return false;
  ::CloseHandle(started.hThread);
  ::CloseHandle(started.hProcess);
  return true;
}

void ChildReaper::Reap() {}

}  // namespace velmor
