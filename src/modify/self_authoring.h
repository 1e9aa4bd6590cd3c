// Self-authoring: patterns, responses and fragments that the brain creates
// for itself while it talks.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

class BrainClass;

void CreateAutoPattern(BrainClass& brain, const std::string& sample, const std::string& bonus,
                       const std::string& reply);
void AddResponseToLastPat(BrainClass& brain, const std::string& reply);
void AddFragmentToLastPat(BrainClass& brain, const std::string& word, const std::string& bonus);

}  // namespace velmor
