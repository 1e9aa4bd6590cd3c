// The one instance of the library-level state.
#include "api/library_state.h"

namespace velmor {

LibraryState& Library() {
  // Destroyed when the library is unloaded (or the process ends): a brain
  // still alive then is released without running its Finalize clauses, as
  // unloading never finalizes.
  static LibraryState state;
  return state;
}

}  // namespace velmor
