// Self-authoring: generated object names, and patterns, responses and
// fragments that the brain creates for itself while it talks.
#pragma once

#include <string>

namespace velmor {

class BrainClass;

// One letter from A to Y.
char RandomLetter(BrainClass& brain);
// "Auto-" and ten letters from A to Y, not yet in the NameRegistry; not
// registered by this call.
std::string AutoName(BrainClass& brain);
void CreateAutoPattern(BrainClass& brain, const std::string& sample, const std::string& bonus,
                       const std::string& reply);
void AddResponseToLastPat(BrainClass& brain, const std::string& reply);
void AddFragmentToLastPat(BrainClass& brain, const std::string& word, const std::string& bonus);

}  // namespace velmor
