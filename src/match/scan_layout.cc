// The full scan through a mode's compiled layout (match/scan_layout.h).
#include "match/scan_layout.h"

#include <cstring>

#include "engine/engine_call.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// Marks the layout as running in the call for as long as it lives.
class LayoutRun {
 public:
  LayoutRun(EngineCallState& call, const void* layout) : running_(call.LayoutsRunning) {
    running_.push_back(layout);
  }
  ~LayoutRun() { running_.pop_back(); }
  LayoutRun(const LayoutRun&) = delete;
  LayoutRun& operator=(const LayoutRun&) = delete;
  static bool Running(const EngineCallState& call, const void* layout) {
    for (const void* l : call.LayoutsRunning)
      if (l == layout) return true;
    return false;
  }

 private:
  std::vector<const void*>& running_;
};

}  // namespace

uint32_t ScanLayout::GramBit(const unsigned char* folded, size_t n) {
  uint32_t key = static_cast<uint32_t>(n) << 24;
  for (size_t i = 0; i < n; ++i) key |= static_cast<uint32_t>(folded[i]) << (8 * i);
  return (key * 0x9E3779B1u) >> (32 - kGramBits);
}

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
    mark(GramBit(f, 1));
    if (i + 1 < n) {
      f[1] = UpperTable[static_cast<unsigned char>(upper[i + 1])];
      mark(GramBit(f, 2));
      if (i + 2 < n) {
        f[2] = UpperTable[static_cast<unsigned char>(upper[i + 2])];
        mark(GramBit(f, 3));
      }
    }
  }
}

void ScanLayout::Append(PatternClass& pattern) {
  const size_t frags_before = frags_.size();
  const size_t words_before = words_.size();
  bool dynamic = false;
  uint64_t word_bytes = 0;
  auto constant = [&](int32_t score) { frags_.push_back({kConst << kKindShift, 0, score, score}); };
  auto word_test = [&](uint32_t kind, std::string_view word, int32_t hold, int32_t fail) {
    if (word.empty()) {  // never holds, and leaves the position as it is
      constant(fail);
      return;
    }
    unsigned char folded[3];
    const size_t n = word.size() < 3 ? word.size() : 3;
    for (size_t i = 0; i < n; ++i) folded[i] = FoldByte(word[i]);
    frags_.push_back({kind << kKindShift | GramBit(folded, n), static_cast<uint32_t>(words_.size()), hold, fail});
    const uint32_t size = static_cast<uint32_t>(word.size());
    char length[sizeof size];
    std::memcpy(length, &size, sizeof size);
    words_.append(length, sizeof length);
    words_.append(word);
  };
  for (const auto& fp : pattern.Fragments) {
    const WordFragmentClass& f = *fp;
    word_bytes += f.WordFrag.size();
    const int32_t custom_fail = WrapSub(0, f.Penalty);
    switch (f.Relation) {
      case kFragAnd:
      case kFragOr:
      case kFragNot:
      case kFragCustom: {
        if (MayHoldToken(f.WordFrag)) {
          dynamic = true;
          break;
        }
        int32_t hold = 0, fail = 0;
        if (f.Relation == kFragAnd) hold = 100, fail = -100;
        else if (f.Relation == kFragOr) hold = 50, fail = 0;
        else if (f.Relation == kFragNot) hold = -100, fail = 100;
        else hold = f.Bonus, fail = custom_fail;
        const std::string upper = AsciiUpper(f.WordFrag);
        word_test(kWord, TrimView(upper), hold, fail);
        break;
      }
      case kFragCustomSub: {
        if (MayHoldToken(f.WordFrag)) {
          dynamic = true;
          break;
        }
        const std::string upper = AsciiUpper(f.WordFrag);  // untrimmed: blanks are part of the substring
        word_test(kSub, upper, f.Bonus, custom_fail);
        break;
      }
      case kFragExternal:
        ++externals_;
        dynamic = true;
        break;
      case kFragDataMatch:
      case kFragStateMatch:
      case kFragInCollection:
      case kFragInCollectionSub:
      case kFragOutMatch:
      case kFragExtract:
        dynamic = true;
        break;
      default:  // None, the marking types and unknown numbers: 0, position untouched
        constant(0);
        break;
    }
  }
  // Offsets are 32-bit; a pattern that would not fit is scored in place.
  if (dynamic || word_bytes >= kDynamic || frags_.size() >= kDynamic || words_.size() >= kDynamic) {
    frags_.resize(frags_before);
    words_.resize(words_before);
    word_bytes = kDynamic;
  }
  patterns_.push_back({static_cast<uint32_t>(frags_.size()), static_cast<uint32_t>(word_bytes), pattern.OrderBonus,
                       pattern.OrderPenalty});
  last_pattern_ = &pattern;
}

