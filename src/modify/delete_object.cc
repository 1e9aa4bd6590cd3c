// NOT YET BUILT: deletion does nothing yet.
#include "modify/delete_object.h"

namespace velmor {

void DeleteObject(BrainClass&, const std::string&) {}

}  // namespace velmor
