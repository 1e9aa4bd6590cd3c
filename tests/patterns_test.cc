// Patterns and modes: scores with the order bonus, the best-pattern choice,
// firing with thresholds and state responses, hit counts through clauses,
// marking effects and the remaining text.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <tuple>

#include "match/pattern_index.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::AddSimplePattern;
using test::MakeFragment;
using test::MakeResponse;
using test::RemainingText;
using test::Score;
using test::TestBrain;

// Exercises pattern scoring, the choice of the best pattern and what firing it changes. Each test
// builds a fresh TestBrain, hands patterns to its modes and then either takes one pattern's score
// or sends an input through the brain and compares the reply. Hit counts, the current state and
// names such as LastPat live in the brain and carry over from one input to the next, so the order
// of the calls within a test matters. This helper moves the pattern into the mode and returns a
// plain pointer, which is usable for as long as the mode keeps the pattern.
PatternClass* NewPattern(KnowledgeClass& mode, int32_t bonus = 0, int32_t penalty = 0) {
  auto p = std::make_unique<PatternClass>();
  p->OrderBonus = bonus;
  p->OrderPenalty = penalty;
  PatternClass* raw = p.get();
  mode.AddPattern(std::move(p));
  return raw;
}

TEST(PatternScore, OrderBonusAndPenalty) {
  TestBrain b;
  PatternClass* p = NewPattern(b.FirstMode(), 10, 5);
  p->AddFragment(MakeFragment(kFragAnd, "hello"));
  p->AddFragment(MakeFragment(kFragAnd, "world"));
  // Both words are found, in the order of their fragments: 100 + 100 + 10.
  EXPECT_EQ(Score(*p, "hello world"), 210);
  // Both words still count, but their positions run backwards, so the penalty replaces the bonus:
  // 200 - 5.
  EXPECT_EQ(Score(*p, "world hello"), 195);
  // A missing AND word costs 100 and also breaks the order: 100 - 100 - 5.
  EXPECT_EQ(Score(*p, "hello there"), -5);
  PatternClass* empty = NewPattern(b.FirstMode(), 7, 3);
  // With no fragments nothing can be out of order, so the bonus is the whole score.
  EXPECT_EQ(Score(*empty, "anything"), 7);
  // The most negative penalty wraps, as 32-bit scores do.
  PatternClass* extreme = NewPattern(b.FirstMode(), 0, INT32_MIN);
  // A failed OR adds 0, which leaves the negated penalty as the whole score; negating INT32_MIN in
  // 32 bits gives INT32_MIN again.
  extreme->AddFragment(MakeFragment(kFragOr, "absent"));
  EXPECT_EQ(Score(*extreme, "anything"), INT32_MIN);
}

TEST(PatternScore, PositionRules) {
  TestBrain b;
  struct Row {
    const char* name;
    std::vector<std::pair<uint8_t, std::string>> fragments;
    std::string input;
    // Written in the rows as the fragments' sum followed by the order term, +10 or -1.
    int32_t want;
  } rows[] = {
      // A NOT fragment whose word is absent reports position 0 and forfeits the bonus.
      {"absent NOT word", {{kFragAnd, "cat"}, {kFragNot, "dog"}}, "a cat", 100 + 100 - 1},
      // An OR that fails forfeits it too.
      {"failed OR", {{kFragOr, "dog"}}, "a cat", 0 - 1},
      // Equal positions keep the order.
      {"same word twice", {{kFragAnd, "cat"}, {kFragAnd, "cat"}}, "cat", 200 + 10},
      // A first fragment that is no word test keeps the pattern in order.
      {"leading non-word test", {{kFragDataMatch, ""}, {kFragAnd, "cat"}}, "cat", 0 + 100 + 10},
      // The rejected occurrence shifts the reported position: 'dog' is found
      // at 1 in the original text, 'cat' at 9 in the shortened one.
      {"shortened positions", {{kFragAnd, "dog"}, {kFragAnd, "cat"}}, "dog Cats and a cat", 210},
      {"out of order after rejection", {{kFragAnd, "cat"}, {kFragAnd, "and"}}, "Cats and a cat", 200 - 1},
      // Long inputs: a word found far out does not win back an order that an
      // absent word lost, and an in-order word at position 9999 keeps it.
      {"absent then far", {{kFragAnd, "alpha"}, {kFragAnd, "omega"}}, std::string(10000, 'x') + " omega",
       -100 + 100 - 1},
      {"in order up to 9999", {{kFragAnd, "alpha"}, {kFragAnd, "omega"}},
       "alpha" + std::string(9993, ' ') + "omega", 200 + 10},
  };
  for (const auto& r : rows) {
    // Bonus and penalty differ in size, so a wrong order decision shows in the total: two found
    // words give 210 in order and 199 out of order.
    PatternClass* p = NewPattern(b.FirstMode(), 10, 1);
    for (const auto& [type, word] : r.fragments) p->AddFragment(MakeFragment(type, word));
    EXPECT_EQ(r.want, Score(*p, r.input)) << r.name;
  }
}

