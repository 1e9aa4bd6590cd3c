// Choosing the store that the command line names.
#include "session_store.h"

#include "dir_store.h"
#include "memory_store.h"

namespace velmor::serve {

std::unique_ptr<SessionStore> OpenStore(const std::string& where, const StoreLimits& limits) {
  if (where.empty()) return std::make_unique<MemoryStore>(limits);
  return std::make_unique<DirStore>(where, limits);
}

}  // namespace velmor::serve
