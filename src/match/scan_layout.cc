// The full scan through a mode's compiled form (match/scan_layout.h).
#include "match/scan_layout.h"

#include "engine/engine_call.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "match/route.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {

namespace {
// Marks a layout's pass as running in the call for as long as the scope
// lasts. Scoring cannot normally reach a mode's pass again; should it, the
// inner pass takes the plain scan. Kept in the call, not the layout, which
// passes of other conversations read at the same time.
struct Running {
  std::vector<const void*>& running;
  Running(std::vector<const void*>& r, const void* layout) : running(r) { running.push_back(layout); }
  ~Running() { running.pop_back(); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  static bool In(const std::vector<const void*>& running, const void* layout) {
    for (const void* l : running)
      if (l == layout) return true;
    return false;
  }
};
}  // namespace

// Every folded 1-, 2- and 3-gram of upper. A word test finds its word only
// where FindNoCase does, and FindNoCase matches only bytes that fold as the
// word's do: the word's first (up to three) folded bytes then stand side by
// side in upper, so their bit is set. A bit that is clear is a sure "not
// found".
void ScanLayout::Grams::Build(const std::string& upper) {
  for (uint32_t w : set) bits[w] = 0;
  set.clear();
  auto mark = [&](uint32_t bit) {
    uint64_t& word = bits[bit >> 6];
    if (word == 0) set.push_back(bit >> 6);
    word |= uint64_t{1} << (bit & 63);
  };
  const size_t n = upper.size();
  unsigned char f[3];
  for (size_t i = 0; i < n; ++i) {
    f[0] = UpperTable[static_cast<unsigned char>(upper[i])];
    mark(CompiledMode::GramBit(f, 1));
    if (i + 1 < n) {
      f[1] = UpperTable[static_cast<unsigned char>(upper[i + 1])];
      mark(CompiledMode::GramBit(f, 2));
      if (i + 2 < n) {
        f[2] = UpperTable[static_cast<unsigned char>(upper[i + 2])];
        mark(CompiledMode::GramBit(f, 3));
      }
    }
  }
}

VELMOR_ALWAYS_INLINE int32_t ScanLayout::ScoreStatic(const CompiledMode& compiled, const CompiledMode::Pattern& p,
                                                     const CompiledMode::Fragment* frags, uint32_t frag_begin,
                                                     const std::string& upper, const Grams& grams,
                                                     TurnContext& turn) const {
  return ScoreStaticFragments(
      frags + frag_begin, frags + p.frag_end, p.order_bonus, p.order_penalty,
      [&](const CompiledMode::Fragment& f, int& position) {
        if (!grams.MayHold(f.Gram())) {
          position = 0;  // what the search answers: not found
          return false;
        }
        return ContainsPreparedWord(compiled.Key(f.key), upper, position, turn.Scratch.Search);
      },
      [&](const CompiledMode::Fragment& f) {
        return grams.MayHold(f.Gram()) && FindNoCase(compiled.Key(f.key), upper) != 0;
      });
}

bool ScanLayout::Choose(KnowledgeClass& mode, const CompiledMode& compiled, TurnContext& turn, size_t first,
                        int32_t& best_score, PatternClass*& best) {
  if (Running::In(turn.Call.LayoutsRunning, this)) return false;
  BrainClass& brain = turn.Brain;
  const size_t n = compiled.PatternCount();
  uint64_t limit = brain.CallFuelLimit();
  if (first >= n || turn.Call.CallFuel >= limit) return false;  // the plain scan answers at once
  Running running(turn.Call.LayoutsRunning, this);

  {
    // As PatternClass::Score prepares it: while a pattern is scored (the
    // expansion budget of scoring applies).
    DepthLevel scoring(turn.Call.ScoringDepth);
    PrepareInput(turn, mode.Patterns[first].get(), nullptr);
  }
  // Not prepared for good: expanded for each pattern.
  if (!turn.Prepared.PreparedOnce() || turn.Prepared.HasCaret()) return false;
  const std::string& upper = turn.Prepared.Upper();
  // The fuel sums below stay far inside 64 bits (the plain scan's saturate).
  if (upper.size() > (size_t{1} << 30)) return false;
  ScratchPool<Grams>::Lease grams(grams_);
  grams->Build(upper);
  const uint64_t generation = mode.PatternGeneration;

  // Since the last settling: the fuel of the static patterns scored, the
  // last of them with fragments, and the last of them.
  uint64_t pending = 0;
  uint64_t left = limit - turn.Call.CallFuel;  // fuel left at the last settling; always more than pending
  size_t last_with_fragments = kNoPattern, last_scored = kNoPattern;
  auto settle = [&] {
    SettleScored(mode, turn, pending, last_with_fragments, last_scored);
    pending = 0;
    last_with_fragments = last_scored = kNoPattern;
  };

  const CompiledMode::Pattern* const patterns = compiled.Patterns();
  const CompiledMode::Fragment* const frags = compiled.Fragments();
  uint32_t frag_begin = compiled.FragBegin(first);
  for (size_t i = first; i < n; ++i) {
    const CompiledMode::Pattern& p = patterns[i];
    if (p.Dynamic()) {
      settle();
      if (brain.FuelSpent()) break;
      PatternClass* pattern = mode.Patterns[i].get();
      const int32_t s = pattern->Score(turn);
      if (s > best_score) {
        best_score = s;
        best = pattern;
      }
      // Only a library could change the mode, and a mode that calls one
      // never gets here; but should the mode change anyway, the plain scan
      // goes on with what it holds now.
      if (mode.PatternGeneration != generation || mode.Patterns.size() != n ||
          mode.Patterns[n - 1].get() != compiled.Last()) {
        best = BestScoringFrom(mode.Patterns, turn, i + 1, best_score, best);
        return true;
      }
      limit = brain.CallFuelLimit();
      left = turn.Call.CallFuel < limit ? limit - turn.Call.CallFuel : 0;
      frag_begin = p.frag_end;
      continue;
    }
    const uint64_t fuel = FragmentsFuel(p.frag_end - frag_begin, p.word_bytes, upper.size());
    if (fuel >= left - pending) {
      // The fuel may run out inside this pattern: the plain scan stops
      // where it does.
      settle();
      best = BestScoringFrom(mode.Patterns, turn, i, best_score, best);
      return true;
    }
    pending += fuel;
    const int32_t total = ScoreStatic(compiled, p, frags, frag_begin, upper, *grams, turn);
    if (p.frag_end != frag_begin) last_with_fragments = i;
    last_scored = i;
    if (total > best_score) {
      best_score = total;
      best = mode.Patterns[i].get();
    }
    frag_begin = p.frag_end;
  }
  settle();
  return true;
}

size_t ScanLayout::ChooseReplayed(KnowledgeClass& mode, const CompiledMode& compiled, TurnContext& turn,
                                  size_t first, int32_t& best_score, PatternClass*& best) {
  if (Running::In(turn.Call.LayoutsRunning, this)) return kNotServed;
  BrainClass& brain = turn.Brain;
  EngineCallState& call = turn.Call;
  const size_t n = compiled.PatternCount();
  if (first >= n || compiled.Patterns()[first].Dynamic()) return first;
  if (!ReplayMayServe(turn)) return first;
  const uint64_t limit = brain.CallFuelLimit();
  if (call.CallFuel >= limit) return first;  // the plain scan stops at once
  const std::string& upper = turn.Prepared.Upper();
  if (upper.size() > (size_t{1} << 30)) return first;  // the fuel sums below stay far inside 64 bits
  Running running(call.LayoutsRunning, this);
  // As inside PatternClass::Score, where PrepareInput counts the expansion
  // again: the expansion budget of scoring applies.
  DepthLevel scoring(call.ScoringDepth);
  const InputExpansionRecord record = turn.LastExpansion.Record;
  ScratchPool<Grams>::Lease grams(grams_);
  grams->Build(upper);
  const uint64_t left = limit - call.CallFuel;
  uint64_t pending = 0;  // the fuel of the patterns scored here, charged at the end
  size_t last_with_fragments = kNoPattern, last_scored = kNoPattern;
  const CompiledMode::Pattern* const patterns = compiled.Patterns();
  const CompiledMode::Fragment* const frags = compiled.Fragments();
  uint32_t frag_begin = compiled.FragBegin(first);
  size_t i = first;
  for (; i < n; ++i) {
    const CompiledMode::Pattern& p = patterns[i];
    // A dynamic pattern is scored by the plain scan, and may change what
    // the expansion reads.
    if (p.Dynamic()) break;
    // PrepareInput's checks, with the counts the patterns before left: a
    // budget spent, or one that this count would reach, makes the plain
    // scan use the input as typed or expand it afresh.
    if (CallExpandBudgetSpent(call) || InputExpandBudgetSpent(call) ||
        !InputExpansionReplays(turn, record, call.CallFuel + pending))
      break;
    const uint64_t fuel = record.Fuel + FragmentsFuel(p.frag_end - frag_begin, p.word_bytes, upper.size());
    if (fuel >= left - pending) break;  // the fuel may run out inside this pattern: the plain scan stops where it does
    CountInputExpansionAgain(call, record);
    pending += fuel;
    const int32_t total = ScoreStatic(compiled, p, frags, frag_begin, upper, *grams, turn);
    if (p.frag_end != frag_begin) last_with_fragments = i;
    last_scored = i;
    if (total > best_score) {
      best_score = total;
      best = mode.Patterns[i].get();
    }
    frag_begin = p.frag_end;
  }
  if (last_scored == kNoPattern) return first;
  // The turn and the brain as the plain scan leaves them after the last
  // pattern scored: its fuel, LastFrag, the pattern the turn and the
  // expansion point at, and no upper-cased input after a pattern without
  // fragments (which reads none).
  SettleScored(mode, turn, pending, last_with_fragments, last_scored);
  turn.LastExpansion.For = turn.Pattern();
  if (mode.Patterns[last_scored]->Fragments.empty()) {
    turn.Prepared.ClearUpper();
  }
  return i;
}

}  // namespace velmor
