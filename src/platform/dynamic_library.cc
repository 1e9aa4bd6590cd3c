// dlopen/dlsym/dlclose behind the engine's library interface.
#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace velmor {

void* OpenLibrary(const std::string& file_name) {
  if (file_name.empty()) return nullptr;
  // RTLD_NOW binds all undefined symbols here, so a missing one gives nullptr instead of failing
  // at a later call; RTLD_LOCAL hides the library's symbols from libraries loaded later.
  return dlopen(file_name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindLibrarySymbol(void* handle, const std::string& name) {
  if (!handle || name.empty()) return nullptr;
  return dlsym(handle, name.c_str());
}

void CloseLibrary(void* handle) {
  if (handle) dlclose(handle);
}

}  // namespace velmor
