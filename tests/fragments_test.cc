// Fragments: every type's score both ways, External calls into a test
// library, and the EXTRACT templates.
#include <gtest/gtest.h>

#include <cstdint>

#include "test_support.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

using test::MakeFragment;
using test::Evaluate;
using test::TestBrain;

// The same string serves as the library path of the External fragments and as the cache key that
// ExternalCallsALibraryFunction expects, so both must be built from this one constant.
const std::string kPlugin = std::string(VELMOR_TEST_LIB_DIR) + "/libvelmortestplugin.so";

// A brain with one empty pattern in its first mode, to own fragments.
struct FragmentFixture : ::testing::Test {
  TestBrain b;
  // Does not own the pattern. The first mode of b owns it after SetUp, so the pointer holds only
  // while that mode keeps the pattern.
  PatternClass* pattern = nullptr;
  void SetUp() override {
    auto p = std::make_unique<PatternClass>();
    // Taken before the move below, which leaves p empty.
    pattern = p.get();
    b.FirstMode().AddPattern(std::move(p));
  }
  // Hands the fragment to the shared pattern and returns a plain pointer to it. The caller must
  // not delete it; it stays usable while the pattern holds the fragment.
  WordFragmentClass* Add(std::unique_ptr<WordFragmentClass> f) {
    WordFragmentClass* raw = f.get();
    pattern->AddFragment(std::move(f));
    return raw;
  }
  // For tests that look at the score alone. Evaluate takes the position by reference and may
  // change it, so a local variable starting at 1 takes the change and is dropped.
  int32_t Eval(WordFragmentClass* f, const std::string& input) {
    int pos = 1;
    return Evaluate(*f, input, pos);
  }
};

// "Othello" and "shell" are the near misses: the first holds "hello" only inside a longer word, so
// the whole-word types treat it as absent while CustomSub accepts it. AND, OR and NOT give fixed
// scores with bonus and penalty at 0; the custom types give the bonus, or the penalty negated.
TEST_F(FragmentFixture, WordTestsScoreBothWays) {
  struct Row {
    uint8_t type;
    // The penalty is written as a positive number and comes back negated: 10 gives -10. Negating
    // INT32_MIN does not fit in 32 bits, hence the last row expects INT32_MIN itself.
    int32_t bonus, penalty;
    const char* input;
    int32_t want;
  } rows[] = {
      {kFragAnd, 0, 0, "Hello there", 100},     {kFragAnd, 0, 0, "Othello", -100},
      {kFragOr, 0, 0, "Hello there", 50},       {kFragOr, 0, 0, "Othello", 0},
      {kFragNot, 0, 0, "Hello there", -100},    {kFragNot, 0, 0, "Othello", 100},
      {kFragCustom, 30, 10, "say hello", 30},   {kFragCustom, 30, 10, "shell", -10},
      {kFragCustomSub, 30, 10, "Othello", 30},  {kFragCustomSub, 30, 10, "help", -10},
      // The most negative penalty wraps, as 32-bit scores do.
      {kFragCustom, 0, INT32_MIN, "shell", INT32_MIN},
  };
  for (const auto& r : rows) {
    WordFragmentClass* f = Add(MakeFragment(r.type, "hello", r.bonus, r.penalty));
    EXPECT_EQ(r.want, Eval(f, r.input)) << FragmentTypeName(r.type) << " on '" << r.input << "'";
  }
}

TEST_F(FragmentFixture, CustomSubFindsSubstringsWhereCustomFails) {
  WordFragmentClass* sub = Add(MakeFragment(kFragCustomSub, "cat", 7, 3));
  WordFragmentClass* word = Add(MakeFragment(kFragCustom, "cat", 7, 3));
  EXPECT_EQ(Eval(sub, "concatenate"), 7);
  EXPECT_EQ(Eval(word, "concatenate"), -3);
}

