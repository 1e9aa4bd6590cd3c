// The self-authoring limits of a running brain.
#include "brain/authoring_limits.h"

#include <string>

#include "model/brain.h"

namespace velmor {

bool MayAuthor(BrainClass& brain, uint64_t objects, uint64_t bytes) {
  brain.ChargeFuel(bytes);
  if (brain.AuthoredObjects + objects > kMaxAuthoredObjects || brain.AuthoredBytes + bytes > kMaxAuthoredBytes) {
    if (!brain.AuthoringLimitShown && brain.ShowMessage)
      brain.ShowMessage("Self-authoring limit reached (" + std::to_string(kMaxAuthoredObjects) + " objects or " +
                        std::to_string(kMaxAuthoredBytes) +
                        " bytes added while running): Create AutoPattern, Add Response, Add Fragment and "
                        "Make Code do nothing more");
    brain.AuthoringLimitShown = true;
    return false;
  }
  brain.ChargeFuel(kFuelPerObject * objects);
  brain.AuthoredObjects += objects;
  brain.AuthoredBytes += bytes;
  return true;
}

}  // namespace velmor
