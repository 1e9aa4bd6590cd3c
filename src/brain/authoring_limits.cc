// The self-authoring limits of a running brain.
#include "brain/authoring_limits.h"

#include <string>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"

namespace velmor {

// Tests both running totals in the brain's Engine before changing either, so after a refusal a
// smaller request can still pass.
bool MayAuthor(BrainClass& brain, uint64_t objects, uint64_t bytes) {
  // Charged before the check, so a refused attempt costs fuel too.
  brain.ChargeFuel(bytes);
  // Zero selects the default of 64 MiB; it does not forbid authoring.
  const uint64_t max_bytes = brain.Engine->MaxAuthoredBytes ? brain.Engine->MaxAuthoredBytes : kMaxAuthoredBytes;
  // Landing exactly on a limit passes: with 99,999 objects counted, 1 more is accepted and 2 are
  // refused.
  if (brain.Engine->AuthoredObjects + objects > kMaxAuthoredObjects || brain.Engine->AuthoredBytes + bytes > max_bytes) {
    if (!brain.Engine->AuthoringLimitShown && brain.Engine->ShowMessage)
      brain.Engine->ShowMessage("Self-authoring limit reached (" + std::to_string(kMaxAuthoredObjects) + " objects or " +
                        std::to_string(max_bytes) +
                        " bytes added while running): Create AutoPattern, Add Response, Add Fragment and "
                        "Make Code do nothing more");
    brain.Engine->AuthoringLimitShown = true;
    return false;
  }
  // Only accepted requests pay the per-object share.
  brain.ChargeFuel(kFuelPerObject * objects);
  brain.Engine->AuthoredObjects += objects;
  brain.Engine->AuthoredBytes += bytes;
  return true;
}

}  // namespace velmor
