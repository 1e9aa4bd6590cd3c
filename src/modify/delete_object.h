// DeleteObject: removes a named object from the model at run time. The
// object is detached at once and destroyed when no engine call runs on it.
#pragma once

#include <string>

namespace velmor {

class BrainClass;

void DeleteObject(BrainClass& brain, const std::string& object_name);

}  // namespace velmor
