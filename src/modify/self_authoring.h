// Self-authoring: generated object names, and patterns, responses and
// fragments that the brain creates for itself while it talks.
#pragma once

#include <cstdint>
#include <string>

namespace velmor {

class BrainClass;

// What self-authoring (Create AutoPattern, Add Response, Add Fragment, Make
// Code) may add to one brain while it runs, across all its calls: a
// self-teaching loop otherwise grows the brain by hundreds of megabytes per
// input. An action that would pass either limit does nothing, and the first
// refusal shows one message; the brain read from a script starts at zero.
inline constexpr uint64_t kMaxAuthoredObjects = 100000;
inline constexpr uint64_t kMaxAuthoredBytes = uint64_t{64} << 20;
// Counts an authoring action of objects new objects holding bytes of text
// and charges its fuel; false (with the message the first time) when it
// would pass a limit, and then nothing is counted.
bool MayAuthor(BrainClass& brain, uint64_t objects, uint64_t bytes);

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
