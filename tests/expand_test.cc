// ExpandText: every kind of token, the order of kinds and the re-scan
// rules, nested arguments, the collection tokens and their caches (within a
// cycle, across cycles and across a nested "Submit This" cycle), and the
// bounds that keep adversarial texts fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "expand/expand.h"
#include "expand/numbers.h"
#include "model/data_collection.h"
#include "model/pattern_children.h"
#include "platform/clock.h"
#include "test_support.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

class ExpandTest : public ::testing::Test {
 protected:
  test::TestBrain tb;
  BrainClass& b = *tb;

  std::string X(const std::string& text, const std::string& input = "") {
    return ExpandText(b, text, input, nullptr, nullptr);
  }
  void AddColors() {
    for (const char* m : {"Red", "Green", "Blue"}) b.AddMember("colors", m);
  }
};

TEST(FindClosingBrace, Cases) {
  struct Row {
    const char* text;
    size_t start;
    size_t want;
  } rows[] = {
      {"^Fact{a}", 1, 8},      {"^Fact{a{b}c}", 1, 12}, {"x^Fact{a{b}c}", 2, 13}, {"^Fact{a", 1, 0},
      {"} ^Fact{a", 3, 0},     {"^Fact{a{b}", 1, 0},    {"", 1, 0},               {"{}", 1, 2},
      {"}}{x}", 1, 0},  // stray "}" first: depth never returns to 0
      {"ab", 1, 0},     // no "}" at all
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, FindClosingBrace(r.text, r.start)) << r.text;
}

TEST(SplitAtBar, Cases) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(P("a", "b|c"), SplitAtBar("a|b|c"));
  EXPECT_EQ(P("|5", ""), SplitAtBar("|5"));
  EXPECT_EQ(P("5", ""), SplitAtBar("5"));
  EXPECT_EQ(P("5", ""), SplitAtBar("5|"));
  EXPECT_EQ(P("", ""), SplitAtBar(""));
}

TEST_F(ExpandTest, SimpleTokens) {
  b.AddFact("NAME", "Ann");
  b.AddToInputStack("first");
  b.AddToInputStack("newest");
  b.Output("said before");
  b.Output("said last");
  b.LastPat = "p";
  b.LastSPat = "sp";
  b.LastFrag = "f";
  b.LastResp = "r";
  b.LastTask = "t";
  b.LastKnow = "k";
  struct Row {
    const char* text;
    std::string want;
  } rows[] = {
      {"^Fact{NAME}", "Ann"},
      {"^fact{NAME}", "Ann"},
      {"^FACT{name}", "Ann"},
      {"^Fact{X}", "#"},
      {"^Fact{}", "#"},
      {"^SysFact{TIME}", FormatLongTime(tb.now)},
      {"^SysFact{date}", FormatShortDate(tb.now)},
      {"^SysFact{WHEN}", "*"},
      {"^State{}", "Normal"},
      {"^Input{0}", "newest"},
      {"^Input{1}", "first"},
      {"^Input{}", "newest"},
      {"^Input{x}", "newest"},
      {"^Input{101}", ""},
      {"^LastOut{0}", "said last"},
      {"^LastOut{1}", "said before"},
      {"^LastPat{}^LastSPat{}^LastFrag{}^LastResp{}^LastTask{}^LastKnow{}", "pspfrtk"},
      {"^Add{2|3}", "5"},
      {"^Sub{2|3}", "-1"},
      {"^Mul{1.5|2}", "3"},
      {"^Div{7|2}", "3.5"},
      {"^Div{1|3}", "0.333333333333333"},
      {"^Add{$10|$0A}", "26"},
      {"^Div{$7|$2}", "3"},
      {"^Div{$7|2}", "3.5"},
      {"^Add{abc|1}", "abc1"},
      {"^Add{5}", "5"},
      {"^Add{|5}", "|5"},
      {"^Sub{a|b|c}", "ab|c"},
      {"^Div{1|0}", kDivisionByZeroText},
      {"^Foo{x} ^Fact x ^{NAME}", "^Foo{x} ^Fact x ^{NAME}"},
      {"no tokens at all", "no tokens at all"},
      {"a^Fact{NAME}b^Fact{NAME}c", "aAnnbAnnc"},
      {"^State{ }", "^State{ }"},  // nothing may stand between the braces
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, X(r.text)) << r.text;
  b.ClearState();
  EXPECT_EQ("", X("^State{}"));
}

