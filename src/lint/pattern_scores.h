// What the linter can say about a pattern's score without an input: what
// each fragment scores when its test holds and when it does not, and the
// lowest and highest total, decided from those.
#pragma once

#include <cstdint>
#include <optional>

#include "lint/lint_model.h"

namespace velmor {

// Types that score only their bonus (the test holds) or minus their penalty.
bool ScoresOnlyBonusAndPenalty(uint8_t type);

// A fragment's score when its test fails and when it holds; nothing for an
// External fragment, whose score is the library's. Markers score 0 either way.
struct FragmentScores {
  int64_t Fails = 0, Holds = 0;
};
std::optional<FragmentScores> ScoresOf(const LintFragment& f);

// Whether the fragment's test moves the order of the words (a word test
// on the input or on the last output): a pattern without one is always in
// order and always gets its order bonus.
bool TestsWordOrder(uint8_t type);

// The lowest and highest score a pattern can get, each fragment taken by
// itself; nothing when an External fragment's library has a say.
struct ScoreRange {
  int64_t Low = 0, High = 0;
};
std::optional<ScoreRange> ScoreBounds(const LintPattern& p);

// Other ways for a pattern to fire than winning the mode's choice: a name
// (Do Response For) or a marker (volition, start-up, shut-down, before and
// after every input).
bool FiresOtherwise(const LintPattern& p);

}  // namespace velmor
