// The conversation cycle: Do-Before and Do-After patterns, procedure versus
// mode, output collection and the nesting bound.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::AddSimplePattern;
using test::MakeFragment;
using test::MakeResponse;
using test::MakeTask;
using test::TestBrain;

// A pattern whose only fragment marks it (Do-Before, Do-After), saying text.
PatternClass* AddMarkedPattern(KnowledgeClass& mode, uint8_t marker, const std::string& text) {
  auto p = std::make_unique<PatternClass>();
  PatternClass* raw = p.get();
  mode.AddPattern(std::move(p));
  raw->AddFragment(MakeFragment(marker, ""));
  raw->AddResponse(MakeResponse(kRespJustText, text));
  return raw;
}

TEST(Conversation, DefaultModeAnswersEveryInput) {
  TestBrain b;
  EXPECT_EQ(b.Ask("hello"), "Sorry, I can't answer you because I don't know anything at all yet...");
}

TEST(Conversation, NoCurrentModeGivesTheDefaultReplyAndStillRunsDoAfter) {
  TestBrain b;
  b->AddMode("Other", std::make_unique<KnowledgeClass>());
  // Marked after the mode belongs to the brain, so it joins the Do-After list.
  AddMarkedPattern(*b->Modes()[1], kFragDoAfter, "after");
  b->CurrentMode = -1;
  EXPECT_EQ(b.Ask("x"), "Sorry, I do not know anything at all yet!  after");
}

TEST(Conversation, OutputOfEarlierRequestsComesFirst) {
  TestBrain b;
  AddSimplePattern(b.FirstMode(), {}, "reply to ^Input{0}");
  b->RequestResponseFor("A");
  EXPECT_EQ(b.Ask("B"), "reply to A  reply to B");
  EXPECT_TRUE(b->OutputList.Empty());
}

TEST(Conversation, CallbackReceivesTextsAndTheResultIsEmpty) {
  std::vector<std::string> got;
  BrainClass brain([&](const std::string& t) { got.push_back(t); });
  AddSimplePattern(*brain.Modes()[0], {}, "one");
  EXPECT_EQ(brain.GetResponseFor("x"), "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "one");
}

TEST(Conversation, DoBeforeAndDoAfterRunAroundTheMode) {
  TestBrain b;
  AddMarkedPattern(b.FirstMode(), kFragDoBefore, "before");
  AddMarkedPattern(b.FirstMode(), kFragDoAfter, "after");
  // Both marked patterns score the order bonus 0 and tie: the first fires.
  EXPECT_EQ(b.Ask("x"), "before  before  after");
}

TEST(Conversation, DoBeforeStartingAProcedureLetsItAnswerTheSameInput) {
  TestBrain b;
  auto proc = std::make_unique<ProcClass>();
  auto step = std::make_unique<StepClass>();
  step->Prompt = "Your name?";
  auto sp = std::make_unique<StepPatternClass>();
  StepPatternClass* sp_raw = sp.get();
  StepClass* step_raw = step.get();
  proc->AddStep("ask", std::move(step));
  step_raw->AddStepPattern(std::move(sp));
  b->AddProcedure("Intro", std::move(proc));
  sp_raw->AddResponse(MakeResponse(kRespJustText, "step answered"));

  PatternClass* starter = AddMarkedPattern(b.FirstMode(), kFragDoBefore, "");
  starter->Responses[0]->ResponseType = kTaskStartProc;
  starter->Responses[0]->TheName = "Intro";
  AddMarkedPattern(b.FirstMode(), kFragDoAfter, "after");
  // The procedure answers, its prompt follows; Do-After patterns do not run.
  EXPECT_EQ(b.Ask("hi"), "Your name?    step answered  Your name?");
  // While it stays active, Do-Before patterns still run.
  EXPECT_EQ(b.Ask("again"), "Your name?    step answered  Your name?");
}

TEST(Conversation, SubmitThisNestsCyclesUpToTheBound) {
  TestBrain b;
  // A pattern whose task list submits the input again: it fires itself
  // without end unless the nesting bound stops it.
  auto p = std::make_unique<PatternClass>();
  PatternClass* raw = p.get();
  b.FirstMode().AddPattern(std::move(p));
  auto r = MakeResponse(kRespTaskList, "");
  ResponseClass* r_raw = r.get();
  raw->AddResponse(std::move(r));
  r_raw->AddTask(MakeTask(kTaskSubmitThis, "", "again"));
  b.Ask("go");
  EXPECT_EQ(b->HitCount(*raw), kMaxCycleNesting);
  EXPECT_EQ(b->InputStack.Count(), std::min(100, kMaxCycleNesting));
  EXPECT_EQ(b->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
}

TEST(Conversation, DoResponseForRecursionIsBounded) {
  TestBrain b;
  auto p = std::make_unique<PatternClass>();
  p->Name = "Loop";
  PatternClass* raw = p.get();
  b.FirstMode().AddPattern(std::move(p));
  raw->AddResponse(MakeResponse(kTaskDoResponseFor, "", "Loop"));
  b->DoResponseFor("loop");
  EXPECT_EQ(b->HitCount(*raw), kMaxResponseNesting + 1);
  EXPECT_EQ(b->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
}

// A Do-Before pattern that deletes itself: the patterns after it in the
// list still fire, each once, and the deleted one is not fired again.
TEST(Conversation, DoBeforePatternDeletingItselfSkipsNoOther) {
  TestBrain b;
  PatternClass* first = AddMarkedPattern(b.FirstMode(), kFragDoBefore, "");
  first->Name = "First";
  b->RegisterName("First", first);
  first->Responses[0]->ResponseType = kTaskDeleteObject;
  first->Responses[0]->OutText = "First";
  AddMarkedPattern(b.FirstMode(), kFragDoBefore, "second");
  AddMarkedPattern(b.FirstMode(), kFragDoBefore, "third");
  AddMarkedPattern(b.FirstMode(), kFragDoAfter, "after");
  const std::string reply = b.Ask("x");
  EXPECT_EQ(reply.substr(0, std::string("First  second  third").size()), "First  second  third");
  EXPECT_EQ(b->DoBeforePatterns.size(), 2u);
}

// A C++ output procedure may throw; the cycle and response it interrupts
// must not stay counted as running, or the nesting bounds would silence the
// brain after enough throws.
TEST(Conversation, AThrowingOutputProcedureLeavesNoNestingBehind) {
  bool fail = true;
  BrainClass brain([&](const std::string&) {
    if (fail) throw std::runtime_error("host failure");
  });
  AddSimplePattern(*brain.Modes()[0], {}, "reply");
  for (int i = 0; i < kMaxResponseNesting + 1; ++i) EXPECT_THROW(brain.GetResponseFor("x"), std::runtime_error);
  EXPECT_EQ(brain.Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  fail = false;
  PatternClass* pattern = brain.Modes()[0]->Patterns[0].get();
  const int32_t hits = brain.HitCount(*pattern);
  brain.GetResponseFor("x");
  EXPECT_EQ(brain.HitCount(*pattern), hits + 1);
}

}  // namespace
}  // namespace velmor
