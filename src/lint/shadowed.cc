// The shadowed check. Ties go to the earlier pattern, so a pattern never
// wins while an earlier pattern of its mode scores at least as much for
// every input. Two rules decide that without an input:
//
// - by bounds: the earlier pattern's lowest score reaches this one's
//   highest, each fragment taken by itself;
// - test by test, for two patterns that test the same things (the same
//   words, facts, states and collections, whatever the types and scores):
//   each test holds or fails for both alike, so their scores differ by what
//   each test adds to one and to the other, and by their order bonuses.
//
// The first rule is tried against every earlier pattern first, so that its
// findings name the pattern they always named; the second only then.
//
// The fast search rests on two facts. The first earlier pattern whose
// lowest score reaches a bound is a record, a pattern whose lowest score is
// above that of every pattern before it; the records' lowest scores rise,
// so the first record that reaches the bound is found by binary search. And
// the second rule compares only patterns of the same tests, kept in a list
// for each set of tests (found by a hash of the set; the sets are compared
// whole before two patterns are).
#include "lint/shadowed.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lint/pattern_scores.h"
#include "model/fragment_types.h"
#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

std::string At(const LintPlace& p) { return p.File + ":" + std::to_string(p.Line); }

// A pattern seen test by test: for each test (an id of the mode's), what
// its fragments of that test add when it fails and when it holds.
struct Term {
  int Test;
  int64_t Fails, Holds;
  bool operator==(const Term&) const = default;
};

struct TestView {
  std::vector<Term> Terms;  // by test id
  uint64_t Tests = 0;       // a hash of the set of tests: the fast search's lists are by it
  bool Ordered = false;     // has a word test, so the order bonus or penalty applies
  std::vector<int> WordOrder;  // its word tests in order: the same sequence is in order alike
  int64_t Bonus = 0, Penalty = 0;  // Penalty as it counts: minus the order penalty
  int64_t Fixed = 0;               // the order bonus of a pattern without word tests
};

// What the check knows of each pattern of a mode, in the mode's order.
struct Candidate {
  const LintPattern* Pattern;
  std::optional<ScoreRange> Bounds;  // none: an External fragment decides
  std::optional<TestView> View;      // none: some test is not the same for two patterns
};

// What in a mode can make one test come out differently for two patterns
// of the same pass: an EXTRACT sets its facts while it is scored, and the
// library of an External fragment may call back and change anything but
// the input.
struct ModeFacts {
  bool External = false;
  std::vector<std::string> Extracted;  // fact names, upper case
};

ModeFacts FactsOf(const LintModel& model, const LintMode& mode) {
  ModeFacts facts;
  for (int pi : mode.Patterns)
    for (const LintFragment& f : model.Patterns[static_cast<size_t>(pi)].Fragments) {
      if (f.Type == kFragExternal) facts.External = true;
      if (f.Type != kFragExtract) continue;
      const std::string upper = AsciiUpper(f.Word);
      for (size_t at = upper.find("^EXTR{"); at != std::string::npos; at = upper.find("^EXTR{", at + 1)) {
        const size_t close = upper.find('}', at);
        facts.Extracted.push_back(Trim(upper.substr(at + 6, close == std::string::npos ? close : close - at - 6)));
      }
    }
  return facts;
}

