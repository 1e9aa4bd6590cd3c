// What the linter can say about a pattern's score without an input: what
// each fragment scores when its test holds and when it does not, and the
// lowest and highest total, decided from those. The scores are the type
// table's and the bounds the scoring kernel's (match/score_kernel.h), the
// ones the engine's score is held to.
#pragma once

#include <cstdint>
#include <optional>

#include "lint/lint_model.h"
#include "match/score_kernel.h"
#include "model/fragment_types.h"

namespace velmor {

// A fragment's score when its test fails and when it holds; nothing for an
// External fragment, whose score is the library's. Markers score 0 either way.
std::optional<FragmentScores> ScoresOf(const LintFragment& f);

// The lowest and highest score a pattern can get, each fragment taken by
// itself; nothing when an External fragment's library has a say, or when
// the engine's 32-bit sum could wrap.
std::optional<ScoreRange> ScoreBounds(const LintPattern& p);

// Other ways for a pattern to fire than winning the mode's choice: a name
// (Do Response For) or a marker (volition, start-up, shut-down, before and
// after every input).
bool FiresOtherwise(const LintPattern& p);

}  // namespace velmor
