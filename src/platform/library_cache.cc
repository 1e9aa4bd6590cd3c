// Library cache of a brain.
#include "platform/library_cache.h"

#include <algorithm>

#include "platform/dynamic_library.h"

namespace velmor {

LibraryCacheClass::~LibraryCacheClass() {
  // A failing release ends the releasing silently.
  try {
    for (auto& e : entries_) CloseLibrary(e.second);
  } catch (...) {
  }
}

void* LibraryCacheClass::Find(std::string_view name) const {
  // The search stops at the first entry not less than name, which may be another one: with "a.so"
  // and "c.so" cached, "b.so" lands on "c.so", hence the equality test.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const auto& e, std::string_view n) { return std::string_view(e.first) < n; });
  if (it != entries_.end() && it->first == name) return it->second;
  return nullptr;
}

void LibraryCacheClass::Add(std::string name, void* handle) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const auto& e, std::string_view n) { return std::string_view(e.first) < n; });
  if (it != entries_.end() && it->first == name) return;
  // Inserting at the lower bound keeps the list sorted, which both binary searches rely on.
  entries_.insert(it, {std::move(name), handle});
}

void* LibraryCacheClass::FindOrOpen(const std::string& name) {
  if (void* h = Find(name)) return h;
  void* h = OpenLibrary(name);
  // A failed load is not cached, so the next call tries the loader again.
  if (h) Add(name, h);
  return h;
}

}  // namespace velmor
