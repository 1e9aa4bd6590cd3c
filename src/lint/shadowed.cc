// The shadowed check. A pattern is shadowed by the first earlier pattern of
// its mode whose lowest score reaches its highest: ties go to the earlier
// pattern, so the later one never wins.
//
// The fast search rests on one fact: the first earlier pattern whose lowest
// score reaches a bound is a record, a pattern whose lowest score is above
// that of every pattern before it. The records' lowest scores rise, so the
// first record that reaches the bound is found by binary search.
#include "lint/shadowed.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lint/pattern_scores.h"

namespace velmor {
namespace {

std::string At(const LintPlace& p) { return p.File + ":" + std::to_string(p.Line); }

// What the check knows of each pattern of a mode, in the mode's order.
struct Candidate {
  const LintPattern* Pattern;
  std::optional<ScoreRange> Bounds;  // none: an External fragment decides
};

void Report(LintReport& report, const LintPattern& q, const Candidate& by, int64_t high) {
  LintFinding f;
  f.Place = q.Place;
  f.Message = "this pattern can never answer: the pattern at " + At(by.Pattern->Place) + " scores at least " +
              std::to_string(by.Bounds->Low) + " for every input and this one at most " + std::to_string(high) +
              ", and ties go to the earlier pattern; give this one a higher score, or lower the other's order bonus";
  report.push_back(std::move(f));
}

// The plain search: every earlier pattern, first to last.
const Candidate* FirstOutscoringPlain(const std::vector<Candidate>& mode, size_t qi) {
  for (size_t pi = 0; pi < qi; ++pi)
    if (mode[pi].Bounds && mode[pi].Bounds->Low >= mode[qi].Bounds->High) return &mode[pi];
  return nullptr;
}

// The records of a mode so far: indexes into it, their lowest scores rising.
class Records {
 public:
  explicit Records(const std::vector<Candidate>& mode) : mode_(mode) {}
  void Add(size_t i) {
    if (!mode_[i].Bounds) return;
    if (records_.empty() || mode_[i].Bounds->Low > Low(records_.back())) records_.push_back(i);
  }
  // The first pattern added whose lowest score is at least bound.
  const Candidate* FirstReaching(int64_t bound) const {
    const auto at = std::partition_point(records_.begin(), records_.end(),
                                         [&](size_t i) { return Low(i) < bound; });
    return at == records_.end() ? nullptr : &mode_[*at];
  }

 private:
  int64_t Low(size_t i) const { return mode_[i].Bounds->Low; }
  const std::vector<Candidate>& mode_;
  std::vector<size_t> records_;
};

}  // namespace

void FindShadowedPatterns(const LintModel& model, LintReport& report, ShadowSearch search) {
  for (const LintMode& lint_mode : model.Modes) {
    std::vector<Candidate> mode;
    mode.reserve(lint_mode.Patterns.size());
    for (int pi : lint_mode.Patterns) {
      const LintPattern& p = model.Patterns[static_cast<size_t>(pi)];
      mode.push_back(Candidate{&p, ScoreBounds(p)});
    }
    Records records(mode);
    for (size_t qi = 0; qi < mode.size(); ++qi) {
      const Candidate& q = mode[qi];
      if (q.Bounds && !FiresOtherwise(*q.Pattern)) {
        const Candidate* by = search == ShadowSearch::kPlain ? FirstOutscoringPlain(mode, qi)
                                                             : records.FirstReaching(q.Bounds->High);
        if (by) Report(report, *q.Pattern, *by, q.Bounds->High);
      }
      records.Add(qi);
    }
  }
}

}  // namespace velmor