TEST_F(ExpandTest, AutoNameIsFreshAndNotRegistered) {
  const int registered = b.NameRegistry.Count();
  const std::string name = X("^AutoName{}");
  EXPECT_EQ(0u, name.find("Auto-"));
  EXPECT_EQ(15u, name.size());
  EXPECT_EQ(registered, b.NameRegistry.Count());
}

TEST_F(ExpandTest, KindsReplaceInTableOrderAndValuesRescanOnlyForLaterKinds) {
  b.AddFact("F", "vF");
  b.AddToInputStack("^Fact{F}");
  // The fact first, then the input, whose value holds an earlier kind.
  EXPECT_EQ("a ^Fact{F} b vF", X("a ^Input{0} b ^Fact{F}"));
  // A value with a marker of the same kind or a later one expands in turn.
  b.AddFact("A", "^Fact{B}");
  b.AddFact("B", "bee");
  EXPECT_EQ("bee", X("^Fact{A}"));
  b.LastPat = "pat";
  b.AddFact("P", "^LastPat{} and ^Input{0}");
  EXPECT_EQ("pat and ^Fact{F}", X("^Fact{P}"));
  // A member holding an earlier kind stands literally.
  b.AddMember("odd", "^Fact{B}");
  EXPECT_EQ("^Fact{B}", X("^MemberX{odd|0}"));
  // Case does not matter for markers that values produce either.
  b.AddFact("L", "^fAcT{B}");
  EXPECT_EQ("bee", X("^Fact{L}"));
}

TEST_F(ExpandTest, TokensFormedAcrossAValueAndItsSurroundingsAreFound) {
  b.AddFact("HEAD", "^Fa");
  b.AddFact("TAIL", "ct{B}");
  b.AddFact("BRACE", "{B}");
  b.AddFact("B", "bee");
  // The value begins a marker that the text after it completes.
  EXPECT_EQ("bee", X("^Fact{HEAD}ct{B}"));
  // The text before the value begins a marker that the value completes:
  // up to L - 1 characters before it.
  EXPECT_EQ("bee", X("^Fa^Fact{TAIL}"));
  EXPECT_EQ("bee", X("^Fact^Fact{BRACE}"));
  EXPECT_EQ("x bee", X("x ^FACT^Fact{BRACE}"));
  // One character further back is outside any marker that could form.
  EXPECT_EQ("^Factx{B}", X("^Factx^Fact{BRACE}"));
}

TEST_F(ExpandTest, ArgumentsAreFullyExpandedFirst) {
  b.AddFact("2", "two");
  b.AddFact("a{b}c", "braced");
  b.AddFact("NAME", "Ann");
  b.AddToInputStack("NAME");
  EXPECT_EQ("two", X("^Fact{^Add{1|1}}"));
  EXPECT_EQ("Ann", X("^Fact{^Input{0}}"));
  EXPECT_EQ("braced", X("^Fact{a{b}c}"));
  EXPECT_EQ("9", X("^Add{^Add{1|2}|^Mul{2|3}}"));
  b.AddFact("Ann", "Bob");
  b.AddFact("Bob", "Cy");
  EXPECT_EQ("Cy", X("^Fact{^Fact{^Fact{^Input{0}}}}"));
}

