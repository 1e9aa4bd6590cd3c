// TEMPORARY definitions, so that the library links while their owners build
// them in files of their own: velmor_reload and velmor_check (the brain
// authors' tools; the snapshots are in snapshot_api.cc). Each answers
// VELMOR_ERROR_ARGUMENT and does nothing.
// Delete a definition here when its real one lands.
#include "velmor/velmor_brain.h"

extern "C" {

VELMOR_EXPORT velmor_status velmor_reload(velmor_brain*, const char*) { return VELMOR_ERROR_ARGUMENT; }

VELMOR_EXPORT velmor_status velmor_check(const char*, velmor_diagnostic_fn, void*, int* errors, int* warnings) {
  if (errors) *errors = 0;
  if (warnings) *warnings = 0;
  return VELMOR_ERROR_ARGUMENT;
}

}  // extern "C"