// Names what the fragment tests, so that two fragments of the same name
// give the same answer in one pass over the mode; nothing when that cannot
// be known (a text expanded when it runs), "" for a fragment that tests
// nothing. Word tests find whole words in the upper-cased input, trimmed;
// CUSTOM-Sub a substring, untrimmed.
std::optional<std::string> TestName(const LintFragment& f, const ModeFacts& mode) {
  const auto fixed = [](const std::string& text) { return text.find('^') == std::string::npos; };
  switch (f.Type) {
    case kFragAnd:
    case kFragOr:
    case kFragNot:
    case kFragCustom:
      if (!fixed(f.Word)) return std::nullopt;
      return "w" + AsciiUpper(Trim(f.Word));
    case kFragCustomSub:
      if (!fixed(f.Word)) return std::nullopt;
      return "s" + AsciiUpper(f.Word);
    case kFragExtract: {
      // The template's own placeholders are no expansion.
      std::string upper = AsciiUpper(f.Word), rest = upper;
      for (size_t at; (at = rest.find("^EXTR{")) != std::string::npos;) rest.erase(at, 1);
      if (!fixed(rest)) return std::nullopt;
      return "x" + upper;
    }
    case kFragExternal: return std::nullopt;
    default: break;
  }
  if (!ScoresOnlyBonusAndPenalty(f.Type)) return std::string();  // markers
  if (mode.External) return std::nullopt;
  switch (f.Type) {
    case kFragOutMatch:
      if (!fixed(f.Word)) return std::nullopt;
      return "o" + AsciiUpper(Trim(f.Word));
    case kFragDataMatch: {
      const std::string name = AsciiUpper(Trim(f.Name));
      if (!fixed(f.Value) ||
          std::find(mode.Extracted.begin(), mode.Extracted.end(), name) != mode.Extracted.end())
        return std::nullopt;
      return "d" + f.Name + '\x1f' + AsciiUpper(f.Value);
    }
    case kFragStateMatch:
      if (!fixed(f.Name)) return std::nullopt;
      return "t" + AsciiUpper(f.Name);
    case kFragInCollection: return "c" + f.Name;
    case kFragInCollectionSub: return "C" + f.Name;
    default: return std::nullopt;
  }
}

// Ids for names, made as they are met.
class Ids {
 public:
  explicit Ids(size_t expected) { ids_.reserve(expected); }
  int Of(const std::string& name) { return ids_.try_emplace(name, static_cast<int>(ids_.size())).first->second; }

 private:
  std::unordered_map<std::string, int> ids_;
};

uint64_t HashOf(uint64_t h, int id) { return (h ^ static_cast<uint64_t>(id)) * 0x100000001b3ull; }

std::optional<TestView> ViewOf(const LintPattern& p, const ModeFacts& mode, Ids& tests) {
  TestView v;
  for (const LintFragment& f : p.Fragments) {
    const std::optional<std::string> name = TestName(f, mode);
    if (!name) return std::nullopt;
    if (name->empty()) continue;
    const int id = tests.Of(*name);
    const FragmentScores s = *ScoresOf(f);
    v.Terms.push_back(Term{id, s.Fails, s.Holds});
    if (MovesPosition(f.Type)) {
      v.Ordered = true;
      v.WordOrder.push_back(id);
    }
  }
  // One term a test, what its fragments add summed, by id.
  std::sort(v.Terms.begin(), v.Terms.end(), [](const Term& a, const Term& b) { return a.Test < b.Test; });
  size_t kept = 0;
  for (size_t i = 0; i < v.Terms.size(); ++i) {
    if (kept > 0 && v.Terms[kept - 1].Test == v.Terms[i].Test) {
      v.Terms[kept - 1].Fails += v.Terms[i].Fails;
      v.Terms[kept - 1].Holds += v.Terms[i].Holds;
    } else {
      v.Terms[kept++] = v.Terms[i];
    }
  }
  v.Terms.resize(kept);
  v.Tests = 0xcbf29ce484222325ull;
  for (const Term& t : v.Terms) v.Tests = HashOf(v.Tests, t.Test);
  v.Bonus = p.OrderBonus;
  v.Penalty = WrapSub(0, p.OrderPenalty);  // as the engine subtracts it, in 32 bits
  if (!v.Ordered) v.Fixed = v.Bonus;
  return v;
}

// Whether two patterns test the same things: the same tests, each once.
bool SameTests(const TestView& p, const TestView& q) {
  if (p.Tests != q.Tests || p.Terms.size() != q.Terms.size()) return false;
  for (size_t i = 0; i < p.Terms.size(); ++i)
    if (p.Terms[i].Test != q.Terms[i].Test) return false;
  return true;
}

// The least by which p's score exceeds q's, over every way their tests can
// come out, for two patterns of the same tests.
int64_t LeastLead(const TestView& p, const TestView& q) {
  int64_t lead = p.Fixed - q.Fixed;
  for (size_t i = 0; i < p.Terms.size(); ++i)
    lead += std::min(p.Terms[i].Fails - q.Terms[i].Fails, p.Terms[i].Holds - q.Terms[i].Holds);
  if (p.Ordered) {
    if (p.WordOrder == q.WordOrder) lead += std::min(p.Bonus - q.Bonus, p.Penalty - q.Penalty);
    else lead += std::min(p.Bonus, p.Penalty) - std::max(q.Bonus, q.Penalty);
  }
  return lead;
}

