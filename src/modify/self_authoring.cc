// NOT YET BUILT: self-authoring creates nothing yet.
#include "modify/self_authoring.h"

namespace velmor {

char RandomLetter(BrainClass&) { return 'A'; }
std::string AutoName(BrainClass&) { return "Auto-AAAAAAAAAA"; }
void CreateAutoPattern(BrainClass&, const std::string&, const std::string&, const std::string&) {}
void AddResponseToLastPat(BrainClass&, const std::string&) {}
void AddFragmentToLastPat(BrainClass&, const std::string&, const std::string&) {}

}  // namespace velmor
