// Responses: the reply text, every response kind 0 to 11, the types that
// only act in task lists, and DoResponseFor on every kind of name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::AddSimplePattern;
using test::MakeFragment;
using test::MakeResponse;
using test::TestBrain;

// A brain whose first mode has one pattern answering with one response.
struct ResponseFixture : ::testing::Test {
  TestBrain b;
  // Null until Use has run. Neither this nor the response pointer owns its object; the mode holds
  // the pattern, which holds the response.
  PatternClass* pattern = nullptr;
  ResponseClass* response = nullptr;
  // The pattern gets no fragments, so any input fires it. Tests keep the response pointer to
  // change its type between inputs.
  void Use(std::unique_ptr<ResponseClass> r) {
    auto p = std::make_unique<PatternClass>();
    p->Name = "P";
    pattern = p.get();
    b.FirstMode().AddPattern(std::move(p));
    response = r.get();
    pattern->AddResponse(std::move(r));
  }
};

TEST_F(ResponseFixture, JustTextAndNone) {
  Use(MakeResponse(kRespJustText, "Hello there"));
  EXPECT_EQ(b.Ask("x"), "Hello there");
  response->ResponseType = kRespNone;
  std::vector<std::string> got;
  b->OutputProc = [&](const std::string& t) { got.push_back(t); };
  // Drops what the first reply stacked, so that the check below concerns the second one alone.
  b->OutputStack.Clear();
  b.Ask("x");
  // "None" still hands the host an empty text, and stacks nothing.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "");
  EXPECT_TRUE(b->OutputStack.Empty());
}

TEST_F(ResponseFixture, ModeChange) {
  Use(MakeResponse(kRespModeChange, "switching", "Quiz"));
  // Added after the response that names it, since the mode is looked up when the response fires.
  b->AddMode("Quiz", std::make_unique<KnowledgeClass>());
  EXPECT_EQ(b.Ask("x"), "switching");
  EXPECT_EQ(b->CurrentMode, 1);
}

TEST_F(ResponseFixture, NestedWithoutAModeActsAsJustText) {
  Use(MakeResponse(kRespNested, "nested text"));
  EXPECT_EQ(b.Ask("x"), "nested text");
}

TEST_F(ResponseFixture, AssignmentTakesEffectAfterTheReplyIsMade) {
  Use(MakeResponse(kRespAssignment, "was ^Fact{X}", "X", "5"));
  b->AddFact("X", "3");
  // The reply text is expanded while X is still 3; the assignment to 5 comes afterwards.
  EXPECT_EQ(b.Ask("x"), "was 3");
  EXPECT_EQ(b->GetFact("X"), "5");
}

TEST_F(ResponseFixture, ResetHitsOfThePatternOwningAThreshold) {
  Use(MakeResponse(kRespJustText, "own"));
  auto t = std::make_unique<ThresholdClass>();
  t->HitFrom = 2;
  t->HitTo = 2;
  ThresholdClass* traw = t.get();
  pattern->AddThreshold(std::move(t));
  // The response belongs to the threshold, yet it must reset the count of the pattern that owns
  // the threshold.
  traw->AddResponse(MakeResponse(kRespResetHits, "reset"));
  EXPECT_EQ(b.Ask("x"), "own");
  EXPECT_EQ(b.Ask("x"), "reset");
  // The second input raised the count to 2, which selected the threshold, and its response then
  // set it to 0.
  EXPECT_EQ(b->HitCount(*pattern), 0);
  EXPECT_EQ(b.Ask("x"), "own");  // counts 1 again
}

TEST_F(ResponseFixture, StateChangeAndResetState) {
  Use(MakeResponse(kRespStateChange, "was ^State{}", "Excited"));
  // As with an assignment, the text is expanded before the change, so it still names the starting
  // state.
  EXPECT_EQ(b.Ask("x"), "was Normal");
  EXPECT_EQ(b->GetCurrentState(), "Excited");
  response->ResponseType = kRespResetState;
  b.Ask("x");
  EXPECT_EQ(b->GetCurrentState(), "");
  // An index of -1 stands for no current state, and its name then reads as empty.
  EXPECT_EQ(b->CurrentState, -1);
}

TEST_F(ResponseFixture, ResetKMHitsAndResetBrainHits) {
  Use(MakeResponse(kRespJustText, "x"));
  PatternClass* other = AddSimplePattern(b.FirstMode(), {"never"}, "other");
  // Counts are set by hand, so the resets can be seen on patterns that did not have to fire.
  b->SetHitCount(*other, 7);
  b->AddMode("Second", std::make_unique<KnowledgeClass>());
  PatternClass* far = AddSimplePattern(*b->Modes()[1], {}, "far");
  b->SetHitCount(*far, 9);
  response->ResponseType = kRespResetKMHits;
  b.Ask("x");
  EXPECT_EQ(b->HitCount(*other), 0);
  // The pattern that fired ends at 0 as well, because its own hit is counted before the response
  // clears the mode.
  EXPECT_EQ(b->HitCount(*pattern), 0);
  // The reset of the first type stops at the firing pattern's mode; the second type below reaches
  // the other mode too.
  EXPECT_EQ(b->HitCount(*far), 9);
  response->ResponseType = kRespResetBrainHits;
  b.Ask("x");
  EXPECT_EQ(b->HitCount(*far), 0);
}