TEST(PatternScore, InputTokensAreExpandedBeforeTheFragmentsTestIt) {
  TestBrain b;
  PatternClass* p = NewPattern(b.FirstMode());
  p->AddFragment(MakeFragment(kFragAnd, "bob"));
  b->AddFact("NAME", "Bob");
  // The token becomes "Bob" before the fragment looks at the input, and the word test ignores
  // letter case, so "bob" is found.
  EXPECT_EQ(Score(*p, "^Fact{NAME}"), 100);
  // An unknown fact brings no "bob" into the text, so the AND word counts as missing; the 0 is the
  // default penalty.
  EXPECT_EQ(Score(*p, "^Fact{OTHER}"), -100 - 0);
}

TEST(ModeRespond, StrictlyBestWinsTiesGoFirstNegativeScoresFire) {
  TestBrain b;
  PatternClass* first = AddSimplePattern(b.FirstMode(), {"hello"}, "first");
  AddSimplePattern(b.FirstMode(), {"hello"}, "second");
  // Both patterns score the same, and a later one must be strictly better to displace the earlier
  // one.
  EXPECT_EQ(b.Ask("hello"), "first");
  EXPECT_EQ(b->HitCount(*first), 1);

  // A second brain keeps the two "hello" patterns out of this contest.
  TestBrain n;
  PatternClass* a = NewPattern(n.FirstMode(), 0, 300);
  a->AddFragment(MakeFragment(kFragOr, "zzz"));
  a->AddResponse(MakeResponse(kRespJustText, "minus 300"));
  PatternClass* c = NewPattern(n.FirstMode(), 0, 250);
  c->AddFragment(MakeFragment(kFragOr, "zzz"));
  c->AddResponse(MakeResponse(kRespJustText, "minus 250"));
  EXPECT_EQ(Score(*a, "x"), -300);
  // The later pattern wins here because -250 is greater than -300; a score below zero does not
  // stop it from firing.
  EXPECT_EQ(n.Ask("x"), "minus 250");
}

TEST(ModeRespond, MinusThirtyThousandCanNeverBeChosen) {
  TestBrain b;
  // The failed OR adds 0, so the score is exactly -30000. A pattern has to score above that to be
  // chosen, and the brain falls back to its fixed reply.
  PatternClass* p = NewPattern(b.FirstMode(), 0, 30000);
  p->AddFragment(MakeFragment(kFragOr, "zzz"));
  p->AddResponse(MakeResponse(kRespJustText, "chosen"));
  EXPECT_EQ(b.Ask("x"), "Sorry, I can't answer you because I don't know anything at all yet...");
  // One point less gives -29999, just above the limit.
  p->OrderPenalty = 29999;
  NotePatternsChanged(&b.FirstMode());  // a field set directly: the pattern index must hear of it
  EXPECT_EQ(b.Ask("x"), "chosen");
}

TEST(ModeRespond, SetsLastKnowAndResetsVolitionClocks) {
  TestBrain b;
  b.FirstMode().Name = "Main";
  PatternClass* p = AddSimplePattern(b.FirstMode(), {}, "hi");
  // Starts from a value other than 0, so that the reset by the next input can be seen.
  b->SetLastVolition(*p, 123);
  b.Ask("x");
  EXPECT_EQ(b->LastKnow, "Main");
  EXPECT_EQ(b->LastVolition(*p), 0);
}

TEST(ModeRespond, SilentBestPatternCountsAHit) {
  TestBrain b;
  PatternClass* p = NewPattern(b.FirstMode());
  // A pattern without fragments scores 0 here and is chosen; having no responses, it yields an
  // empty reply instead of the fixed sentence for an empty brain.
  EXPECT_EQ(b.Ask("x"), "");
  EXPECT_EQ(b->HitCount(*p), 1);
}