TEST_F(FragmentFixture, WordTestsReportPositions) {
  WordFragmentClass* f = Add(MakeFragment(kFragAnd, "cat"));
  int pos = 1;
  // "Cats" is rejected as a longer word. The real match starts at position 12 of the input; with
  // the three letters of the rejected "Cat" gone it is reported as 12 - 3 = 9.
  Evaluate(*f, "Cats and a cat", pos);
  EXPECT_EQ(pos, 9);  // a position in the text shortened by the rejected occurrence
  Evaluate(*f, "dog", pos);
  EXPECT_EQ(pos, 0);
  WordFragmentClass* data = Add(MakeFragment(kFragDataMatch, "", 5, 5, "x", "y"));
  // An arbitrary value that no match in this input could produce, so an unwanted write would show.
  pos = 33;
  Evaluate(*data, "cat", pos);
  EXPECT_EQ(pos, 33);  // other types leave it alone
}

// Neither the case of the fact's name nor that of its value matters: "mood" and "Happy" in the
// fragment match the fact MOOD with the value "happy".
TEST_F(FragmentFixture, DataMatchComparesUpperCasedFact) {
  WordFragmentClass* f = Add(MakeFragment(kFragDataMatch, "", 20, 5, "mood", "Happy"));
  EXPECT_EQ(Eval(f, "x"), -5);
  b->AddFact("MOOD", "happy");
  EXPECT_EQ(Eval(f, "x"), 20);
  // A fact that was never set reads as "#", so comparing with "#" tests for absence and earns the
  // bonus.
  WordFragmentClass* missing = Add(MakeFragment(kFragDataMatch, "", 9, 1, "never", "#"));
  EXPECT_EQ(Eval(missing, "x"), 9);
}

// A new brain already is in the state "normal", so the first check needs no setup.
TEST_F(FragmentFixture, StateMatchComparesTheCurrentState) {
  WordFragmentClass* f = Add(MakeFragment(kFragStateMatch, "", 11, 4, "normal"));
  EXPECT_EQ(Eval(f, "x"), 11);
  b->SwitchState("Angry");
  EXPECT_EQ(Eval(f, "x"), -4);
  // With the state cleared, an empty state name in the fragment counts as a match.
  b->ClearState();
  WordFragmentClass* none = Add(MakeFragment(kFragStateMatch, "", 3, 2, ""));
  EXPECT_EQ(Eval(none, "x"), 3);
}

TEST_F(FragmentFixture, OutMatchTestsTheLastOutput) {
  WordFragmentClass* f = Add(MakeFragment(kFragOutMatch, "name", 15, 6));
  // The input holds the word, yet the penalty applies: nothing has been output so far, and this
  // type ignores the input.
  EXPECT_EQ(Eval(f, "name"), -6);
  b->Output("What is your name?");
  int pos = 1;
  EXPECT_EQ(Evaluate(*f, "x", pos), 15);
  // Position 14 is where "name" starts in "What is your name?", so the position refers to the
  // output and not to the input "x".
  EXPECT_EQ(pos, 14);
}

TEST_F(FragmentFixture, CollectionTestsWholeWordsOrSubstrings) {
  b->AddMember("pets", "cat");
  b->AddMember("pets", "guinea pig");
  WordFragmentClass* word = Add(MakeFragment(kFragInCollection, "", 12, 4, "PETS"));
  WordFragmentClass* sub = Add(MakeFragment(kFragInCollectionSub, "", 12, 4, "pets"));
  // A collection that does not exist behaves like one without a match: it costs the penalty.
  WordFragmentClass* missing = Add(MakeFragment(kFragInCollection, "", 12, 4, "nothing"));
  EXPECT_EQ(Eval(word, "my Guinea Pig"), 12);
  EXPECT_EQ(Eval(word, "concatenate"), -4);
  EXPECT_EQ(Eval(sub, "concatenate"), 12);
  EXPECT_EQ(Eval(sub, "dog"), -4);
  EXPECT_EQ(Eval(missing, "cat"), -4);
}

