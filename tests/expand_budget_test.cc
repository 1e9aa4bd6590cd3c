// The expansion budget of one engine call: all the expansions of a call
// replace at most kMaxCallExpandReplacements tokens together, then texts
// are used as they stand until the call returns.
#include <gtest/gtest.h>

#include "engine/engine_call.h"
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

}  // namespace
}  // namespace velmor::test