// A pattern with its own response and thresholds [1,1] and [3,5].
TEST(PatternFire, ThresholdsReplaceResponsesByHitCount) {
  TestBrain b;
  PatternClass* p = AddSimplePattern(b.FirstMode(), {}, "own");
  for (auto [from, to, text] : {std::tuple{1, 1, "first"}, std::tuple{3, 5, "third"}}) {
    auto t = std::make_unique<ThresholdClass>();
    t->HitFrom = from;
    t->HitTo = to;
    // The plain pointer is taken before the move, because the response is added once the pattern
    // owns the threshold.
    ThresholdClass* raw = t.get();
    p->AddThreshold(std::move(t));
    raw->AddResponse(MakeResponse(kRespJustText, text));
  }
  std::vector<std::string> got;
  for (int i = 0; i < 7; ++i) got.push_back(b.Ask("x"));
  // The hit is counted before the thresholds are compared, so the first input already sees count
  // 1. Count 2 lies in neither range, 3 to 5 lie in the second, and 6 and 7 are past both, where
  // the pattern's own response returns.
  EXPECT_EQ(got, (std::vector<std::string>{"first", "own", "third", "third", "third", "own", "own"}));
  b->ResetAllHits();
  // After the reset the next hit is number 1 again and falls into [1,1].
  EXPECT_EQ(b.Ask("x"), "first");
}

TEST(PatternFire, LaterOverlappingThresholdWins) {
  TestBrain b;
  PatternClass* p = AddSimplePattern(b.FirstMode(), {}, "own");
  // The range from 9 to 2 holds no count at all, so its response must not appear even though it
  // was added last.
  for (auto [from, to, text] : {std::tuple{1, 3, "A"}, std::tuple{2, 5, "B"}, std::tuple{9, 2, "never"}}) {
    auto t = std::make_unique<ThresholdClass>();
    t->HitFrom = from;
    t->HitTo = to;
    ThresholdClass* raw = t.get();
    p->AddThreshold(std::move(t));
    raw->AddResponse(MakeResponse(kRespJustText, text));
  }
  std::vector<std::string> got;
  for (int i = 0; i < 6; ++i) got.push_back(b.Ask("x"));
  // Count 1 is in A alone. Counts 2 and 3 are in both ranges and go to B, which was added later; 4
  // and 5 are in B alone, and 6 is in neither.
  EXPECT_EQ(got, (std::vector<std::string>{"A", "B", "B", "B", "B", "own"}));
}

TEST(PatternFire, StateResponsesWinAndCompareLetterCase) {
  TestBrain b;
  PatternClass* p = AddSimplePattern(b.FirstMode(), {}, "own");
  auto t = std::make_unique<ThresholdClass>();
  t->HitFrom = 1;
  // Wide enough to cover every input of this test, so the threshold is the fallback whenever no
  // state response matches.
  t->HitTo = 100;
  ThresholdClass* traw = t.get();
  p->AddThreshold(std::move(t));
  traw->AddResponse(MakeResponse(kRespJustText, "threshold"));
  for (auto [state, text] : {std::pair{"Happy", "happy response"}, std::pair{"", "no state"}}) {
    auto s = std::make_unique<StateClass>();
    s->StateName = state;
    StateClass* raw = s.get();
    p->AddStateResponse(std::move(s));
    raw->AddResponse(MakeResponse(kRespJustText, text));
  }
  // The brain starts in a state that is neither "Happy" nor empty, so no state response applies
  // and the threshold beats the pattern's own response.
  EXPECT_EQ(b.Ask("x"), "threshold");
  b->SwitchState("Happy");
  EXPECT_EQ(b.Ask("x"), "happy response");
  b->SwitchState("happy");  // the same state: it keeps its first letter case
  EXPECT_EQ(b->GetCurrentState(), "Happy");
  EXPECT_EQ(b.Ask("x"), "happy response");
  b->ClearState();
  // With no current state the state's name reads as empty, which equals the StateName of the
  // second state response.
  EXPECT_EQ(b.Ask("x"), "no state");

  // A state first registered as "Sad" never matches a state response "sad".
  auto s = std::make_unique<StateClass>();
  s->StateName = "sad";
  StateClass* raw = s.get();
  p->AddStateResponse(std::move(s));
  raw->AddResponse(MakeResponse(kRespJustText, "sad response"));
  b->SwitchState("Sad");
  b->SwitchState("sad");
  // The second switch finds the registered "Sad" and keeps that spelling. The comparison with
  // "sad" is exact, so it fails and the threshold answers.
  EXPECT_EQ(b.Ask("x"), "threshold");
}

