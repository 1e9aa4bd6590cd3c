// What patterns and step patterns share when they score: the input
// prepared in the turn, and the best-of-list choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/turn.h"
#include "model/fragment.h"
#include "model/owned_list.h"

namespace velmor {

class BrainClass;
class PatternClass;
class StepPatternClass;
class TurnContext;

// No candidate can be chosen that scores this or less.
inline constexpr int32_t kNoScore = -30000;

// Points turn at pattern or step_pattern (one of them null) and prepares
// the input that its fragments see: the turn's input expanded once with
// that context when it holds a caret, else the input itself, and its ASCII
// upper-cased form. An input without a caret is prepared only once a turn.
void PrepareInput(TurnContext& turn, PatternClass* pattern, StepPatternClass* step_pattern);
// Whether the last expansion of the input, made (or served) for the
// pattern or step pattern the turn points at, serves the next one as it
// stands: it is reusable and nothing it reads can have changed since.
// PrepareInput then counts it again (when no budget ends it), not makes it.
bool InputExpansionServesNext(const TurnContext& turn);

// The cache lines of the object of bytes (at most 256) at p, not null: a
// hint to the cache that changes nothing the program sees.
inline void PrefetchLines(const void* p, size_t bytes) {
#if defined(__GNUC__)
  const char* c = static_cast<const char*>(p);
  for (size_t off = 0; off < bytes; off += 64) __builtin_prefetch(c + off);
  __builtin_prefetch(c + bytes - 1);
#else
  (void)p;
  (void)bytes;
#endif
}

// The candidate with the strictly highest Score above kNoScore, ties to the
// earlier one; nullptr when there is none. Scoring cannot normally change
// the list, but it is indexed and re-checked in case a library calls back.
// A long pass is bound by the memory latency of reaching each candidate,
// its list of fragments and the fragments (three dependent loads, scattered
// over the heap): those of the candidates a few places ahead are fetched
// in stages, each stage reading only what an earlier one has fetched.
//
// A pass may run in parts: BestScoringWhile scores the candidates from
// first on, keeping the best so far in best_score and best, until the pass
// ends (the list or the fuel runs out: it returns kPassOver) or stop()
// holds after a candidate (it returns the index of the next one).
inline constexpr size_t kPassOver = static_cast<size_t>(-1);

// A candidate list is a vector of std::unique_ptr or MaybeOwned.
template <class List>
using CandidateOf = std::remove_pointer_t<decltype(std::declval<const List&>()[0].get())>;

template <class List, class Stop, class T = CandidateOf<List>>
size_t BestScoringWhile(const List& candidates, TurnContext& turn, size_t first, int32_t& best_score, T*& best,
                        Stop&& stop) {
  for (size_t i = first; i < candidates.size(); ++i) {
    T* candidate = candidates[i].get();
    constexpr size_t kObjectAhead = 18, kListAhead = 12, kFragmentsAhead = 6;  // measured at 100k patterns
    if (i + kObjectAhead < candidates.size()) {
      const T* ahead = candidates[i + kObjectAhead].get();
      PrefetchLines(&ahead->Fragments, sizeof(ahead->Fragments));
      if constexpr (requires { ahead->OrderBonus; ahead->OrderPenalty; }) {
        PrefetchLines(&ahead->OrderBonus, sizeof(ahead->OrderBonus));
        PrefetchLines(&ahead->OrderPenalty, sizeof(ahead->OrderPenalty));
      }
    }
#if defined(__GNUC__)
    if (i + kListAhead < candidates.size()) __builtin_prefetch(candidates[i + kListAhead]->Fragments.data());  // may be null
#endif
    if (i + kFragmentsAhead < candidates.size()) {
      const auto& fragments = candidates[i + kFragmentsAhead]->Fragments;
      for (size_t j = 0; j < fragments.size() && j < 4; ++j)
        fragments[j]->PrefetchForEvaluate();
    }
    // Out of fuel the pass stops where it is: the best so far answers.
    if (turn.Brain.FuelSpent()) break;
    const int32_t s = candidate->Score(turn);
    if (s > best_score) {
      best_score = s;
      best = candidate;
    }
    if (stop()) return i + 1;
  }
  return kPassOver;
}

// The rest of a pass, from first on.
template <class List, class T = CandidateOf<List>>
T* BestScoringFrom(const List& candidates, TurnContext& turn, size_t first, int32_t best_score, T* best) {
  BestScoringWhile(candidates, turn, first, best_score, best, [] { return false; });
  return best;
}

template <class List, class T = CandidateOf<List>>
T* BestScoring(const List& candidates, TurnContext& turn) {
  return BestScoringFrom(candidates, turn, 0, kNoScore, static_cast<T*>(nullptr));
}

}  // namespace velmor
