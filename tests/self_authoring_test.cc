// Self-authoring: generated names, the patterns, responses and fragments
// the brain makes for itself, their scores, and the three task actions.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "brain/auto_name.h"
#include "engine/engine_call.h"
#include "modify/self_authoring.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::MakeResponse;
using test::MakeTask;
using test::Score;
using test::TestBrain;

// The accepted length is the five characters of "Auto-" plus ten letters. The range ends at Y, so
// a name holding a Z, a digit or a lower-case letter fails.
bool IsAutoName(const std::string& name) {
  if (name.size() != 15 || name.rfind("Auto-", 0) != 0) return false;
  for (size_t i = 5; i < name.size(); ++i)
    if (name[i] < 'A' || name[i] > 'Y') return false;
  return true;
}

TEST(AutoName, TenLettersFromAToYAndNotRegistered) {
  TestBrain tb;
  std::set<char> letters;
  for (int i = 0; i < 500; ++i) {
    // 500 names give 5000 letters. The assertion on the next line already bars anything outside A
    // to Y, so 25 distinct letters below mean the whole range was seen.
    const std::string name = AutoName(*tb);
    ASSERT_TRUE(IsAutoName(name)) << name;
    letters.insert(name.begin() + 5, name.end());
  }
  EXPECT_EQ(letters.size(), 25u);  // every letter but Z turns up
  // The count is still one after 500 draws: drawing a name does not reserve it, and whoever uses
  // the name has to register it.
  EXPECT_EQ(tb->NameRegistry.Count(), 1);
}

TEST(AutoName, DrawsAgainWhenTheNameIsRegisteredInAnyCase) {
  TestBrain first, second;
  // Both brains get the same seed, so the second would draw would_be first. Registering that name
  // in lower case beforehand forces another draw, which shows that the lookup ignores case.
  first->Random.Seed(777);
  const std::string would_be = AutoName(*first);
  std::string lower = would_be;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  second->Random.Seed(777);
  second->RegisterName(lower, second->Modes()[0]);
  const std::string drawn = AutoName(*second);
  EXPECT_TRUE(IsAutoName(drawn));
  EXPECT_NE(drawn, would_be);
}

TEST(CreateAutoPattern, BuildsPatternResponseAndOneFragmentPerWord) {
  TestBrain tb;
  // The sample repeats a word with different case and punctuation. Both occurrences become
  // fragments, stored in capitals without the punctuation, and both count in the order bonus.
  CreateAutoPattern(*tb, "Hello, hello!", "5", "Hi ^Fact{name}");
  ASSERT_EQ(tb.FirstMode().Patterns.size(), 1u);
  const PatternClass& p = *tb.FirstMode().Patterns[0];
  EXPECT_TRUE(IsAutoName(p.Name));
  EXPECT_EQ(tb->LastPat, p.Name);
  // Comparing addresses shows that the name leads to this very object, not to a copy or to another
  // one of the same name.
  EXPECT_EQ(tb->FindNamed(p.Name), &p);
  EXPECT_EQ(p.OrderBonus, 6);  // (5 div 3 x 2 + 1) x 2 words
  EXPECT_EQ(p.OrderPenalty, 0);
  ASSERT_EQ(p.Fragments.size(), 2u);
  for (const auto& f : p.Fragments) {
    EXPECT_EQ(f->WordFrag, "HELLO");
    EXPECT_EQ(f->Relation, kFragCustom);
    EXPECT_EQ(f->Bonus, 5);
    EXPECT_EQ(f->Penalty, 0);
    // Fragments made from the sample's words stay unnamed, unlike the one AddFragmentToLastPat
    // makes.
    EXPECT_EQ(f->Name, "");
  }
  ASSERT_EQ(p.Responses.size(), 1u);
  const ResponseClass& r = *p.Responses[0];
  EXPECT_EQ(r.ResponseType, kRespJustText);
  EXPECT_EQ(r.OutText, "Hi ^Fact{name}");  // not expanded
  EXPECT_TRUE(IsAutoName(r.Name));
  EXPECT_NE(r.Name, p.Name);
  EXPECT_EQ(tb->FindNamed(r.Name), &r);
  EXPECT_EQ(tb->LastResp, r.Name);
}

// order_bonus is the total for the pattern, already multiplied by the word count; fragment_bonus
// is what each single fragment carries.
struct BonusCase {
  const char* sample;
  const char* bonus;
  int32_t order_bonus;
  int32_t fragment_bonus;
};