TEST_F(ExpandTest, UnclosedMarkerLeftAlone) {
  b.AddFact("A", "x");
  EXPECT_EQ("^Fact{NAME", X("^Fact{NAME"));
  EXPECT_EQ("} ^Fact{NAME", X("} ^Fact{NAME"));
  // Tokens of the kind before the unclosed one are replaced; from the
  // unclosed marker on, that kind stops.
  EXPECT_EQ("x ^Fact{B ^Fact{A}", X("^Fact{A} ^Fact{B ^Fact{A}"));
  // Later kinds still run over the whole text.
  EXPECT_EQ("^Fact{B 3", X("^Fact{B ^Add{1|2}"));
}

TEST_F(ExpandTest, CollectionTokens) {
  AddColors();
  const std::string input = "I like red and blue";
  b.LastInput = 1;
  EXPECT_EQ("Blue", X("^Member{colors}", input));
  b.LastInput = 2;
  EXPECT_EQ("Red", X("^Member{colors|1}", input));
  b.LastInput = 3;
  EXPECT_EQ("", X("^Member{colors|2}", input));
  b.LastInput = 4;
  EXPECT_EQ("", X("^Member{colors|x}", input));
  EXPECT_EQ("Blue", X("^MemberSub{colors}", input));
  EXPECT_EQ("Blue, Green, Red", X("^Members{colors}", input));
  EXPECT_EQ("", X("^Members{colors}", ""));
  b.LastInput = 5;
  EXPECT_EQ("~", X("^Member{colors}", "nothing here"));
  EXPECT_EQ("~", X("^MemberSub{colors}", "nothing here"));
  EXPECT_EQ("Green", X("^MemberX{colors|1}"));
  EXPECT_EQ("Blue", X("^MemberX{colors|x}"));
  EXPECT_EQ("", X("^MemberX{colors|5}"));
  EXPECT_EQ("", X("^MemberX{colors|-1}"));
  std::set<std::string> drawn;
  for (int i = 0; i < 50; ++i) drawn.insert(X("^MemberX{colors}"));
  EXPECT_EQ((std::set<std::string>{"Blue", "Green", "Red"}), drawn);
  for (const char* t : {"^Member{none}", "^Member{none|0}", "^MemberSub{none}", "^Members{none}", "^MemberX{none}",
                        "^MemberZ{none}", "^MemberZ{none|colors}", "^MemberZ{colors|none}"})
    EXPECT_EQ("", X(t, input)) << t;
  // A collection name is not expanded again after its argument was.
  b.AddFact("WHICH", "colors");
  EXPECT_EQ("Blue, Green, Red", X("^Members{^Fact{WHICH}}", input));
}

TEST_F(ExpandTest, MemberCacheLivesForOneInputStamp) {
  AddColors();
  b.LastInput = 10;
  // The indexed form writes the cache that the plain form then reads.
  EXPECT_EQ("Red Red", X("^Member{colors|1} ^Member{colors}", "I like red and blue"));
  // Same stamp (the rest of the cycle, or volition before the next input):
  // the cache answers, whatever the input.
  EXPECT_EQ("Red", X("^Member{colors}", ""));
  EXPECT_EQ("Red", X("^Member{colors}", "green"));
  // The indexed form is computed anew.
  EXPECT_EQ("", X("^Member{colors|1}", "green"));
  EXPECT_EQ("", X("^Member{colors}", "green"));
  b.LastInput = 11;
  EXPECT_EQ("Green", X("^Member{colors}", "green"));
  // The substring cache is separate.
  EXPECT_EQ("Green", X("^MemberSub{colors}", "greenery"));
  EXPECT_EQ("Green", X("^MemberSub{colors}", "reddish"));
  b.LastInput = 12;
  EXPECT_EQ("Red", X("^MemberSub{colors}", "reddish"));
}

TEST_F(ExpandTest, NewCollectionComputesItsFirstAnswerWhateverTheStamp) {
  AddColors();
  b.LastInput = 0;
  EXPECT_EQ("Red", X("^Member{colors}", "red"));
  EXPECT_EQ("Red", X("^MemberSub{colors}", "reddish"));
}