void ScanLayout::Build(KnowledgeClass& mode) { BringUpToDate(mode, true); }

bool ScanLayout::BringUpToDate(KnowledgeClass& mode, bool force) {
  const uint64_t generation = mode.PatternGeneration;
  const bool stale = !built_ || generation != built_generation_ || patterns_.size() > mode.Patterns.size() ||
                     (!patterns_.empty() && mode.Patterns[patterns_.size() - 1].get() != last_pattern_);
  if (stale) {
    // As the index does: a rebuild waits until the mode has stayed
    // unchanged for one pass, so a mode that changes at every reply costs a
    // plain scan per reply, never a rebuild per reply.
    if (built_ && generation != seen_generation_ && !force) {
      seen_generation_ = generation;
      return false;
    }
    patterns_.clear();
    frags_.clear();
    words_.clear();
    last_pattern_ = nullptr;
    externals_ = 0;
    built_ = true;
    built_generation_ = seen_generation_ = generation;
  }
  for (size_t i = patterns_.size(); i < mode.Patterns.size(); ++i) Append(*mode.Patterns[i]);
  if (stale) {
    // A whole build knows its sizes: no room kept for growth.
    patterns_.shrink_to_fit();
    frags_.shrink_to_fit();
    words_.shrink_to_fit();
  }
  return externals_ == 0;
}

// The score of the static pattern p, whose fragments begin at frag_begin,
// as PatternClass::Score computes it for the prepared input upper.
inline int32_t ScanLayout::ScoreStatic(const Pattern& p, uint32_t frag_begin, const std::string& upper,
                                       const Grams& grams, TurnContext& turn) {
  const Fragment* const frags = frags_.data();
  const char* const words = words_.data();
  auto word_at = [&](uint32_t offset) {
    uint32_t size;
    std::memcpy(&size, words + offset, sizeof size);
    return std::string_view(words + offset + sizeof size, size);
  };
  constexpr uint32_t kGramMask = (1u << kGramBits) - 1;
  int32_t total = 0;
  int order = 1;
  bool in_order = true;
  int position = 1;
  for (uint32_t k = frag_begin; k < p.frag_end; ++k) {
    const Fragment& f = frags[k];
    const uint32_t kind = f.test >> kKindShift;
    int32_t s = f.fail;
    if (kind == kWord) {
      if (!grams.MayHold(f.test & kGramMask)) position = 0;  // what the search answers: not found
      else if (ContainsPreparedWord(word_at(f.word), upper, position, turn.SearchScratch)) s = f.hold;
    } else if (kind == kSub) {
      if (grams.MayHold(f.test & kGramMask) && FindNoCase(word_at(f.word), upper) != 0) s = f.hold;
    }
    total = WrapAdd(total, s);
    if (position == 0 || position < order) in_order = false;
    else order = position;
  }
  return in_order ? WrapAdd(total, p.order_bonus) : WrapSub(total, p.order_penalty);
}

