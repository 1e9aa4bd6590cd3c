// ModifyNamedObject: changes one field of a named object at run time,
// addressed by object name, field keyword and value text. Unknown fields and
// classes are spoken as error texts through the brain's output.
#pragma once

#include <string>

namespace velmor {

class BrainClass;

void ModifyNamedObject(BrainClass& brain, const std::string& object_name, const std::string& field,
                       const std::string& value);

}  // namespace velmor