TEST_F(ExpandTest, MemberCacheAcrossCyclesAndANestedSubmitThis) {
  AddColors();
  double clock = 100;
  b.Engine->Clock.Source = [&clock] { return clock += 1; };  // every cycle gets its own stamp
  KnowledgeClass& mode = tb.FirstMode();
  auto a = std::make_unique<PatternClass>();
  PatternClass* pa = a.get();
  mode.AddPattern(std::move(a));
  pa->AddFragment(test::MakeFragment(kFragAnd, "red"));
  auto r = test::MakeResponse(kRespTaskList, "end:^Member{colors}");
  r->AddTask(test::MakeTask(kRespJustText, "A:^Member{colors}"));
  r->AddTask(test::MakeTask(kTaskSubmitThis, "", "blue please"));
  r->AddTask(test::MakeTask(kRespJustText, "A2:^Member{colors}"));
  pa->AddResponse(std::move(r));
  test::AddSimplePattern(mode, {"blue"}, "B:^Member{colors}");
  // The reply is expanded before the tasks run and spoken after them. The
  // nested cycle stamps a new LastInput: its own answer is computed anew,
  // and the outer task after it reads that newer cache.
  EXPECT_EQ("A:Red  B:Blue  A2:Blue  end:Red", tb.Ask("I like red"));
  // A volition-like firing before the next input reads the cache.
  EXPECT_EQ("Blue", X("^Member{colors}"));
  EXPECT_EQ("B:Blue", tb.Ask("blue it is"));
  EXPECT_EQ("A:Red  B:Blue  A2:Blue  end:Red", tb.Ask("red again"));
}

TEST_F(ExpandTest, MemberZPrefersPhrasesSharingAWordWithTheInput) {
  for (const char* k : {"dog", "cat"}) b.AddMember("animals", k);
  for (const char* p : {"my dog barks", "cats purr", "the cat sleeps"}) b.AddMember("sayings", p);
  EXPECT_EQ("my dog barks", X("^MemberZ{animals|sayings}", "is my dog loud"));
  std::set<std::string> drawn;
  for (int i = 0; i < 50; ++i) drawn.insert(X("^MemberZ{animals|sayings}", "why does it sleep"));
  EXPECT_EQ((std::set<std::string>{"my dog barks", "the cat sleeps"}), drawn);
  drawn.clear();
  for (int i = 0; i < 50; ++i) drawn.insert(X("^MemberZ{animals|sayings}", ""));
  EXPECT_EQ((std::set<std::string>{"my dog barks", "the cat sleeps"}), drawn);
  // Without "|" it is "^MemberX{".
  drawn.clear();
  for (int i = 0; i < 50; ++i) drawn.insert(X("^MemberZ{animals}"));
  EXPECT_EQ((std::set<std::string>{"cat", "dog"}), drawn);
  EXPECT_EQ("", X("^MemberZ{animals|1}"));  // "1" names no phrase collection
  b.AddMember("none-match", "fish");
  EXPECT_EQ("", X("^MemberZ{animals|none-match}", "fish"));
}

TEST_F(ExpandTest, RemainOfPatternStepPatternOrNeither) {
  test::AddSimplePattern(tb.FirstMode(), {"my name is"}, "Hello^Remain{}");
  EXPECT_EQ("Hello Ann", tb.Ask("my name is Ann"));

  auto proc = std::make_unique<ProcClass>();
  ProcClass* pr = proc.get();
  b.AddProcedure("P", std::move(proc));
  auto step = std::make_unique<StepClass>();
  StepClass* st = step.get();
  pr->AddStep("S", std::move(step));
  auto sp = std::make_unique<StepPatternClass>();
  StepPatternClass* spp = sp.get();
  st->AddStepPattern(std::move(sp));
  spp->AddFragment(test::MakeFragment(kFragAnd, "call me"));
  EXPECT_EQ("[ Al]", ExpandText(b, "[^Remain{}]", "call me Al", nullptr, spp));
  EXPECT_EQ("[]", X("[^Remain{}]", "call me Al"));
}

