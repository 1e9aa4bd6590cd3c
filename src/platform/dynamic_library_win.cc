// LoadLibraryA/GetProcAddress/FreeLibrary behind the engine's library
// interface. The loader searches as Windows does for a name without a
// folder, and file names are compared without regard to case.
#include "platform/dynamic_library.h"

#include <windows.h>

namespace velmor {

void* OpenLibrary(const std::string& file_name) {
  if (file_name.empty() || file_name.find('\0') != std::string::npos) return nullptr;
  // A library that is missing or broken must not stop the host with a
  // system error box: the fragment or task just finds nothing.
  DWORD old_mode = 0;
  const bool mode_set = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_mode) != 0;
  HMODULE module = ::LoadLibraryA(file_name.c_str());
  if (mode_set) ::SetThreadErrorMode(old_mode, nullptr);
  return reinterpret_cast<void*>(module);
}

void* FindLibrarySymbol(void* handle, const std::string& name) {
  if (!handle || name.empty() || name.find('\0') != std::string::npos) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name.c_str()));
}

void CloseLibrary(void* handle) {
  if (handle) ::FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace velmor