TEST(PatternFire, PicksResponsesUniformly) {
  TestBrain b;
  PatternClass* p = AddSimplePattern(b.FirstMode(), {}, "a");
  p->AddResponse(MakeResponse(kRespJustText, "b"));
  p->AddResponse(MakeResponse(kRespJustText, "c"));
  std::map<std::string, int> counts;
  for (int i = 0; i < 3000; ++i) counts[b.Ask("x")]++;
  // A reply that never came up would have no entry in the map, and the loop below would pass over
  // it unnoticed.
  ASSERT_EQ(counts.size(), 3u);
  // An even choice gives about 1000 of each, with a standard deviation near 26. The bound of 850
  // lies almost six deviations lower, so chance alone hardly ever fails the test.
  for (const auto& [text, n] : counts) EXPECT_GT(n, 850) << text;
}

TEST(PatternFire, SetsLastPatAfterTheResponseRuns) {
  TestBrain b;
  PatternClass* p = AddSimplePattern(b.FirstMode(), {}, "^LastPat{}", "P1");
  EXPECT_EQ(b->LastPat, "P1");  // adding it set LastPat too
  // Overwritten because adding the pattern already left "P1" here; otherwise the check after the
  // input would prove nothing.
  b->LastPat = "other";
  b.Ask("x");
  EXPECT_EQ(b->LastPat, "P1");
  // The pattern can still be chosen without responses, but LastPat is left alone when there is
  // none to run.
  p->Responses.clear();
  b->LastPat = "unchanged";
  b.Ask("x");
  EXPECT_EQ(b->LastPat, "unchanged");
}

TEST(PatternMarks, FragmentsMarkTheirPattern) {
  TestBrain b;
  PatternClass* p = NewPattern(b.FirstMode());
  EXPECT_FALSE(b->HasVolition);
  // The pattern already belongs to a mode of the brain, so the mark travels up through both. The
  // blanks around the number do not disturb its reading.
  p->AddFragment(MakeFragment(kFragVolition, " 0.5 "));
  EXPECT_TRUE(p->HasVolition);
  EXPECT_TRUE(b.FirstMode().HasVolition);
  EXPECT_TRUE(b->HasVolition);
  EXPECT_DOUBLE_EQ(p->VolitionWhen(), 0.5);
  p->AddFragment(MakeFragment(kFragVolition, "soon"));
  // Text that is no number gives the no-delay constant, and the fragment added last decides,
  // replacing the 0.5.
  EXPECT_DOUBLE_EQ(p->VolitionWhen(), kNoVolitionDelay);
  p->AddFragment(MakeFragment(kFragInitialize, ""));
  p->AddFragment(MakeFragment(kFragFinalize, ""));
  EXPECT_TRUE(p->HasInitialize);
  EXPECT_TRUE(p->HasFinalize);
  p->AddFragment(MakeFragment(kFragDoBefore, ""));
  p->AddFragment(MakeFragment(kFragDoBefore, ""));
  p->AddFragment(MakeFragment(kFragDoAfter, ""));
  // Both entries come from the same pattern: each DoBefore fragment adds one, and duplicates are
  // kept.
  EXPECT_EQ(b->DoBeforePatterns.size(), 2u);
  EXPECT_EQ(b->DoAfterPatterns.size(), 1u);
}

TEST(PatternMarks, VolitionPatternAddedToAModeLaterMarksTheBrain) {
  TestBrain b;
  auto mode = std::make_unique<KnowledgeClass>();
  auto p = std::make_unique<PatternClass>();
  p->AddFragment(MakeFragment(kFragVolition, "1"));
  EXPECT_TRUE(p->HasVolition);
  mode->AddPattern(std::move(p));
  EXPECT_TRUE(mode->HasVolition);
  // The mode is not yet part of the brain, so the mark has climbed from pattern to mode and stops
  // there until AddMode carries it on.
  EXPECT_FALSE(b->HasVolition);
  b->AddMode("Later", std::move(mode));
  EXPECT_TRUE(b->HasVolition);
}