TEST_F(ResponseFixture, TaskListSpeaksItsTasksFirst) {
  Use(MakeResponse(kRespTaskList, "own reply"));
  response->AddTask(test::MakeTask(kRespJustText, "task one"));
  response->AddTask(test::MakeTask(kRespJustText, "task two"));
  // Tasks speak in the order they were added, each as an output of its own, and the response's
  // text comes last.
  EXPECT_EQ(b.Ask("x"), "task one  task two  own reply");
}

TEST_F(ResponseFixture, ControlTypesAndUnknownValuesSaySo) {
  Use(MakeResponse(kTaskGoto, "text"));
  // Held as int so that one list can mix constants with the unassigned 40 and 255, and so that a
  // failure prints a number and not a character.
  for (int type : {int{kTaskSetLabel}, int{kTaskGoto}, int{kTaskBranchIf}, 40, 255}) {
    response->ResponseType = static_cast<uint8_t>(type);
    EXPECT_EQ(b.Ask("x"), "UNKNOWN RESPONSE TYPE!  [ResponseClass.ResolveToString]") << type;
  }
}

TEST(Responses, TaskKindsTakingOutTextReplyEmpty) {
  // Each in a brain of its own: some of these teach the brain new responses.
  for (int type : {int{kTaskSelfModify}, int{kTaskParseCollection}, int{kTaskWordsToCollection},
                   int{kTaskCreateAutoPattern}, int{kTaskAddResponse}, int{kTaskAddFragment}, int{kTaskCallDLL}}) {
    // Declared before the brain so that it outlives the callback, which refers to it.
    std::vector<std::string> got;
    BrainClass brain([&](const std::string& t) { got.push_back(t); });
    auto p = std::make_unique<PatternClass>();
    PatternClass* raw = p.get();
    brain.Modes()[0]->AddPattern(std::move(p));
    raw->AddResponse(MakeResponse(static_cast<uint8_t>(type), "some text"));
    brain.GetResponseFor("x");
    // Even an empty reply reaches the host, and exactly once.
    ASSERT_EQ(got.size(), 1u) << type;
    EXPECT_EQ(got[0], "") << type;
  }
}

TEST_F(ResponseFixture, ExecutionSetsLastResp) {
  auto r = MakeResponse(kRespJustText, "hi");
  r->Name = "R1";
  Use(std::move(r));
  // Overwritten first, so that the name found afterwards must come from the firing.
  b->LastResp = "x";
  b.Ask("x");
  EXPECT_EQ(b->LastResp, "R1");
}

TEST_F(ResponseFixture, ActionStartsAProgramWithoutAShell) {
  test::TempDir dir;
  // The blanks in the name make the quoting matter: without it, touch would be given three
  // separate names.
  const std::string target = dir.File("made by action");
  // The quotes group the file name with its blanks; a shell would split it
  // or expand the token, neither happens.
  Use(MakeResponse(kRespAction, "started", "touch \"" + target + "\" " + dir.File("^Fact{X}")));
  EXPECT_EQ(b.Ask("x"), "started");
  // The reply does not wait for the program, so the files may appear later; this polls 200 times
  // at 10 ms, about two seconds at most.
  for (int i = 0; i < 200 && !(FileExists(target) && FileExists(dir.File("^Fact{X}"))); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(FileExists(target));
  EXPECT_TRUE(FileExists(dir.File("^Fact{X}")));  // passed unexpanded
  response->TheName = "/no/such/program --flag";
  EXPECT_EQ(b.Ask("x"), "started");  // a program that cannot start is ignored
}

TEST(DoResponseFor, FiresOnlyPatternsAndStepPatterns) {
  TestBrain b;
  PatternClass* p = AddSimplePattern(b.FirstMode(), {"never"}, "fired ^Input{0}", "Greeter");
  b.FirstMode().Name = "TheMode";
  b->AddMode("Other", std::make_unique<KnowledgeClass>());
  auto proc = std::make_unique<ProcClass>();
  auto step = std::make_unique<StepClass>();
  StepClass* step_raw = step.get();
  proc->AddStep("s", std::move(step));
  b->AddProcedure("Proc", std::move(proc));
  auto sp = std::make_unique<StepPatternClass>();
  sp->Name = "StepPat";
  StepPatternClass* sp_raw = sp.get();
  step_raw->AddStepPattern(std::move(sp));
  sp_raw->AddResponse(MakeResponse(kRespJustText, "step pattern fired"));
  // Makes the mode findable by name, so that its silence below comes from its kind and not from an
  // unknown name.
  b->RegisterName("TheMode", b->Modes()[0]);

  for (const char* name : {"TheMode", "MyBrain", "nobody", ""}) {
    b->DoResponseFor(name);
    EXPECT_EQ(b.Drain(), "") << name;
  }
  // Found without regard to letter case, and fired without any scoring: the word "never" was not
  // in any input.
  b->DoResponseFor("greeter");
  EXPECT_EQ(b.Drain(), "fired ");  // the empty input; nothing was ever stacked
  // Firing by name counts as a hit like any other.
  EXPECT_EQ(b->HitCount(*p), 1);
  // The step pattern fires although its procedure was never activated, and it is recorded in
  // LastSPat.
  b->DoResponseFor("StepPat");
  EXPECT_EQ(b.Drain(), "step pattern fired");
  EXPECT_EQ(b->LastSPat, "StepPat");
}

}  // namespace
}  // namespace velmor