bool NeverBehind(const Candidate& p, const Candidate& q) {
  return p.View && q.View && SameTests(*p.View, *q.View) && LeastLead(*p.View, *q.View) >= 0;
}

bool Same(const TestView& p, const TestView& q) {
  return p.Terms == q.Terms && p.WordOrder == q.WordOrder && p.Bonus == q.Bonus && p.Penalty == q.Penalty;
}

void Report(LintReport& report, const Candidate& q, const Candidate& by, bool by_bounds) {
  LintFinding f;
  f.Place = q.Pattern->Place;
  const std::string other = "the pattern at " + At(by.Pattern->Place);
  if (by_bounds)
    f.Message = "this pattern can never answer: " + other + " scores at least " + std::to_string(by.Bounds->Low) +
                " for every input and this one at most " + std::to_string(q.Bounds->High) +
                ", and ties go to the earlier pattern; give this one a higher score, or lower the other's order "
                "bonus";
  else if (Same(*by.View, *q.View))
    f.Message = "this pattern can never answer: it tests the same as " + other +
                " with the same scores and order bonus and penalty, so the two tie for every input, and ties go "
                "to the earlier pattern; remove one of them, or make this one test something more";
  else
    f.Message = "this pattern can never answer: it tests the same things as " + other +
                ", which scores at least as much for every input (each test holds or fails for both alike), and "
                "ties go to the earlier pattern; give this one higher scores, or make it test something more";
  report.push_back(std::move(f));
}

// The plain search: every earlier pattern, first to last, by bounds; then
// again, test by test.
const Candidate* FirstOutscoringPlain(const std::vector<Candidate>& mode, size_t qi) {
  for (size_t pi = 0; pi < qi; ++pi)
    if (mode[pi].Bounds && mode[pi].Bounds->Low >= mode[qi].Bounds->High) return &mode[pi];
  return nullptr;
}

const Candidate* FirstNeverBehindPlain(const std::vector<Candidate>& mode, size_t qi) {
  size_t same = 0;
  for (size_t pi = 0; pi < qi && same < kMaxSameTests; ++pi) {
    if (!mode[pi].View || !SameTests(*mode[pi].View, *mode[qi].View)) continue;
    ++same;
    if (NeverBehind(mode[pi], mode[qi])) return &mode[pi];
  }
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
    const ModeFacts facts = FactsOf(model, lint_mode);
    // About one test of its own for every pattern.
    Ids tests(lint_mode.Patterns.size());
    std::vector<Candidate> mode;
    mode.reserve(lint_mode.Patterns.size());
    for (int pi : lint_mode.Patterns) {
      const LintPattern& p = model.Patterns[static_cast<size_t>(pi)];
      // None where the 32-bit score could wrap: nothing is said of such a
      // pattern, which may score anything.
      const std::optional<ScoreRange> bounds = ScoreBounds(p);
      std::optional<TestView> view;
      if (bounds) view = ViewOf(p, facts, tests);
      mode.push_back(Candidate{&p, bounds, std::move(view)});
    }
    Records records(mode);
    std::unordered_map<uint64_t, std::vector<size_t>> same_tests;  // the fast search's lists, by set of tests
    for (size_t qi = 0; qi < mode.size(); ++qi) {
      const Candidate& q = mode[qi];
      if (q.Bounds && !FiresOtherwise(*q.Pattern)) {
        const bool plain = search == ShadowSearch::kPlain;
        const Candidate* by = plain ? FirstOutscoringPlain(mode, qi) : records.FirstReaching(q.Bounds->High);
        const bool by_bounds = by != nullptr;
        if (!by && q.View) {
          if (plain) {
            by = FirstNeverBehindPlain(mode, qi);
          } else if (const auto list = same_tests.find(q.View->Tests); list != same_tests.end()) {
            // The list holds every pattern of the hash; the first
            // kMaxSameTests of the same tests count.
            size_t same = 0;
            for (size_t pi : list->second) {
              if (same >= kMaxSameTests) break;
              if (!SameTests(*mode[pi].View, *q.View)) continue;
              ++same;
              if (NeverBehind(mode[pi], q)) {
                by = &mode[pi];
                break;
              }
            }
          }
        }
        if (by) Report(report, q, *by, by_bounds);
      }
      records.Add(qi);
      if (q.View) same_tests[q.View->Tests].push_back(qi);
    }
  }
}

}  // namespace velmor
