// A shared model's creation and destruction: it owns every object its
// script built and destroys them with itself, once no conversation holds
// it any more.
#include "model/brain_model.h"

#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/procedure.h"

namespace velmor {

// The stand-in of the brain is the model's, like every object it holds.
BrainModel::BrainModel() { Self.Shared = true; }

// The registries name the objects and own none of them; the objects go
// with Owned, before the file names they point into (declared first).
BrainModel::~BrainModel() = default;

}  // namespace velmor