TEST(CreateAutoPattern, BonusTextGivesOrderBonusAndFragmentBonus) {
  // For a positive bonus the order bonus is (bonus div 3 x 2 + 1) x words: "10" gives 3 x 2 + 1 =
  // 7, times 4 words = 28. Zero and negative bonuses earn none, though the formula would give 1
  // per word for zero. A leading space is accepted; a trailing one makes the text count as 0. In
  // the last row 1431655765 x 2 = 2863311530, which wraps by 2^32 to -1431655766.
  const std::vector<BonusCase> cases = {
      {"where is the cat", "10", 28, 10},  // 7 x 4 words
      {"where is the cat", " 10", 28, 10},
      {"one", "1", 1, 1},
      {"one two", "3", 6, 3},
      {"one two", "abc", 0, 0},
      {"one two", "-4", 0, -4},
      {"one two", "7 ", 0, 0},
      {"one two", "", 0, 0},
      {"one two", "2147483647", -1431655766, 2147483647},  // wraps like scores
  };
  for (const auto& c : cases) {
    TestBrain tb;
    CreateAutoPattern(*tb, c.sample, c.bonus, "reply");
    ASSERT_EQ(tb.FirstMode().Patterns.size(), 1u) << c.sample << " / " << c.bonus;
    const PatternClass& p = *tb.FirstMode().Patterns[0];
    EXPECT_EQ(p.OrderBonus, c.order_bonus) << c.sample << " / " << c.bonus;
    for (const auto& f : p.Fragments) EXPECT_EQ(f->Bonus, c.fragment_bonus) << c.sample << " / " << c.bonus;
  }
}

TEST(CreateAutoPattern, WordsInTheSampleOrderEarnTheOrderBonus) {
  TestBrain tb;
  CreateAutoPattern(*tb, "where is the cat", "10", "Meow");
  PatternClass& p = *tb.FirstMode().Patterns[0];
  // All four fragments match at 10 each, and the order bonus comes on top. With the same words
  // shuffled only the 40 remain. Two words that stand in the sample's order still earn just their
  // own 20.
  EXPECT_EQ(Score(p, "Where is the cat?"), 4 * 10 + 28);
  EXPECT_EQ(Score(p, "the cat is where"), 4 * 10);
  EXPECT_EQ(Score(p, "where is my dog"), 2 * 10);
}

TEST(CreateAutoPattern, CreatesNothingWithoutWordsOrWithoutACurrentMode) {
  struct Case {
    const char* name;
    const char* sample;
    int32_t mode;
  };
  for (const Case& c : {Case{"no letters", "42 !", 0}, Case{"empty sample", "", 0}, Case{"no mode", "hello", -1},
                        Case{"mode index out of range", "hello", 3}}) {
    TestBrain tb;
    tb->CurrentMode = c.mode;
    // Taken after the mode is set, so that the test's own change does not show up as a difference.
    const std::string before = test::DumpModel(*tb, true);
    CreateAutoPattern(*tb, c.sample, "5", "reply");
    EXPECT_EQ(test::DumpModel(*tb, true), before) << c.name;
    EXPECT_EQ(tb->LastPat, "") << c.name;
  }
}

TEST(CreateAutoPattern, GoesToTheCurrentMode) {
  TestBrain tb;
  tb->AddMode("Second", std::make_unique<KnowledgeClass>());
  tb->SwitchMode("Second");
  CreateAutoPattern(*tb, "hi", "1", "reply");
  EXPECT_TRUE(tb->Modes()[0]->Patterns.empty());
  EXPECT_EQ(tb->Modes()[1]->Patterns.size(), 1u);
}

TEST(AddToLastPat, ResponseAndFragmentGoToThePatternLastPatNames) {
  TestBrain tb;
  CreateAutoPattern(*tb, "where is the cat", "10", "Meow");
  const PatternClass& p = *tb.FirstMode().Patterns[0];
  AddResponseToLastPat(*tb, "Purr");
  // An empty text adds nothing, so the count below is the original response plus "Purr".
  AddResponseToLastPat(*tb, "");
  ASSERT_EQ(p.Responses.size(), 2u);
  EXPECT_EQ(p.Responses[1]->OutText, "Purr");
  EXPECT_EQ(p.Responses[1]->ResponseType, kRespJustText);
  EXPECT_TRUE(IsAutoName(p.Responses[1]->Name));
  AddFragmentToLastPat(*tb, "big dog", "3 ");
  AddFragmentToLastPat(*tb, "", "3");
  // Four word fragments from the sample plus the phrase; the call with the empty text added none.
  ASSERT_EQ(p.Fragments.size(), 5u);
  const WordFragmentClass& f = *p.Fragments[4];
  EXPECT_EQ(f.WordFrag, "big dog");  // a phrase stays one fragment
  EXPECT_EQ(f.Relation, kFragCustom);
  EXPECT_EQ(f.Bonus, 0);             // "3 " is no plain integer
  EXPECT_TRUE(IsAutoName(f.Name));
  EXPECT_EQ(tb->LastFrag, f.Name);
  EXPECT_EQ(tb->FindNamed(f.Name), &f);
}

