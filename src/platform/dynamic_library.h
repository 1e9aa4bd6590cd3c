// Loading libraries named by scripts (External fragments, CallDLL tasks).
// The name is passed to the loader exactly as given: file names are
// case-sensitive here.
#pragma once

#include <string>

namespace velmor {

// A handle, or nullptr when the library cannot be loaded.
void* OpenLibrary(const std::string& file_name);
// The address of an exported symbol, or nullptr.
void* FindLibrarySymbol(void* handle, const std::string& name);
void CloseLibrary(void* handle);

}  // namespace velmor
