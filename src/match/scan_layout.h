// The full scan's compiled form of a mode: what scoring every pattern in
// order reads of its static patterns, laid out flat so that the pass
// streams through memory instead of chasing pointers.
//
// A long full scan is bound by memory latency: each pattern costs the
// pattern object, its fragment list, its fragments and their words, spread
// over the heap. Here a static pattern (every fragment a word test whose
// word holds no caret, or a type that scores 0 without touching the
// position) is one entry of 16 bytes, and each of its fragments one more:
// the scores the test gives, where its folded word is kept, and the bit of
// its first (up to three) folded bytes in a filter of the input's byte
// n-grams, which answers most tests without a search and exactly (a word
// that does not occur as a substring is not found, and the search reports
// position 0). Every other pattern (dynamic) is scored in place by
// PatternClass::Score, in mode order, as the plain scan does.
//
// What the plain scan does besides computing scores is done here exactly
// as it does it, but only where someone can see it: the fuel of the static
// patterns scored since the last dynamic one is charged in one sum, and
// LastFrag is set to the name of the last fragment scored, before each
// dynamic pattern runs and at the end of the pass. Nothing in between can
// read either: a static test expands nothing and calls nothing. A pattern
// whose fuel may not last is left, with all after it, to the plain scan,
// which stops where it stops.
//
// The layout follows the mode as the pattern index does (the generation
// count, and patterns appended since it was last brought up to date); a
// mode with an External fragment (a library may call back and change the
// mode mid-pass), a trace observer and EngineSupport::PlainFullScan take the
// plain scan. An input holding a caret is expanded for each pattern (its
// expansion depends on the pattern) until the call's expansion budget is
// spent; from then on it is prepared for good, and the layout takes the
// rest of the pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scratch_pool.h"

namespace velmor {

class KnowledgeClass;
class PatternClass;
class TurnContext;

class ScanLayout {
 public:
  // The full scan of mode for the input of turn through the layout, from
  // pattern first on: the plain scan has scored the patterns before it,
  // and best_score and best are the best so far; they become what the
  // plain scan would choose. False when the layout cannot serve the pass
  // (nothing has changed; the caller goes on with the plain scan at first).
  // The input must be prepared for good (TurnContext::PreparedOnce): one
  // without a caret, or one whose expansions the call's budget has ended.
  bool Choose(KnowledgeClass& mode, TurnContext& turn, size_t first, int32_t& best_score, PatternClass*& best);
  // The same from pattern first on, while the input is still expanded for
  // each pattern but its last expansion serves the next patterns as it
  // stands (scoring.h, InputExpansionServesNext): the static patterns from
  // first on are scored on that expansion, each counted and charged what
  // PrepareInput's reuse of it counts and charges, until a dynamic
  // pattern, a budget that the next count would reach, or fuel that may
  // not last. Returns the pattern the plain scan goes on from (first when
  // none was scored here; the mode's size when the pass is over), or
  // kNotServed when the layout cannot serve this pass at all.
  static constexpr size_t kNotServed = static_cast<size_t>(-1);
  size_t ChooseReplayed(KnowledgeClass& mode, TurnContext& turn, size_t first, int32_t& best_score,
                        PatternClass*& best);
  // How many of the mode's first patterns the layout holds.
  size_t PatternCount() const { return patterns_.size(); }
  // Brings the layout up to date with the mode at once, without waiting for
  // the mode to stay unchanged for a pass (a shared model's modes, which
  // never change after).
  void Build(KnowledgeClass& mode);

 private:
  struct Pattern {
    uint32_t frag_end;    // one past its last fragment in frags_ (the first is the previous entry's end)
    uint32_t word_bytes;  // the sum of its fragments' WordFrag sizes (their fuel); kDynamic: scored in place
    int32_t order_bonus;
    int32_t order_penalty;
  };
  struct Fragment {
    uint32_t test;  // kind << kKindShift | the gram bit of the word's first bytes
    uint32_t word;  // kWord, kSub: offset in words_ of its length (4 bytes) and its bytes
    int32_t hold;   // score when the test holds
    int32_t fail;   // score when it fails (kConst: the score)
  };
  static_assert(sizeof(Pattern) == 16 && sizeof(Fragment) == 16, "four entries a cache line");
  static constexpr uint32_t kDynamic = 0xFFFFFFFFu;
  static constexpr uint32_t kKindShift = 16;
  enum : uint32_t { kConst = 0, kWord = 1, kSub = 2 };
  static constexpr unsigned kGramBits = 15;

  // What one pass marks: the filter of the folded 1-, 2- and 3-grams of the
  // input, and its words that are set (cleared before the next pass).
  struct Grams {
    uint64_t bits[(1u << kGramBits) / 64] = {};
    std::vector<uint32_t> set;
    void Build(const std::string& upper);
    bool MayHold(uint32_t gram) const { return (bits[gram >> 6] >> (gram & 63)) & 1; }
  };

  // force: rebuild a stale layout at once rather than after a pass.
  bool BringUpToDate(KnowledgeClass& mode, bool force = false);
  int32_t ScoreStatic(const Pattern& p, uint32_t frag_begin, const std::string& upper, const Grams& grams,
                      TurnContext& turn);
  void Append(PatternClass& pattern);
  static uint32_t GramBit(const unsigned char* folded, size_t n);

  uint64_t built_generation_ = 0;
  uint64_t seen_generation_ = 0;
  bool built_ = false;
  size_t externals_ = 0;  // External fragments held: the plain scan only

  std::vector<Pattern> patterns_;
  std::vector<Fragment> frags_;
  std::string words_;
  const PatternClass* last_pattern_ = nullptr;  // the last pattern held

  ScratchPool<Grams> grams_;
};

}  // namespace velmor
