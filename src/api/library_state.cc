// The one instance of the library-level state.
#include "api/library_state.h"

namespace velmor {

LibraryState& Library() {
  // Never destroyed: a host may unload the library with a brain alive, and
  // no destructor of ours should run at process exit behind its back.
  static LibraryState* state = new LibraryState();
  return *state;
}

}  // namespace velmor
