// NOT YET BUILT: ExpandText returns its text unchanged until the expansion
// tokens are implemented.
#include "expand/expand.h"

namespace velmor {

std::string ExpandText(BrainClass&, const std::string& text, const std::string&, PatternClass*,
                       StepPatternClass*) {
  return text;
}

}  // namespace velmor
