// The shadowed check: a pattern of a mode that an earlier pattern of the
// mode always outscores or ties, so that it never wins the mode's choice.
#pragma once

#include "lint/lint_checks.h"

namespace velmor {

// How the earlier pattern is looked for. kFast keeps, as the mode's
// patterns go by, the earlier ones whose lowest score is higher than every
// pattern's before them, and searches those: near-linear. kPlain compares
// each pattern with every earlier one, the rule as it is stated; the two
// must find exactly the same.
enum class ShadowSearch { kFast, kPlain };

// Test by test, a pattern is compared with the first this many earlier
// patterns of its mode that test the same things, so that a mode of
// thousands of patterns on one word costs no more than this each.
inline constexpr size_t kMaxSameTests = 256;

void FindShadowedPatterns(const LintModel& model, LintReport& report, ShadowSearch search = ShadowSearch::kFast);

}  // namespace velmor
