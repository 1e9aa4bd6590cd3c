// The libraries a brain has loaded for External fragments and CallDLL
// tasks: a list sorted by file name, each with its module handle. Names are
// keyed exactly as they are handed to the loader: on this system "Plug.so"
// and "plug.so" are two files, and a name found under another spelling
// would run the other file's function. The cache closes every module when
// it is destroyed, with the brain.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

class LibraryCacheClass {
 public:
  LibraryCacheClass() = default;
  LibraryCacheClass(const LibraryCacheClass&) = delete;
  LibraryCacheClass& operator=(const LibraryCacheClass&) = delete;
  ~LibraryCacheClass();

  // The cached module of exactly this name, or nullptr.
  void* Find(std::string_view name) const;
  // Caches handle under name (ignored when the name is cached already).
  void Add(std::string name, void* handle);
  // Finds name, or opens it with the loader and caches it on success.
  // nullptr when it cannot be loaded (nothing is cached).
  void* FindOrOpen(const std::string& name);
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& NameAt(int i) const { return entries_[static_cast<size_t>(i)].first; }

 private:
  std::vector<std::pair<std::string, void*>> entries_;
};

}  // namespace velmor
