// Fragment and pattern scores as the linter reckons them, mirroring what
// scoring does: AND, OR and NOT have scores of their own, the other tests
// their bonus or minus their penalty, markers nothing.
#include "lint/pattern_scores.h"

#include <algorithm>

#include "model/fragment_types.h"

namespace velmor {

bool ScoresOnlyBonusAndPenalty(uint8_t type) {
  switch (type) {
    case kFragCustom:
    case kFragDataMatch:
    case kFragStateMatch:
    case kFragInCollection:
    case kFragOutMatch:
    case kFragCustomSub:
    case kFragInCollectionSub:
    case kFragExtract:
      return true;
    default:
      return false;
  }
}

std::optional<FragmentScores> ScoresOf(const LintFragment& f) {
  switch (f.Type) {
    case kFragAnd: return FragmentScores{-100, 100};
    case kFragNot: return FragmentScores{100, -100};
    case kFragOr: return FragmentScores{0, 50};
    case kFragExternal: return std::nullopt;
    default:
      if (ScoresOnlyBonusAndPenalty(f.Type)) return FragmentScores{-static_cast<int64_t>(f.Penalty), f.Bonus};
      return FragmentScores{};
  }
}

bool TestsWordOrder(uint8_t type) {
  return type == kFragAnd || type == kFragOr || type == kFragNot || type == kFragCustom || type == kFragOutMatch;
}

std::optional<ScoreRange> ScoreBounds(const LintPattern& p) {
  ScoreRange b;
  bool word_test = false;
  for (const LintFragment& f : p.Fragments) {
    const std::optional<FragmentScores> s = ScoresOf(f);
    if (!s) return std::nullopt;
    b.Low += std::min(s->Fails, s->Holds);
    b.High += std::max(s->Fails, s->Holds);
    word_test = word_test || TestsWordOrder(f.Type);
  }
  const int64_t bonus = p.OrderBonus, penalty = -static_cast<int64_t>(p.OrderPenalty);
  if (word_test) {
    b.Low += std::min(bonus, penalty);
    b.High += std::max(bonus, penalty);
  } else {
    b.Low += bonus;
    b.High += bonus;
  }
  return b;
}

bool FiresOtherwise(const LintPattern& p) {
  if (!p.Name.empty()) return true;
  for (const LintFragment& f : p.Fragments)
    if (f.Type == kFragVolition || f.Type == kFragInitialize || f.Type == kFragFinalize ||
        f.Type == kFragDoBefore || f.Type == kFragDoAfter)
      return true;
  return false;
}

}  // namespace velmor
