// Random brains for the shadowed check's differential test.
#include "lint_differential.h"

#include "lint/lint_model.h"
#include "lint/shadowed.h"

namespace velmor::lintdiff {
namespace {

// Small tables make equal draws common, so patterns often repeat each other's tests. "hello" and
// "HELLO " differ only in case and a trailing blank, as "ann" and "ANN" differ in case.
const char* const kWords[] = {"hello", "cat", "you", "red", "HELLO ", "my name is ^Extr{N}", "^Fact{N}", ""};
// An entry listed twice is drawn twice as often: AND and CUSTOM each come up 2 times in 17.
const char* const kTypes[] = {"AND",        "AND",          "OR",        "NOT",          "CUSTOM",
                              "CUSTOM",     "CUSTOM-Sub",   "Data-Match", "State-Match", "In Collection",
                              "In Collection-Sub", "Out-Match", "EXTRACT",  "None",        "External",
                              "Volition",   "Do-After"};
const char* const kScores[] = {"0", "0", "1", "50", "100", "100", "200", "-50"};
const char* const kNames[] = {"N", "M", "Happy", "Normal", "colors"};
const char* const kValues[] = {"ann", "bob", "ANN", "^Fact{M}"};

struct Gen {
  const Chooser& below;
  // Zero never reaches the chooser, because the range [0, 0) holds no number to return.
  uint32_t Pick(uint32_t n) { return n ? below(n) : 0; }
  template <class T, size_t N>
  const T& From(const T (&table)[N]) {
    return table[Pick(N)];
  }
};

struct Fragment {
  std::string Type, Bonus, Penalty, Word, Name, Value;
  std::string Line() const {
    return "  Fragment " + Type + "," + Bonus + "," + Penalty + ", {" + Word + "}, {" + Name + "}, {" + Value + "}";
  }
};

struct Pattern {
  std::string Bonus, Penalty;
  std::vector<Fragment> Fragments;
  bool Named = false;
};

Fragment RandomFragment(Gen& g) {
  // Braces evaluate their items from left to right, so the same choices always build the same
  // fragment. Arguments in a plain function call would have no fixed order.
  return Fragment{g.From(kTypes), g.From(kScores), g.From(kScores), g.From(kWords), g.From(kNames),
                  g.From(kValues)};
}

Pattern RandomPattern(Gen& g) {
  Pattern p{g.From(kScores), g.From(kScores), {}, g.Pick(12) == 0};
  const uint32_t n = g.Pick(4);
  for (uint32_t i = 0; i < n; ++i) p.Fragments.push_back(RandomFragment(g));
  return p;
}

// An earlier pattern again, or the same tests with one thing changed: a
// type, a score, the order of two fragments, the order bonus.
Pattern Variant(Gen& g, Pattern p) {
  // p is a copy, so the pattern it came from stays as it was. A redraw can hit the old value, and
  // a pattern with too few fragments is left alone, so cases other than 0 can yield an exact copy
  // too.
  switch (g.Pick(5)) {
    case 0: break;  // a copy
    case 1:
      if (!p.Fragments.empty()) p.Fragments[g.Pick(static_cast<uint32_t>(p.Fragments.size()))].Type = g.From(kTypes);
      break;
    case 2:
      if (!p.Fragments.empty()) {
        Fragment& f = p.Fragments[g.Pick(static_cast<uint32_t>(p.Fragments.size()))];
        (g.Pick(2) ? f.Bonus : f.Penalty) = g.From(kScores);
      }
      break;
    case 3:
      if (p.Fragments.size() >= 2) std::swap(p.Fragments[0], p.Fragments[1]);
      break;
    default: (g.Pick(2) ? p.Bonus : p.Penalty) = g.From(kScores); break;
  }
  // Drawn anew, so a variant does not inherit its source's name flag.
  p.Named = g.Pick(12) == 0;
  return p;
}

}  // namespace

std::vector<std::string> MakeShadowBrain(const Chooser& below) {
  Gen g{below};
  std::vector<std::string> lines{"Velmor 9.0 Velmor-Language File", "State {Happy}", "Start-Collection {colors}",
                                 "red", "End-Collection"};
  const uint32_t modes = 1 + g.Pick(3);
  int named = 0;
  for (uint32_t m = 0; m < modes; ++m) {
    // Later modes draw from three names, so two of them can share one: picks of 1 and 1 write
    // "Mode {M1}" twice.
    if (m > 0) lines.push_back("Mode {M" + std::to_string(g.Pick(3)) + "}");
    // Emptied for each mode, so variants derive only from patterns written under the same Mode
    // line. Variants are added too, so changes can pile up over several steps.
    std::vector<Pattern> earlier;
    const uint32_t count = g.Pick(40);
    for (uint32_t i = 0; i < count; ++i) {
      const Pattern p = !earlier.empty() && g.Pick(3) == 0
                            ? Variant(g, earlier[g.Pick(static_cast<uint32_t>(earlier.size()))])
                            : RandomPattern(g);
      earlier.push_back(p);
      lines.push_back("For-Mode " + p.Bonus + "," + p.Penalty);
      // The counter runs on across modes, which keeps every object name unique.
      if (p.Named) lines.push_back("Name-Object {P" + std::to_string(named++) + "}");
      for (const Fragment& f : p.Fragments) lines.push_back(f.Line());
      lines.push_back("  Response {said " + std::string(g.From(kWords)) + "},Just Text,{},{}");
    }
  }
  return lines;
}

std::string CompareShadowSearches(const std::string& file) {
  const LintModel model = BuildLintModel(file);
  LintReport fast, plain;
  FindShadowedPatterns(model, fast, ShadowSearch::kFast);
  FindShadowedPatterns(model, plain, ShadowSearch::kPlain);
  // Runs to the end of the longer list, so a surplus finding counts as a difference: with 2 fast
  // and 3 plain findings, i = 2 reports "finding 3: fast nothing". Order matters as well, since
  // findings are paired by position.
  for (size_t i = 0; i < fast.size() || i < plain.size(); ++i) {
    const std::string a = i < fast.size() ? std::to_string(fast[i].Place.Line) + ": " + fast[i].Message : "nothing";
    const std::string b = i < plain.size() ? std::to_string(plain[i].Place.Line) + ": " + plain[i].Message : "nothing";
    if (a != b) return "finding " + std::to_string(i + 1) + ": fast " + a + "; plain " + b;
  }
  return std::string();
}

}  // namespace velmor::lintdiff
