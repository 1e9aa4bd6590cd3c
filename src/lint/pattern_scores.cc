// Fragment and pattern scores as the linter reckons them: the engine's own,
// from the fragment type table and the scoring kernel.
#include "lint/pattern_scores.h"

namespace velmor {

std::optional<FragmentScores> ScoresOf(const LintFragment& f) {
  if (FragmentTypeOf(f.Type).Test == kLibraryScore) return std::nullopt;
  return ScoresOf(f.Type, f.Bonus, f.Penalty);
}

std::optional<ScoreRange> ScoreBounds(const LintPattern& p) {
  return PatternBounds(
      p.Fragments, p.OrderBonus, p.OrderPenalty, [](const LintFragment& f) { return f.Type; },
      [](const LintFragment& f) { return f.Bonus; }, [](const LintFragment& f) { return f.Penalty; });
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