// The definition, literally: every kind's search starts again at the
// beginning of the whole text after each replacement, and the text is
// rebuilt by copying. Limited to kinds whose values the test can compute
// directly; budget and depth tell when a case goes beyond the comparison.
struct ReferenceKind {
  const char* marker;
  bool has_argument;
};
constexpr ReferenceKind kReferenceKinds[] = {{"^Fact{", true},     {"^State{}", false}, {"^Input{", true},
                                             {"^LastPat{}", false}, {"^Add{", true},    {"^Div{", true}};

std::string ReferenceExpand(BrainClass& b, std::string t, int& budget, int depth, int& max_depth) {
  max_depth = std::max(max_depth, depth);
  for (const ReferenceKind& kind : kReferenceKinds) {
    const std::string marker = kind.marker;
    const size_t length = marker.size();
    while (budget > 0) {
      const size_t p = FindNoCase(AsciiUpper(marker), AsciiUpper(t));
      if (p == 0) break;
      size_t q = p + length - 1;
      if (kind.has_argument) {
        q = FindClosingBrace(t, p);
        if (q == 0) break;
      }
      --budget;
      std::string value;
      std::string arg;
      if (kind.has_argument) arg = ReferenceExpand(b, CopyText(t, p + length, q - p - length), budget, depth + 1, max_depth);
      if (marker == "^Fact{") value = b.GetFact(arg);
      else if (marker == "^State{}") value = b.GetCurrentState();
      else if (marker == "^Input{") value = b.FromInputStack(arg);
      else if (marker == "^LastPat{}") value = b.LastPat;
      else {
        auto [l, r] = SplitAtBar(arg);
        value = Calculate(marker == "^Add{" ? CalcOp::Add : CalcOp::Divide, l, r);
      }
      t = CopyText(t, 1, p - 1) + value + CopyText(t, q + 1, static_cast<long long>(t.size() - q));
    }
  }
  return t;
}

TEST_F(ExpandTest, MatchesTheRescanFromTheStartDefinition) {
  // Pieces that form markers of the reference kinds only, also across the
  // boundaries of values ("^Fa" + "ct{").
  const char* pieces[] = {"^", "{", "}", "|", "^Fa", "ct{", "^Fact{", "A", "B", "C", "1", "2", "0", " ",
                          "^Add{", "^Div{", "^State{}", "^Input{", "0}", "^LastPat{}", "^fact{", "^ADD{", "}}"};
  std::mt19937 rng(2024);
  auto random_text = [&](int max_pieces) {
    std::string t;
    const int n = static_cast<int>(rng() % static_cast<unsigned>(max_pieces)) + 1;
    for (int i = 0; i < n; ++i) t += pieces[rng() % std::size(pieces)];
    return t;
  };
  b.LastPat = "^Fa";
  b.AddToInputStack("ct{A}");
  b.AddToInputStack("^Input{1}");
  int compared = 0, changed_count = 0;
  for (int round = 0; round < 300; ++round) {
    b.Facts.Clear();
    for (const char* name : {"A", "B", "C", "1", "2", "#"}) b.AddFact(name, random_text(4));
    for (int i = 0; i < 60; ++i) {
      const std::string text = random_text(14);
      int budget = 2000, max_depth = 0;
      const std::string want = ReferenceExpand(b, text, budget, 0, max_depth);
      if (budget == 0 || max_depth >= kMaxExpandNesting) continue;
      ++compared;
      if (want != text) ++changed_count;
      ASSERT_EQ(want, X(text)) << "text: " << text;
    }
  }
  EXPECT_GT(compared, 15000);
  EXPECT_GT(changed_count, compared / 3);  // most cases do replace something
}

// ---- Bounds -------------------------------------------------------------------

