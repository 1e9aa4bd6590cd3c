// NOT YET BUILT: every condition is false until conditions are implemented.
#include "expand/conditions.h"

namespace velmor {

bool EvaluateCondition(const std::string&) { return false; }
bool Compare(int, const std::string&, const std::string&) { return false; }

}  // namespace velmor
