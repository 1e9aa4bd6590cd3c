// NOT YET BUILT: named-object changes do nothing yet.
#include "modify/named_object.h"

namespace velmor {

void ModifyNamedObject(BrainClass&, const std::string&, const std::string&, const std::string&) {}

}  // namespace velmor
