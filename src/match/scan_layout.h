// The compiled full scan of a mode: every pattern in order, as the plain
// scan scores them, but reading the mode's compiled form
// (match/compiled_mode.h) so that the pass streams through memory instead
// of chasing pointers, and answering most word tests with a filter of the
// input's byte n-grams instead of a search.
//
// A long full scan is bound by memory latency: each pattern costs the
// pattern object, its fragment list, its fragments and their words, spread
// over the heap. Here a static pattern is read from the compiled mode, and
// each word test first asks the filter whether the word's first (up to
// three) folded bytes stand side by side in the input, which answers most
// tests exactly without a search (a word that does not occur as a
// substring is not found, and the search reports position 0); the kernel
// scores. Every dynamic pattern is scored in place by PatternClass::Score,
// in mode order, as the plain scan does.
//
// What the plain scan does besides computing scores is done here exactly
// as it does it, but only where someone can see it (SettleScored): the fuel
// of the static patterns scored since the last dynamic one is charged in
// one sum, and LastFrag is set to the name of the last fragment scored,
// before each dynamic pattern runs and at the end of the pass. Nothing in
// between can read either: a static test expands nothing and calls nothing.
// A pattern whose fuel may not last is left, with all after it, to the
// plain scan, which stops where it stops.
//
// When the route (match/route.h) may use it is decided there; this only
// serves a pass it is handed. An input holding a caret is expanded for
// each pattern (its expansion depends on the pattern) until the call's
// expansion budget is spent; from then on it is prepared for good, and the
// layout takes the rest of the pass (Choose). Meanwhile, while the last
// expansion serves the next patterns as it stands, it scores the static
// patterns after it on that expansion (ChooseReplayed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scratch_pool.h"
#include "match/compiled_mode.h"

namespace velmor {

class KnowledgeClass;
class PatternClass;
class TurnContext;

// Nothing here changes while a pass runs on it, so one serves passes of
// many conversations at once: each pass borrows its n-gram filter from the
// pool.
class ScanLayout {
 public:
  // The full scan of mode, compiled as compiled (up to date), for the
  // input of turn, from pattern first on: the plain scan has scored the
  // patterns before it, and best_score and best are the best so far; they
  // become what the plain scan would choose. False when the layout cannot
  // serve the pass (nothing has changed; the caller goes on with the plain
  // scan at first). The input must be prepared for good
  // (PreparedInput::PreparedOnce): one without a caret, or one whose
  // expansions the call's budget has ended.
  bool Choose(KnowledgeClass& mode, const CompiledMode& compiled, TurnContext& turn, size_t first,
              int32_t& best_score, PatternClass*& best);
  // The same from pattern first on, while the input is still expanded for
  // each pattern but its last expansion serves the next patterns as it
  // stands (route.h, ReplayMayServe): the static patterns from first on are
  // scored on that expansion, each counted and charged what PrepareInput's
  // reuse of it counts and charges, until a dynamic pattern, a budget that
  // the next count would reach, or fuel that may not last. Returns the
  // pattern the plain scan goes on from (first when none was scored here;
  // the mode's size when the pass is over), or kNotServed when the layout
  // cannot serve this pass at all.
  static constexpr size_t kNotServed = static_cast<size_t>(-1);
  size_t ChooseReplayed(KnowledgeClass& mode, const CompiledMode& compiled, TurnContext& turn, size_t first,
                        int32_t& best_score, PatternClass*& best);

 private:
  // What one pass marks: the filter of the folded 1-, 2- and 3-grams of
  // the input, and its words that are set (cleared before the next pass).
  struct Grams {
    uint64_t bits[(1u << CompiledMode::kGramBits) / 64] = {};
    std::vector<uint32_t> set;
    void Build(const std::string& upper);
    bool MayHold(uint32_t gram) const { return (bits[gram >> 6] >> (gram & 63)) & 1; }
  };

  // The kernel's score of the static pattern p, whose fragments start at
  // frags + frag_begin, for the prepared input upper.
  int32_t ScoreStatic(const CompiledMode& compiled, const CompiledMode::Pattern& p,
                      const CompiledMode::Fragment* frags, uint32_t frag_begin, const std::string& upper,
                      const Grams& grams, TurnContext& turn) const;

  ScratchPool<Grams> grams_;
};

}  // namespace velmor