TEST_F(FragmentFixture, MarkingTypesScoreZero) {
  for (uint8_t t : {kFragNone, kFragVolition, kFragInitialize, kFragFinalize, kFragDoBefore, kFragDoAfter}) {
    // Bonus and penalty are both nonzero, so a score of 0 proves that neither is applied, whether
    // or not the word occurs.
    WordFragmentClass* f = Add(MakeFragment(t, "hello", 50, 50));
    EXPECT_EQ(Eval(f, "hello"), 0) << FragmentTypeName(t);
    EXPECT_EQ(Eval(f, "bye"), 0) << FragmentTypeName(t);
  }
}

TEST_F(FragmentFixture, EvaluationSetsLastFrag) {
  auto named = MakeFragment(kFragAnd, "x");
  named->Name = "F1";
  WordFragmentClass* f = Add(std::move(named));
  WordFragmentClass* unnamed = Add(MakeFragment(kFragOr, "y"));
  Eval(f, "x");
  EXPECT_EQ(b->LastFrag, "F1");
  // Evaluating a fragment without a name overwrites LastFrag with an empty string, so the name of
  // an earlier fragment does not linger.
  Eval(unnamed, "x");
  EXPECT_EQ(b->LastFrag, "");
}

TEST_F(FragmentFixture, ExternalCallsALibraryFunction) {
  // Bonus and penalty are 0, so the 40 can only come from the called function.
  WordFragmentClass* f = Add(MakeFragment(kFragExternal, kPlugin, 0, 0, "ScoreLength", "abcd"));
  EXPECT_EQ(Eval(f, "x"), 40);
  // The cache key is the name exactly as the loader got it.
  ASSERT_EQ(b->Libraries.Count(), 1);
  EXPECT_EQ(b->Libraries.NameAt(0), kPlugin);
  WordFragmentClass* yes = Add(MakeFragment(kFragExternal, kPlugin, 0, 0, "ScoreYes", "yes"));
  EXPECT_EQ(Eval(yes, "x"), 500);  // the argument is upper-cased
  // Still one entry: the second function came from the library that the first call had cached.
  EXPECT_EQ(b->Libraries.Count(), 1);
}

TEST_F(FragmentFixture, ExternalFailuresScoreZeroAndCacheNothing) {
  WordFragmentClass* missing_lib = Add(MakeFragment(kFragExternal, "/no/such/library.so", 0, 0, "F", ""));
  EXPECT_EQ(Eval(missing_lib, "x"), 0);
  // Checked before the next fragment is evaluated, because that one names a library that does
  // load.
  EXPECT_EQ(b->Libraries.Count(), 0);
  WordFragmentClass* missing_fn = Add(MakeFragment(kFragExternal, kPlugin, 0, 0, "NoSuchFunction", ""));
  EXPECT_EQ(Eval(missing_fn, "x"), 0);
  WordFragmentClass* throws = Add(MakeFragment(kFragExternal, kPlugin, 0, 0, "ScoreThrows", ""));
  EXPECT_EQ(Eval(throws, "x"), 0);
}

// ---- EXTRACT ------------------------------------------------------------------

struct ExtractRow {
  const char* name;
  const char* templ;
  const char* text;
  bool want;
  // The complete set of facts expected afterwards. The test compares the count too, so an empty
  // list means that a failed match must set nothing.
  std::vector<std::pair<std::string, std::string>> facts;
};

