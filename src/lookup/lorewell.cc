// NOT YET BUILT: the lookup answers nothing yet.
#include "lookup/lorewell.h"

namespace velmor {

std::string LorewellAsk(const std::string&, const std::string&) { return std::string(); }

}  // namespace velmor