bool ScanLayout::Choose(KnowledgeClass& mode, TurnContext& turn, size_t first, int32_t& best_score,
                        PatternClass*& best) {
  // Scoring cannot normally reach a mode's pass again; should it, the
  // inner pass takes the plain scan and leaves this one's state alone.
  if (LayoutRun::Running(turn.Call, this)) return false;
  if (!BringUpToDate(mode)) return false;
  BrainClass& brain = turn.Brain;
  const size_t n = patterns_.size();
  uint64_t limit = brain.CallFuelLimit();
  if (first >= n || turn.Call.CallFuel >= limit) return false;  // the plain scan answers at once
  LayoutRun run(turn.Call, this);

  {
    // As PatternClass::Score prepares it: while a pattern is scored (the
    // expansion budget of scoring applies).
    DepthLevel scoring(turn.Call.ScoringDepth);
    PrepareInput(turn, mode.Patterns[first].get(), nullptr);
  }
  if (!turn.PreparedOnce || turn.HasCaret) return false;  // not prepared for good: expanded for each pattern
  const std::string& upper = turn.Upper;
  // The fuel sums below stay far inside 64 bits (the plain scan's saturate).
  if (upper.size() > (size_t{1} << 30)) return false;
  ScratchPool<Grams>::Lease grams(grams_);
  grams->Build(upper);
  const uint64_t per_fragment = kFuelPerFragment + 3 * static_cast<uint64_t>(upper.size());
  const uint64_t generation = mode.PatternGeneration;
  constexpr size_t kNone = static_cast<size_t>(-1);

  // Since the last settling: the fuel of the static patterns scored, the
  // last of them with fragments, and the last of them.
  uint64_t pending = 0;
  uint64_t left = limit - turn.Call.CallFuel;  // fuel left at the last settling; always more than pending
  size_t last_with_fragments = kNone, last_scored = kNone;
  // Makes the brain and the turn as the plain scan would have left them by
  // now.
  auto settle = [&] {
    if (pending) brain.ChargeFuel(pending);
    pending = 0;
    if (last_with_fragments != kNone) brain.LastFrag = mode.Patterns[last_with_fragments]->Fragments.back()->Name;
    last_with_fragments = kNone;
    if (last_scored != kNone) {
      turn.Pattern = mode.Patterns[last_scored].get();
      turn.StepPattern = nullptr;
    }
    last_scored = kNone;
  };

  const Pattern* const patterns = patterns_.data();
  uint32_t frag_begin = first > 0 ? patterns[first - 1].frag_end : 0;
  for (size_t i = first; i < n; ++i) {
    const Pattern& p = patterns[i];
    if (p.word_bytes == kDynamic) {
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
      if (mode.PatternGeneration != generation || mode.Patterns.size() != n || mode.Patterns[n - 1].get() != last_pattern_) {
        best = BestScoringFrom(mode.Patterns, turn, i + 1, best_score, best);
        return true;
      }
      limit = brain.CallFuelLimit();
      left = turn.Call.CallFuel < limit ? limit - turn.Call.CallFuel : 0;
      frag_begin = p.frag_end;
      continue;
    }
    const uint64_t fuel = (p.frag_end - frag_begin) * per_fragment + p.word_bytes;
    if (fuel >= left - pending) {
      // The fuel may run out inside this pattern: the plain scan stops
      // where it does.
      settle();
      best = BestScoringFrom(mode.Patterns, turn, i, best_score, best);
      return true;
    }
    pending += fuel;
    const int32_t total = ScoreStatic(p, frag_begin, upper, *grams, turn);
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

size_t ScanLayout::ChooseReplayed(KnowledgeClass& mode, TurnContext& turn, size_t first, int32_t& best_score,
                                  PatternClass*& best) {
  if (LayoutRun::Running(turn.Call, this) || !BringUpToDate(mode)) return kNotServed;
  BrainClass& brain = turn.Brain;
  EngineCallState& call = turn.Call;
  const size_t n = patterns_.size();
  if (first >= n || patterns_[first].word_bytes == kDynamic) return first;
  // The expansion that served the pattern scored last serves the next as
  // it stands (counted again, its text, Upper and HasCaret unchanged); an
  // expansion that still holds a caret is expanded again by each word test.
  if (turn.PreparedOnce || turn.Observer || brain.Engine->PlainExpansion || call.ExpandDepth != 0 ||
      call.InputExpandDepth != 0 || !MayHoldToken(turn.Input) || turn.Expanded != &turn.ExpandedStorage ||
      !turn.UpperIsOfExpansion || MayHoldToken(turn.ExpandedStorage) || !InputExpansionServesNext(turn))
    return first;
  const uint64_t limit = brain.CallFuelLimit();
  if (call.CallFuel >= limit) return first;  // the plain scan stops at once
  const std::string& upper = turn.Upper;
  if (upper.size() > (size_t{1} << 30)) return first;  // the fuel sums below stay far inside 64 bits
  LayoutRun run(call, this);
  // As inside PatternClass::Score, where PrepareInput counts the expansion
  // again: the expansion budget of scoring applies.
  DepthLevel scoring(call.ScoringDepth);
  const InputExpansionRecord record = turn.InputRecord;
  ScratchPool<Grams>::Lease grams(grams_);
  grams->Build(upper);
  const uint64_t per_fragment = kFuelPerFragment + 3 * static_cast<uint64_t>(upper.size());
  const uint64_t left = limit - call.CallFuel;
  uint64_t pending = 0;  // the fuel of the patterns scored here, charged at the end
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t last_with_fragments = kNone, last_scored = kNone;
  const Pattern* const patterns = patterns_.data();
  uint32_t frag_begin = first > 0 ? patterns[first - 1].frag_end : 0;
  size_t i = first;
  for (; i < n; ++i) {
    const Pattern& p = patterns[i];
    // A dynamic pattern is scored by the plain scan, and may change what
    // the expansion reads.
    if (p.word_bytes == kDynamic) break;
    // PrepareInput's checks, with the counts the patterns before left: a
    // budget spent, or one that this count would reach, makes the plain
    // scan use the input as typed or expand it afresh.
    if (CallExpandBudgetSpent(call) || InputExpandBudgetSpent(call) ||
        !InputExpansionReplays(turn, record, call.CallFuel + pending))
      break;
    const uint64_t fuel = record.Fuel + (p.frag_end - frag_begin) * per_fragment + p.word_bytes;
    if (fuel >= left - pending) break;  // the fuel may run out inside this pattern: the plain scan stops where it does
    CountInputExpansionAgain(call, record);
    pending += fuel;
    const int32_t total = ScoreStatic(p, frag_begin, upper, *grams, turn);
    if (p.frag_end != frag_begin) last_with_fragments = i;
    last_scored = i;
    if (total > best_score) {
      best_score = total;
      best = mode.Patterns[i].get();
    }
    frag_begin = p.frag_end;
  }
  if (last_scored == kNone) return first;
  // The turn and the brain as the plain scan leaves them after the last
  // pattern scored: its fuel, LastFrag, the pattern the turn and the
  // expansion point at, and no upper-cased input after a pattern without
  // fragments (which reads none).
  brain.ChargeFuel(pending);
  if (last_with_fragments != kNone) brain.LastFrag = mode.Patterns[last_with_fragments]->Fragments.back()->Name;
  turn.Pattern = mode.Patterns[last_scored].get();
  turn.StepPattern = nullptr;
  turn.InputRecordFor = turn.Pattern;
  if (mode.Patterns[last_scored]->Fragments.empty()) {
    turn.Upper.clear();
    turn.UpperPairsBuilt = false;
    turn.UpperIsOfExpansion = false;
  }
  return i;
}

}  // namespace velmor
