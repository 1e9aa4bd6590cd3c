// The expansion budget of one engine call: all the expansions of a call
// replace at most kMaxCallExpandReplacements tokens together, then texts
// are used as they stand until the call returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor::test {
namespace {

// A text of n '^Fact{}' tokens (each reads the fact "" that is never set: "#").
std::string Tokens(long n) {
  std::string t;
  for (long i = 0; i < n; ++i) t += "^Fact{}";
  return t;
}

TEST(CallExpandBudget, AllExpansionsOfACallShareItExactlyToTheLimit) {
  TestBrain b;
  static_assert(kMaxCallExpandReplacements % kMaxExpandReplacements != 0, "the test expects a partial last text");
  const long full = kMaxCallExpandReplacements / kMaxExpandReplacements;
  const long rest = kMaxCallExpandReplacements % kMaxExpandReplacements;
  const std::string text = Tokens(kMaxExpandReplacements);
  {
    EngineCall call(*b);
    // Only the expansions of scoring count against it.
    DepthLevel scoring(call.State().ScoringDepth);
    for (long i = 0; i < full; ++i)
      EXPECT_EQ(ExpandText(*b, text, "", nullptr, nullptr), std::string(kMaxExpandReplacements, '#')) << i;
    // The text that crosses the limit: its first tokens are still replaced.
    const std::string crossing = ExpandText(*b, text, "", nullptr, nullptr);
    EXPECT_EQ(crossing, std::string(static_cast<size_t>(rest), '#') + Tokens(kMaxExpandReplacements - rest));
    EXPECT_TRUE(CallExpandBudgetSpent(call.State()));
    // Spent: texts as they stand, nested calls included.
    EXPECT_EQ(ExpandText(*b, "^Add{1|2}", "", nullptr, nullptr), "^Add{1|2}");
  }
  // Other expansions do not count.
  {
    EngineCall call(*b);
    for (long i = 0; i <= full; ++i)
      EXPECT_EQ(ExpandText(*b, text, "", nullptr, nullptr), std::string(kMaxExpandReplacements, '#')) << i;
    EXPECT_FALSE(CallExpandBudgetSpent(call.State()));
  }
  // The next call starts afresh.
  EngineCall call(*b);
  DepthLevel scoring(call.State().ScoringDepth);
  EXPECT_FALSE(CallExpandBudgetSpent(call.State()));
  EXPECT_EQ(ExpandText(*b, "^Add{1|2}", "", nullptr, nullptr), "3");
}

// The fuel that the expansions of the input burn, through the turns of
// one call: a text is charged its size as it starts, then each token what
// it costs. A replacement is made while the call is below the limit: the
// input whose own charge reaches it is used as typed, and so is every one
// after. Other expansions, of scoring or not, do not count.
TEST(CallExpandBudget, TheInputsExpansionsBurnAtMostTheirFuel) {
  TestBrain b;
  const std::string input = "^Fact{}" + std::string(1000, 'x');
  const std::string expanded = "#" + std::string(1000, 'x');
  const uint64_t per_input = input.size() + kFuelPerToken + 1;  // copied, one token at 0 inserting "#"
  const uint64_t whole = kMaxCallInputExpandFuel / per_input;    // expanded in full
  ASSERT_GE(whole * per_input + input.size(), kMaxCallInputExpandFuel) << "the next input's own charge must cross";
  {
    EngineCall call(*b);
    for (uint64_t i = 0; i < whole; ++i) {
      TurnContext turn(*b, input);
      ASSERT_EQ(ExpandInput(turn), expanded) << i;
      EXPECT_EQ(ExpandText(*b, input, "", nullptr, nullptr), expanded);  // not counted
    }
    EXPECT_FALSE(InputExpandBudgetSpent(call.State()));
    EXPECT_EQ(InputExpandFuel(call.State()), whole * per_input);
    TurnContext turn(*b, input);
    // Charged for its copy, it stands at the limit: used as typed.
    EXPECT_EQ(ExpandInput(turn), input);
    EXPECT_TRUE(InputExpandBudgetSpent(call.State()));
    EXPECT_EQ(ExpandInput(turn), input);
    // Other texts are expanded still.
    DepthLevel scoring(call.State().ScoringDepth);
    EXPECT_EQ(ExpandText(*b, "^Add{1|2}", "", nullptr, nullptr), "3");
  }
  // The next call starts afresh.
  EngineCall call(*b);
  TurnContext turn(*b, input);
  EXPECT_EQ(ExpandInput(turn), expanded);
}

// Inputs whose expansions burn exactly the input's budget together: the
// budget is spent on landing at its limit, not only past it, and the next
// input is used as typed without being charged for a copy.
TEST(CallExpandBudget, TheInputsBudgetEndsOnLandingExactlyOnItsLimit) {
  TestBrain b;
  constexpr uint64_t kPerInput = 256;
  static_assert(kMaxCallInputExpandFuel % kPerInput == 0);
  // Copied (its size), one token at 0 inserting "#": size + kFuelPerToken + 1.
  const std::string input = "^Fact{}" + std::string(kPerInput - kFuelPerToken - 1 - 7, 'x');
  ASSERT_EQ(input.size() + kFuelPerToken + 1, kPerInput);
  EngineCall call(*b);
  for (uint64_t i = 0; i < kMaxCallInputExpandFuel / kPerInput; ++i) {
    TurnContext turn(*b, input);
    ASSERT_EQ(ExpandInput(turn), "#" + input.substr(7)) << i;
  }
  EXPECT_EQ(InputExpandFuel(call.State()), kMaxCallInputExpandFuel);
  EXPECT_TRUE(InputExpandBudgetSpent(call.State()));
  const uint64_t fuel = call.State().CallFuel;
  TurnContext turn(*b, input);
  EXPECT_EQ(ExpandInput(turn), input);
  EXPECT_EQ(call.State().CallFuel, fuel) << "a spent budget charges nothing";
}

// While the input is expanded, the call's fuel limit is where the input's
// budget ends, to the unit: a member search whose charge for a member
// lands exactly on that ceiling stops before testing it, one that lands a
// unit below tests it (and finds it).
TEST(CallExpandBudget, TheInputsFuelCeilingStopsASearchToTheUnit) {
  const std::string input = "zz ^Member{ph}";
  // Each member costs kFuelPerMember, its size and the input's size; the
  // expansion's copy of the input comes first.
  const auto member_fuel = [&](size_t size) { return kFuelPerMember + size + input.size(); };
  for (const uint64_t below : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(below);
    TestBrain b;
    b->AddMember("ph", "filler");
    b->SetCollectionUnsorted("ph");
    // Fillers that no input word matches, then the member the input holds,
    // whose charge brings the input's fuel to the ceiling less below.
    const uint64_t target = kMaxCallInputExpandFuel - below - input.size() - member_fuel(2);
    uint64_t sum = member_fuel(6);
    for (int i = 0; target - sum >= member_fuel(21) + member_fuel(1); ++i) {
      std::string filler = "q" + std::to_string(i);
      filler.resize(21, 'q');
      b->AddMember("ph", filler);
      sum += member_fuel(21);
    }
    const uint64_t last = target - sum - member_fuel(0);
    b->AddMember("ph", std::string(last, 'q'));
    b->AddMember("ph", "zz");
    EngineCall call(*b);
    TurnContext turn(*b, input);
    EXPECT_EQ(ExpandInput(turn), below ? "zz zz" : "zz ~");
  }
}

// A fallback, fifty keyword patterns, and a last pattern whose CUSTOM word
// holds only where the input stands as typed (its token's name unexpanded).
std::vector<std::string> KeywordsThenAsTyped(const std::string& typed_word) {
  std::vector<std::string> script = {"For-Mode 0,0", "  Response {fallback},Just Text,{},{}"};
  for (int i = 0; i < 50; ++i) {
    script.push_back("For-Mode 0,0");
    script.push_back("  Fragment AND,0,0, {w" + std::to_string(i) + "}, {}, {}");
    script.push_back("  Response {pattern " + std::to_string(i) + "},Just Text,{},{}");
  }
  script.push_back("For-Mode 0,0");
  script.push_back("  Fragment CUSTOM,500,0, {" + typed_word + "}, {}, {}");
  script.push_back("  Response {as typed},Just Text,{},{}");
  return script;
}

// A typed token whose value searches a large collection anew each time
// ("^MemberZ{", a random pick): the first pattern's expansion reaches the
// limit, and the later patterns test the input as typed.
TEST(CallExpandBudget, ATypedCostlyTokenStopsAtTheFuelLimit) {
  const std::pair<const char*, const char*> typed[] = {
      {"memberz", "hello ^MemberZ{kw|ph}"}, {"member", "hello ^Member{ph}"}, {"membersub", "hello ^MemberSub{ph}"}};
  for (const auto& [word, input] : typed) {
    SCOPED_TRACE(input);
    TestBrain b;
    ReadScriptLines(*b, KeywordsThenAsTyped(word));
    b->AddMember("kw", "k");
    for (int i = 0; i < 1000; ++i) b->AddMember("kw", "key" + std::to_string(i));
    for (int i = 0; i < 5000; ++i) b->AddMember("ph", "the k of phrase " + std::to_string(i));
    EngineCall call(*b);
    EXPECT_EQ(b->GetResponseFor(input), "as typed");
    // One search, not one per pattern up to the replacement budget, and
    // that one stops where the input's budget ends (as it would where the
    // call's fuel ran out), whatever the collections' size: past it by one
    // member's charge and the replacement at most.
    EXPECT_EQ(call.State().CallExpandReplacements, 1);
    EXPECT_EQ(call.State().InputFuelCeiling, UINT64_MAX) << "no ceiling once the expansion ends";
    EXPECT_LT(call.State().CallInputExpandFuel, kMaxCallInputExpandFuel + 2 * kFuelPerMember + 200);
  }
}

// What the budgets leave to scripts: a thousand patterns whose words hold a
// token each have them all replaced in one reply (the last one's word, read
// from its fact, is the one that matches).
TEST(CallExpandBudget, AThousandWordsHoldingTokensAreAllExpanded) {
  TestBrain b;
  std::vector<std::string> script = {"For-Mode 0,0", "  Response {fallback},Just Text,{},{}"};
  for (int i = 1; i <= 1000; ++i) {
    script.push_back("Fact {T" + std::to_string(i) + "} = {word" + std::to_string(i) + "}");
    script.push_back("For-Mode 0,0");
    script.push_back("  Fragment CUSTOM," + std::to_string(i) + ",0, {my ^Fact{T" + std::to_string(i) + "}}, {}, {}");
    script.push_back("  Response {pattern " + std::to_string(i) + "},Just Text,{},{}");
  }
  ReadScriptLines(*b, script);
  EngineCall call(*b);
  EXPECT_EQ(b->GetResponseFor("my word1000 and my word3"), "pattern 1000");
  EXPECT_EQ(call.State().CallExpandReplacements, 1000);
  EXPECT_FALSE(CallExpandBudgetSpent(call.State()));
}

// An expansion of the input whose values are the same for every pattern
// is counted again for the next pattern, not made again, only while
// nothing it reads can have changed: an EXTRACT fragment between the two
// sets the fact that the input names, and the next pattern expands afresh.
TEST(CallExpandBudget, AnInputExpansionServesTheNextPatternOnlyWhileNothingChanged) {
  for (const bool plain : {true, false}) {
    TestBrain b;
    b->Engine->PlainExpansion = plain;
    ReadScriptLines(*b, {"Fact {A} = {first}",
                         "For-Mode 0,0", "  Fragment AND,0,0, {go}, {}, {}", "  Response {unchanged},Just Text,{},{}",
                         "For-Mode 0,0", "  Fragment AND,0,0, {first}, {}, {}", "  Response {again},Just Text,{},{}",
                         "For-Mode 0,0", "  Fragment EXTRACT,0,0, {^Extr{A} first}, {}, {}",
                         "For-Mode 0,0", "  Fragment CUSTOM,500,0, {go go}, {}, {}", "  Response {fresh},Just Text,{},{}"});
    EXPECT_EQ(b.Ask("go ^Fact{A}"), "fresh") << plain;
    EXPECT_EQ(b->GetFact("A"), "go") << plain;
  }
}

// A long input ending in a token that reproduces itself: without the fuel
// limit the first patterns would each copy a megabyte. The first pattern's
// expansion reaches the limit; every later pattern sees the input as typed.
TEST(CallExpandBudget, ALongTypedRemainTokenStopsAtTheFuelLimit) {
  TestBrain b;
  ReadScriptLines(*b, KeywordsThenAsTyped("remain"));
  std::string input;
  while (input.size() < 4000) input += "word ";
  input += "^Remain{}";
  EngineCall call(*b);
  EXPECT_EQ(b->GetResponseFor(input), "as typed");
  EXPECT_LT(InputExpandFuel(call.State()), kMaxCallInputExpandFuel + 3 * input.size());
  EXPECT_LT(call.State().CallExpandReplacements, 64);
}

// A typed "^Remain{}" reproduces itself: every pattern's expansion of the
// input would hit the per-text cap. The call's budget ends that; the reply
// is still the full scan's choice on the texts as they stand.
TEST(CallExpandBudget, ATypedRemainTokenCostsABoundedAmount) {
  TestBrain b;
  std::vector<std::string> script = {"For-Mode 0,0", "  Response {fallback},Just Text,{},{}"};
  for (int i = 0; i < 3000; ++i) {
    script.push_back("For-Mode 0,0");
    script.push_back("  Fragment AND,0,0, {word" + std::string(1, static_cast<char>('a' + i % 26)) +
                     std::string(1, static_cast<char>('a' + (i / 26) % 26)) + "}, {}, {}");
    script.push_back("  Response {pattern " + std::to_string(i) + "},Just Text,{},{}");
  }
  script.push_back("For-Mode 0,0");
  script.push_back("  Fragment AND,0,0, {remain}, {}, {}");
  script.push_back("  Fragment CUSTOM,500,0, {hello}, {}, {}");
  script.push_back("  Response {late pattern},Just Text,{},{}");
  ReadScriptLines(*b, script);
  // The last pattern is scored after the budget is spent: it sees the input
  // as typed, which holds both of its words.
  EXPECT_EQ(b.Ask("hello ^Remain{}"), "late pattern");
  // A later call expands again.
  b->AddFact("W", "wordaa");
  EXPECT_EQ(b.Ask("^Fact{W}"), "pattern 0");
}

// What one expansion did: its text and everything it counted.
struct Expansion {
  std::string text;
  int replacements = 0;
  size_t inserted = 0;
  long call_replacements = 0;
  uint64_t input_fuel = 0;
  uint64_t fuel = 0;
  bool operator==(const Expansion&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Expansion& e) {
  return out << e.text.size() << " bytes [" << e.text.substr(0, 60) << "...] replacements " << e.replacements
             << " inserted " << e.inserted << " call replacements " << e.call_replacements << " input fuel "
             << e.input_fuel << " fuel " << e.fuel;
}

// One expansion in a brain of its own whose first pattern (or step pattern)
// has AND fragments on words, in a call whose budgets start as given.
struct SteadyCase {
  std::string text, input;
  std::vector<std::string> words;
  bool step = false;
  int64_t fuel = 0;
  bool scoring = false;
  long call_replacements = 0;
  uint64_t input_fuel = 0;  // burnt by the input's expansions so far
  bool of_input = false;    // the expansion is one of the input
};

Expansion Expand(const SteadyCase& c, bool plain) {
  TestBrain b;
  b->Engine->PlainExpansion = plain;
  b->Engine->Fuel = c.fuel;
  PatternClass* pattern = nullptr;
  StepPatternClass* step_pattern = nullptr;
  if (c.step) {
    auto proc = std::make_unique<ProcClass>();
    ProcClass* pr = proc.get();
    b->AddProcedure("P", std::move(proc));
    auto step = std::make_unique<StepClass>();
    StepClass* st = step.get();
    pr->AddStep("S", std::move(step));
    auto sp = std::make_unique<StepPatternClass>();
    step_pattern = sp.get();
    st->AddStepPattern(std::move(sp));
    for (const auto& w : c.words) step_pattern->AddFragment(MakeFragment(kFragCustomSub, w));
  } else {
    pattern = AddSimplePattern(b.FirstMode(), c.words, "r");
  }
  b->AddFact("X", "remain");
  // Values that hold their own tokens, for the other steady kinds.
  b->AddFact("SELF", "a ^Fact{SELF} b");
  b->AddFact("A", "^Fact{B}x");
  b->AddFact("B", "^Fact{A}y");
  b->AddMember("toks", "^Members{toks}!");
  b->AddMember("toks", "m");
  b->AddState("^State{}^State{}");
  b->SwitchState("^State{}^State{}");
  b->AddToInputStack("older ^Input{1}");
  b->AddToInputStack(c.input);
  b->AddToOutputStack("said ^LastOut{0}");
  b->LastPat = "^LastPat{}";
  EngineCall call(*b);
  EngineCallState& state = call.State();
  state.CallExpandReplacements = c.call_replacements;
  state.CallInputExpandFuel = c.input_fuel;
  if (c.of_input) {  // what ExpandInput does around its expansion
    ++state.InputExpandDepth;
    state.InputExpandFuelFrom = state.CallFuel;
    const uint64_t left = c.input_fuel < kMaxCallInputExpandFuel ? kMaxCallInputExpandFuel - c.input_fuel : 0;
    state.InputFuelCeiling = state.CallFuel + left;
  }
  const int scoring_before = state.ScoringDepth;
  if (c.scoring) ++state.ScoringDepth;
  Expansion e;
  e.text = ExpandText(*b, c.text, c.input, pattern, step_pattern);
  state.ScoringDepth = scoring_before;
  e.replacements = state.ExpandReplacements;
  e.inserted = state.ExpandInsertedBytes;
  e.call_replacements = state.CallExpandReplacements;
  e.input_fuel = InputExpandFuel(state);
  if (c.of_input) {
    --state.InputExpandDepth;
    state.InputFuelCeiling = UINT64_MAX;
  }
  e.fuel = state.CallFuel;
  return e;
}

// A token whose value holds it again is replaced up to the budgets in one
// step once its loop is steady (expand/expand.cc): the text, the counts
// against every budget and the fuel must be those of replacing it one
// token at a time, wherever a budget or the fuel ends the loop, for every
// kind of token that can be steady.
TEST(SteadyReplacements, AreThoseOfThePlainPath) {
  const std::string long_input = std::string(3000, 'x') + " ^Remain{}";  // the bytes caps end it
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"", "alpha beta ^Remain{}"},         // the text is the input
      {"", "^Remain{}"},                    // the value is the token alone
      {"", "^Remain{} tail"},               // at the start: no window before the value
      {"", "a^Remain{}^Remain{}b"},         // two in a row, no blank
      {"", "x ^REMAIN{} y ^remain{} z"},    // two, in other cases
      {"[^Remain{}] ^Fact{X}", "q ^Remain{}"},  // a response's text on such an input
      {"", "^Remai^Remain{}n{}"},           // removing the word makes a token across the seam
      {"", "remain ^Remain{} end"},
      {"", long_input},
      {"", "typed ^Input{0}"},              // the input itself, as the newest input
      {"^Input{1}", "x"},                   // an older input that names itself
      {"^LastOut{0} ^LastOut{}", "x"},
      {"x ^Fact{SELF} ^Fact{A}", "x"},      // a fact holding its token; two facts naming each other
      {"^Members{toks}", "any"},
      {"^State{} ^LastPat{}", "x"},         // the state's loop reaches the cap first
      {"^LastPat{} x", "x"},
      {"^Input{^Fact{X}} ^Input{0}", "^Input{0}"},  // an argument that is expanded first
  };
  const std::vector<std::vector<std::string>> word_sets = {
      {}, {"beta"}, {"remain"}, {"x ^"}, {"{}"}, {"alpha", "zz", "tail"}, {"^Fact{X}"}};
  const int64_t fuels[] = {0, 300, 5000, 60000, 250000};
  const std::tuple<bool, long, uint64_t, bool> budgets[] = {
      {false, 0, 0, false}, {true, 0, 0, false}, {true, kMaxCallExpandReplacements - 3, 0, false},
      {true, 600, 0, false}, {true, 0, 0, true}, {true, 0, kMaxCallInputExpandFuel / 2, true}};
  int cases = 0;
  for (const auto& [text, in] : texts)
    for (const auto& words : word_sets)
      for (const int64_t fuel : fuels)
        for (const auto& [scoring, replacements, input_fuel, input] : budgets)
          for (const bool step : {false, true}) {
            SteadyCase c{text.empty() ? in : text, in, words, step, fuel, scoring, replacements, input_fuel, input};
            const Expansion plain = Expand(c, true), fast = Expand(c, false);
            ASSERT_EQ(fast, plain) << "text '" << c.text << "' input '" << in << "' words " << words.size()
                                   << " fuel " << fuel << " scoring " << scoring << " " << replacements
                                   << " input " << input << " step " << step;
            ++cases;
          }
  EXPECT_EQ(cases, 17 * 7 * 5 * 6 * 2);
}

}  // namespace
}  // namespace velmor::test