TEST(ExtractFacts, Templates) {
  const ExtractRow rows[] = {
      {"placeholder last", "MY NAME IS ^Extr{NAME}", "well, my name is Bob", true, {{"NAME", "Bob"}}},
      {"placeholder first", "^Extr{NAME} IS MY NAME", "Bob is my name", true, {{"NAME", "Bob"}}},
      {"between literals", "I AM ^Extr{AGE} YEARS OLD", "I am 42 years old today", true, {{"AGE", "42"}}},
      {"two placeholders", "FROM ^Extr{A} TO ^Extr{B}", "from Paris to Rome", true, {{"A", "Paris"}, {"B", "Rome"}}},
      {"keeps input case", "CALL ME ^Extr{nick}", "Call me McFly", true, {{"NICK", "McFly"}}},
      {"lower-case marker", "name is ^extr{n}", "Name is Zoe", true, {{"N", "Zoe"}}},
      {"no literal", "^Extr{NAME}", "anything", false, {}},
      {"only blanks between", "^Extr{A}   ^Extr{B}", "x y", false, {}},
      {"literal missing", "MY NAME IS ^Extr{NAME}", "I am Bob", false, {}},
      {"no closing brace", "MY NAME IS ^Extr{NAME", "my name is Bob", false, {}},
      {"empty name", "MY NAME IS ^Extr{}", "my name is Bob", false, {}},
      {"no placeholder", "MY NAME IS", "my name is Bob", false, {}},
      {"empty text", "MY NAME IS ^Extr{NAME}", "   ", false, {}},
  };
  for (const auto& r : rows) {
    // A new brain for each row, since facts left by an earlier row would spoil the count.
    test::TestBrain b;
    // Only the template is upper-cased, which is why "^extr{n}" works and sets N. The text is
    // passed as it is, so "McFly" keeps its case.
    EXPECT_EQ(r.want, ExtractFacts(*b, AsciiUpper(r.templ), r.text)) << r.name;
    EXPECT_EQ(static_cast<int>(r.facts.size()), b->Facts.Count()) << r.name;
    for (const auto& [fact, value] : r.facts) EXPECT_EQ(value, b->GetFact(fact)) << r.name << " " << fact;
  }
}

TEST(ExtractFacts, PlaceholderAfterTheTextRanOutSetsNothing) {
  test::TestBrain b;
  // The text ends with the literal B, leaving nothing for Y. The call still succeeds and X is
  // kept.
  EXPECT_TRUE(ExtractFacts(*b, "A ^EXTR{X} B ^EXTR{Y}", "a 1 b"));
  EXPECT_EQ(b->GetFact("X"), "1");
  EXPECT_EQ(b->GetFact("Y"), "#");
}

TEST(ExtractFacts, FailureKeepsFactsOfEarlierEvaluations) {
  test::TestBrain b;
  b->AddFact("NAME", "Ann");
  EXPECT_FALSE(ExtractFacts(*b, "MY NAME IS ^EXTR{NAME}", "nothing here"));
  EXPECT_EQ(b->GetFact("NAME"), "Ann");
}

TEST(ExtractFacts, AnyNumberOfSegments) {
  // More than 50 segments: the template is held in a growing list.
  test::TestBrain b;
  std::string templ, text;
  // Builds "W0 ^EXTR{F0} W1 ^EXTR{F1} ..." against "w0 v0 w1 v1 ...": 60 literals and 60
  // placeholders, 120 segments in all. Checking the first and last fact shows that the whole
  // template was worked through.
  for (int i = 0; i < 60; ++i) {
    templ += "W" + std::to_string(i) + " ^EXTR{F" + std::to_string(i) + "} ";
    text += "w" + std::to_string(i) + " v" + std::to_string(i) + " ";
  }
  EXPECT_TRUE(ExtractFacts(*b, templ, text));
  EXPECT_EQ(b->GetFact("F0"), "v0");
  EXPECT_EQ(b->GetFact("F59"), "v59");
}

TEST_F(FragmentFixture, ExtractFragmentScoresAndSetsFacts) {
  // Unlike the direct calls above, this template is passed in mixed case and must still match. A
  // match scores the bonus, a failure the negated penalty.
  WordFragmentClass* f = Add(MakeFragment(kFragExtract, "my name is ^Extr{NAME}", 40, 8));
  EXPECT_EQ(Eval(f, "hello"), -8);
  EXPECT_EQ(Eval(f, "Hi, my name is Ann"), 40);
  EXPECT_EQ(b->GetFact("name"), "Ann");
}

}  // namespace
}  // namespace velmor
