// TEMPORARY definitions, so that the library links while their owner builds
// them in a file of its own: velmor_snapshot_save and velmor_snapshot_load
// (the server's snapshots). Each answers VELMOR_ERROR_ARGUMENT and does
// nothing.
// Delete a definition here when its real one lands.
#include "velmor/velmor_brain.h"

extern "C" {

VELMOR_EXPORT velmor_status velmor_snapshot_save(velmor_brain*, const char*) { return VELMOR_ERROR_ARGUMENT; }

VELMOR_EXPORT velmor_status velmor_snapshot_load(velmor_brain*, const char*) { return VELMOR_ERROR_ARGUMENT; }

}  // extern "C"
