// Generated object names ("^AutoName{}", AUTO-NAME lines, self-authoring):
// names drawn at random until one is free in the brain's NameRegistry.
#pragma once

#include <string>

namespace velmor {

class BrainClass;

// One letter from A to Y.
char RandomLetter(BrainClass& brain);
// "Auto-" and ten letters from A to Y, not yet in the NameRegistry; not
// registered by this call.
std::string AutoName(BrainClass& brain);

}  // namespace velmor