TEST(Clauses, InitializeAndFinalizeRunOnlyInTheFirstMode) {
  TestBrain b;
  PatternClass* init = AddSimplePattern(b.FirstMode(), {}, "starting");
  init->AddFragment(MakeFragment(kFragInitialize, ""));
  PatternClass* fin = AddSimplePattern(b.FirstMode(), {}, "stopping");
  fin->AddFragment(MakeFragment(kFragFinalize, ""));
  b->AddMode("Second", std::make_unique<KnowledgeClass>());
  PatternClass* other = AddSimplePattern(*b->Modes()[1], {}, "never");
  other->AddFragment(MakeFragment(kFragInitialize, ""));
  // Fires the marked pattern of the first mode and counts its hit. The one in "Second" carries the
  // same mark but stays at 0 hits.
  b->RunInitializeClauses();
  EXPECT_EQ(b.Drain(), "starting");
  EXPECT_EQ(b->HitCount(*init), 1);
  EXPECT_EQ(b->HitCount(*other), 0);
  b->RunFinalizeClauses();
  EXPECT_EQ(b.Drain(), "stopping");
}

TEST(RemainingText, RemovesFirstOccurrencesAsSubstrings) {
  TestBrain b;
  PatternClass* p = NewPattern(b.FirstMode());
  p->AddFragment(MakeFragment(kFragCustom, "cat"));
  // The first "cat" is the one inside "concatenate", so that word loses its middle and the
  // separate "cat" at the end stays.
  EXPECT_EQ(RemainingText(*p, "please concatenate cat"), "please conenate cat");
  PatternClass* q = NewPattern(b.FirstMode());
  q->AddFragment(MakeFragment(kFragAnd, "my name is"));
  q->AddFragment(MakeFragment(kFragDataMatch, "Ann"));  // not a word test
  // The blank after the removed phrase is kept; nothing trims the remainder.
  EXPECT_EQ(RemainingText(*q, "my name is Ann"), " Ann");
}

TEST(StatesAndModes, Registry) {
  TestBrain b;
  b->ClearState();
  EXPECT_EQ(b->GetCurrentState(), "");
  b->AddState("normal");  // the one registered state becomes current again
  EXPECT_EQ(b->GetCurrentState(), "Normal");
  b->AddState("Happy");
  b->SwitchState("");  // any text can be a state
  // "Normal", "Happy" and the empty text; "normal" was found as an existing state and added
  // nothing.
  EXPECT_EQ(b->StateNames.Count(), 3);
  EXPECT_EQ(b->GetCurrentState(), "");
  EXPECT_EQ(b->CurrentState, 2);

  b->AddMode("Quiz", std::make_unique<KnowledgeClass>());
  b->SwitchMode("quiz");
  EXPECT_EQ(b->CurrentMode, 1);
  b->SwitchMode("nothing");
  // An unknown mode name leaves the current mode as it was.
  EXPECT_EQ(b->CurrentMode, 1);
}

TEST(StatesAndModes, AddModeUnderAnExistingNameDisplacesTheOldMode) {
  TestBrain b;
  b->AddMode("Quiz", std::make_unique<KnowledgeClass>());
  b->SwitchMode("Quiz");
  PatternClass* old_pattern = AddSimplePattern(*b->Modes()[1], {}, "old", "OldPattern");
  // Puts the old mode's pattern into one of the brain's lists as well as the name registry, so
  // that both have something to lose.
  old_pattern->AddFragment(MakeFragment(kFragDoBefore, ""));
  ASSERT_EQ(b->FindNamed("OldPattern"), old_pattern);
  auto replacement = std::make_unique<KnowledgeClass>();
  replacement->Name = "QuizObject";
  KnowledgeClass* raw = replacement.get();
  // Matches "Quiz" without regard to letter case: the slot and its first spelling stay, and the
  // mode object in it is exchanged. The test does not use old_pattern after this.
  b->AddMode("QUIZ", std::move(replacement));
  EXPECT_EQ(b->Modes().Names()[1], "Quiz");
  // The current mode is held as an index, so it now leads to the new object.
  EXPECT_EQ(b->CurrentModeObject(), raw);
  // Takes the Name field of the mode object, not the "Quiz" it is registered under.
  EXPECT_EQ(b->LastKnow, "QuizObject");
  EXPECT_EQ(b->FindNamed("QuizObject"), raw);
  // Everything of the displaced mode left the registry and the lists.
  EXPECT_EQ(b->FindNamed("OldPattern"), nullptr);
  EXPECT_TRUE(b->DoBeforePatterns.empty());
  EXPECT_EQ(b.Ask("x"), "Sorry, I can't answer you because I don't know anything at all yet...");
}

}  // namespace
}  // namespace velmor