TEST_F(ExpandTest, SelfReproducingValuesEndAtTheReplacementCap) {
  b.AddFact("A", "^Fact{A}");
  {
    EngineCall call(b);  // the expansion joins it, so its counters can be read
    EXPECT_EQ("^Fact{A}", X("^Fact{A}"));
    EXPECT_EQ(kMaxExpandReplacements, call.State().ExpandReplacements);
  }
  // A cycle through two facts.
  b.AddFact("P", "^Fact{Q}");
  b.AddFact("Q", "^Fact{P}");
  const std::string cycled = X("^Fact{P} tail ^Add{1|1}");
  EXPECT_TRUE(cycled == "^Fact{P} tail ^Add{1|1}" || cycled == "^Fact{Q} tail ^Add{1|1}") << cycled;
  // A value that doubles the text each time: bounded in size as well.
  b.AddFact("D", "^Fact{D}^Fact{D}");
  const std::string doubled = X("^Fact{D}");
  EXPECT_LE(doubled.size(), kMaxExpandInsertedBytes + 64);
  EXPECT_EQ(b.Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  // The next call has a fresh budget.
  b.AddFact("OK", "fine");
  EXPECT_EQ("fine", X("^Fact{OK}"));
}

TEST_F(ExpandTest, RemainReenteringItselfEnds) {
  // The input is expanded again by RemainingText, which meets "^Remain{}"
  // again: nesting and the budget end it.
  PatternClass* p = test::AddSimplePattern(tb.FirstMode(), {"zz"}, "r");
  const std::string out = ExpandText(b, "^Remain{}^Remain{}", "^Remain{}^Remain{}", p, nullptr);
  EXPECT_FALSE(out.empty());
  EXPECT_EQ(b.Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  EXPECT_NE("", tb.Ask("^Remain{}^Remain{} zz"));
}

TEST_F(ExpandTest, HundredThousandNestedMarkers) {
  const int n = 100000;
  std::string open;
  for (int i = 0; i < n; ++i) open += "^Fact{";
  // Unclosed: nothing to replace.
  EXPECT_EQ(open, X(open));
  // Closed: the nesting limit reads the deepest argument as it stands, a
  // fact that does not exist.
  const std::string closed = open + "x" + std::string(n, '}');
  EXPECT_EQ("#", X(closed));
  EXPECT_EQ(b.Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  // The same through the input of a whole conversation cycle.
  EXPECT_FALSE(tb.Ask(closed).empty());
}

TEST_F(ExpandTest, MebibyteOfCaretsAndBraces) {
  const size_t mib = size_t{1} << 20;
  std::string plain;
  const char alphabet[] = "^{}|";
  std::mt19937 rng(7);
  while (plain.size() < mib) plain += alphabet[rng() % 4];
  EXPECT_EQ(plain, X(plain));

  // The same with markers among them.
  const char* pieces[] = {"^", "{", "}", "|", "^Fact{", "^Add{", "^Members{", "^Remain{}", "^Input{", "^MemberZ{",
                          "^State{}", "x"};
  std::string mixed;
  while (mixed.size() < mib) mixed += pieces[rng() % std::size(pieces)];
  const std::string out = X(mixed, "some input");
  EXPECT_LE(out.size(), mixed.size() + kMaxExpandInsertedBytes + 64);

  // Many well-formed tokens: the first kMaxExpandReplacements are replaced,
  // the rest stays as it stands.
  std::string tokens;
  while (tokens.size() < mib) tokens += "^Fact{}";
  const std::string replaced = X(tokens);
  const size_t count = tokens.size() / 7;
  ASSERT_GT(count, static_cast<size_t>(kMaxExpandReplacements));
  EXPECT_EQ(std::string(kMaxExpandReplacements, '#'), replaced.substr(0, kMaxExpandReplacements));
  EXPECT_EQ(replaced.size(), kMaxExpandReplacements + (count - kMaxExpandReplacements) * 7);
  EXPECT_EQ(b.Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
}

}  // namespace
}  // namespace velmor
