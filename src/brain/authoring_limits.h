// The bounds on what a running brain may add to itself: what
// self-authoring (Create AutoPattern, Add Response, Add Fragment) and Make
// Code create while the brain talks, across all its calls.
#pragma once

#include <cstdint>

namespace velmor {

class BrainClass;

// A self-teaching loop otherwise grows the brain by hundreds of megabytes
// per input. An action that would pass either limit does nothing, and the
// first refusal shows one message; a brain read from a script starts at 0.
inline constexpr uint64_t kMaxAuthoredObjects = 100000;
inline constexpr uint64_t kMaxAuthoredBytes = uint64_t{64} << 20;

// Counts an authoring action of objects new objects holding bytes of text
// and charges its fuel; false (with the message the first time) when it
// would pass a limit, and then nothing is counted.
bool MayAuthor(BrainClass& brain, uint64_t objects, uint64_t bytes);

}  // namespace velmor