TEST(AddToLastPat, NothingWhenLastPatNamesNoPattern) {
  TestBrain tb;
  CreateAutoPattern(*tb, "hello", "1", "reply");
  const std::string response_name = tb.FirstMode().Patterns[0]->Responses[0]->Name;
  // The last of these is a registered name, but of a response: finding an object is not enough, it
  // must be a pattern.
  for (const std::string& last : {std::string(), std::string("Nobody"), response_name}) {
    tb->LastPat = last;
    const std::string before = test::DumpModel(*tb, true);
    AddResponseToLastPat(*tb, "more");
    AddFragmentToLastPat(*tb, "word", "1");
    EXPECT_EQ(test::DumpModel(*tb, true), before) << '"' << last << '"';
  }
}

TEST(AddToLastPat, NothingAfterThePatternWasDeleted) {
  TestBrain tb;
  CreateAutoPattern(*tb, "hello", "1", "reply");
  const std::string name = tb->LastPat;
  // The pattern is taken out of its slot before the list is cleared, so that clearing does not
  // destroy it and it can be handed to Detach.
  std::unique_ptr<PatternClass> gone = tb.FirstMode().Patterns[0].TakeOwned();
  tb.FirstMode().Patterns.clear();
  PatternClass* raw = gone.get();
  {
    // The move gives the pattern away, and nothing in this test keeps it alive afterwards.
    // Therefore raw is read only inside this block, while the engine call is open.
    EngineCall call(*tb);
    tb->Detach(std::move(gone));
    AddResponseToLastPat(*tb, "more");
    AddFragmentToLastPat(*tb, "word", "1");
    EXPECT_EQ(raw->Responses.size(), 1u);
    EXPECT_EQ(raw->Fragments.size(), 1u);
  }
  // Detaching leaves LastPat as it was, so it can name a pattern that is gone, and code using it
  // must cope with that.
  EXPECT_EQ(tb->LastPat, name);
}

TEST(SelfAuthoringTasks, TaskListTeachesAPatternThatAnswersLater) {
  TestBrain tb;
  auto teach = std::make_unique<PatternClass>();
  // The raw pointer is taken before the move, since the unique_ptr is null afterwards.
  PatternClass* t = teach.get();
  tb.FirstMode().AddPattern(std::move(teach));
  t->AddFragment(test::MakeFragment(kFragAnd, "teach"));
  auto list = MakeResponse(kRespTaskList, "");
  ResponseClass* r = list.get();
  t->AddResponse(std::move(list));
  // The order of the tasks matters: this one sets LastPat, and the two after it extend the pattern
  // named there.
  r->AddTask(MakeTask(kTaskCreateAutoPattern, "where is the cat", "10", "Meow"));
  r->AddTask(MakeTask(kTaskAddResponse, "Purr"));
  r->AddTask(MakeTask(kTaskAddFragment, "kitty", "2"));
  tb.Ask("teach me");
  ASSERT_EQ(tb.FirstMode().Patterns.size(), 2u);
  const PatternClass& learned = *tb.FirstMode().Patterns[1];
  EXPECT_EQ(learned.Responses.size(), 2u);
  EXPECT_EQ(learned.Fragments.size(), 5u);
  // Still 7 x 4 words: the fifth fragment, added later, does not change the order bonus.
  EXPECT_EQ(learned.OrderBonus, 28);
  // The teaching pattern is unnamed: once it has fired, LastPat is empty
  // and a later "Add Response" has nothing to extend.
  EXPECT_EQ(tb->LastPat, "");
  const std::string reply = tb.Ask("where is the cat");
  EXPECT_TRUE(reply == "Meow" || reply == "Purr") << reply;
  EXPECT_EQ(tb->LastPat, learned.Name);
}

TEST(SelfAuthoringTasks, AddResponseInALaterTurnAfterAnUnnamedPatternDoesNothing) {
  TestBrain tb;
  auto later = std::make_unique<PatternClass>();
  PatternClass* l = later.get();
  tb.FirstMode().AddPattern(std::move(later));
  l->AddFragment(test::MakeFragment(kFragAnd, "more"));
  auto list = MakeResponse(kRespTaskList, "");
  ResponseClass* r = list.get();
  l->AddResponse(std::move(list));
  r->AddTask(MakeTask(kTaskAddResponse, "Late"));
  // Created after the "more" pattern, so it sits at index 1, and LastPat holds its name when the
  // first question is asked.
  CreateAutoPattern(*tb, "zebra", "1", "stripes");  // the last pattern added
  tb.Ask("more");  // LastPat still names the zebra pattern while this runs
  const PatternClass& zebra = *tb.FirstMode().Patterns[1];
  // "stripes" plus "Late": the task ran before the firing of the unnamed pattern emptied LastPat.
  EXPECT_EQ(zebra.Responses.size(), 2u);
  tb.Ask("more");  // now LastPat is empty: the unnamed pattern fired
  EXPECT_EQ(zebra.Responses.size(), 2u);
}

}  // namespace
}  // namespace velmor
