// Procedures: activation, steps answering through their step patterns,
// prompts after every input, missing steps, halting and re-activation.
#include <gtest/gtest.h>

#include "test_support.h"

namespace velmor {
namespace {

using test::MakeFragment;
using test::MakeResponse;
using test::MakeTask;
using test::RemainingText;
using test::Score;
using test::TestBrain;

// Drives one procedure, "Intro", through activation, input, step changes and halting. The fixture
// registers it empty before each test and keeps a plain pointer, while the brain owns the object;
// the helpers do the same for steps and step patterns. Activation already speaks the start step's
// prompt, so tests that look at a reply call Drain first. An input then goes to the current step:
// its best step pattern responds, and afterwards the prompt of whichever step is current by then
// is spoken.
struct ProcFixture : ::testing::Test {
  TestBrain b;
  ProcClass* proc = nullptr;

  void SetUp() override {
    auto p = std::make_unique<ProcClass>();
    proc = p.get();
    b->AddProcedure("Intro", std::move(p));
  }
  // The first step added to a procedure becomes its StartStep, so the order of these calls decides
  // where activation begins.
  StepClass* AddStep(const std::string& name, const std::string& prompt) {
    auto s = std::make_unique<StepClass>();
    s->StepName = name;
    s->Prompt = prompt;
    StepClass* raw = s.get();
    proc->AddStep(name, std::move(s));
    return raw;
  }
  StepPatternClass* AddStepPattern(StepClass* step, uint8_t frag_type, const std::string& word) {
    auto sp = std::make_unique<StepPatternClass>();
    StepPatternClass* raw = sp.get();
    step->AddStepPattern(std::move(sp));
    // With kFragNone the step pattern gets no fragment and fires on whatever is typed. Otherwise
    // the last two arguments are the fragment's own scores; an absent Custom word costs the 50.
    if (frag_type != kFragNone) raw->AddFragment(MakeFragment(frag_type, word, 10, 50));
    return raw;
  }
};

TEST_F(ProcFixture, ActivationSpeaksTheStartPrompt) {
  AddStep("ask", "Your name?");
  AddStep("done", "Thanks.");
  EXPECT_EQ(proc->StartStep, "ask");
  b->ActivateProc("intro");
  EXPECT_EQ(b->CurrentProc, 0);
  EXPECT_EQ(b.Drain(), "Your name?");
}

TEST_F(ProcFixture, ExtractThenGotoStepSpeaksTheNewPrompt) {
  StepClass* ask = AddStep("ask", "Your name?");
  AddStep("done", "Thanks, ^Fact{NAME}.");
  StepPatternClass* sp = AddStepPattern(ask, kFragExtract, "my name is ^Extr{NAME}");
  auto r = MakeResponse(kRespTaskList, "Nice to meet you.");
  ResponseClass* raw = r.get();
  sp->AddResponse(std::move(r));
  // The target is written in other letters than the step "done", which is still found.
  raw->AddTask(MakeTask(kTaskGotoStep, "", "DONE"));
  b->ActivateProc("Intro");
  b.Drain();
  // Used in place of Ask so that the reply and the prompt can be checked as separate output
  // entries.
  b->RequestResponseFor("my name is Ann");
  EXPECT_EQ(b->GetFact("NAME"), "Ann");
  EXPECT_EQ(b->CurrentStepOf(*proc), "DONE");  // the name as passed
  ASSERT_EQ(b->OutputList.Count(), 2);
  EXPECT_EQ(b->OutputList[0], "Nice to meet you.");
  // The response runs before the prompt is made, so the prompt is that of the new step and its
  // token already sees the extracted fact.
  EXPECT_EQ(b->OutputList[1], "Thanks, Ann.");
}

TEST_F(ProcFixture, StepPatternWithoutResponsesLeavesOnlyThePrompt) {
  StepClass* ask = AddStep("ask", "Again?");
  AddStepPattern(ask, kFragNone, "");
  b->ActivateProc("Intro");
  b.Drain();
  EXPECT_EQ(b.Ask("whatever"), "Again?");
}

TEST_F(ProcFixture, BestStepPatternWinsEvenWhenNegative) {
  StepClass* ask = AddStep("ask", "?");
  StepPatternClass* a = AddStepPattern(ask, kFragCustom, "zzz");  // -50
  a->AddResponse(MakeResponse(kRespJustText, "minus fifty"));
  StepPatternClass* c = AddStepPattern(ask, kFragNone, "");
  c->AddFragment(MakeFragment(kFragCustom, "zzz", 0, 20));  // -20
  c->AddResponse(MakeResponse(kRespJustText, "minus twenty"));
  b->ActivateProc("Intro");
  b.Drain();
  // The later step pattern wins because -20 is above -50. Ask joins the reply and the prompt with
  // two blanks.
  EXPECT_EQ(b.Ask("x"), "minus twenty  ?");
}

TEST_F(ProcFixture, StepWithoutPatternsCannotProceed) {
  AddStep("ask", "Prompt");
  b->ActivateProc("Intro");
  b.Drain();
  // The missing patterns are reported, and the prompt still follows.
  EXPECT_EQ(b.Ask("x"), "There are no patterns for this procedure step!  I can not proceed!  Prompt");
}

TEST_F(ProcFixture, NoCurrentStepIsReported) {
  AddStep("ask", "Prompt");
  b->ActivateProc("Intro");
  b.Drain();
  // Any name is accepted here, even one that no step has.
  b->SetCurrentStep(*proc, "gone");
  EXPECT_EQ(b.Ask("x"), "There is a problem with the procedure Intro.  There is not a current step!  ");
}

TEST_F(ProcFixture, HaltAndReactivate) {
  StepClass* ask = AddStep("ask", "First?");
  AddStep("two", "Second?");
  AddStepPattern(ask, kFragNone, "");
  b->ActivateProc("Intro");
  b->GotoProcStep("two");
  b->GotoProcStep("nonexistent");
  // The jump to an unknown step changed nothing.
  EXPECT_EQ(b->CurrentStepOf(*proc), "two");
  b->HaltProc();
  EXPECT_EQ(b->CurrentProc, -1);
  // Halting ends the procedure but leaves its last step recorded.
  EXPECT_EQ(b->CurrentStepOf(*proc), "two");
  b.Drain();
  // Without an active procedure the input goes to the modes, which hold no pattern here.
  EXPECT_EQ(b.Ask("x"), "Sorry, I can't answer you because I don't know anything at all yet...");
  b->GotoProcStep("ask");  // no active procedure: nothing
  b->ActivateProc("Intro");
  // Activation returns to StartStep instead of resuming at "two".
  EXPECT_EQ(b.Drain(), "First?");
  b->ActivateProc("No such procedure");
  // An unknown name does not leave the running procedure active; it ends it.
  EXPECT_EQ(b->CurrentProc, -1);
}

TEST_F(ProcFixture, HaltInsideTheStepSpeaksNoPrompt) {
  StepClass* ask = AddStep("ask", "Prompt");
  StepPatternClass* sp = AddStepPattern(ask, kFragNone, "");
  // The halt is the response's own type, so the text is spoken and no procedure is left to prompt
  // for.
  sp->AddResponse(MakeResponse(kTaskHaltProc, "bye"));
  b->ActivateProc("Intro");
  b.Drain();
  EXPECT_EQ(b.Ask("x"), "bye");
}

TEST_F(ProcFixture, StartStepChangesTakeEffectAtTheNextActivation) {
  AddStep("one", "1");
  AddStep("two", "2");
  proc->StartStep = "two";
  b->ActivateProc("Intro");
  EXPECT_EQ(b.Drain(), "2");
  proc->StartStep = "missing";
  b->ActivateProc("Intro");
  EXPECT_EQ(b->CurrentStepOf(*proc), "");
  // A start step that does not exist still produces one output entry, with empty text.
  EXPECT_EQ(b->OutputList.Count(), 1);
  EXPECT_EQ(b.Drain(), "");
}

TEST_F(ProcFixture, StepDefinedTwiceKeepsTheLaterDefinitionInPlace) {
  AddStep("a", "first a");
  AddStep("b", "b");
  // "A" is taken as the existing "a": the new step replaces the old one in slot 0, while the first
  // spelling of the name and StartStep stay.
  StepClass* again = AddStep("A", "second a");
  ASSERT_EQ(proc->Steps.size(), 2u);
  EXPECT_EQ(proc->Steps[0].get(), again);
  EXPECT_EQ(proc->StepNames[0], "a");
  EXPECT_EQ(proc->StartStep, "a");
  b->ActivateProc("Intro");
  EXPECT_EQ(b.Drain(), "second a");
}

TEST_F(ProcFixture, RemainingTextOfAStepPatternIgnoresCustomSub) {
  StepClass* ask = AddStep("ask", "?");
  StepPatternClass* sp = AddStepPattern(ask, kFragAnd, "my name is");
  sp->AddFragment(MakeFragment(kFragCustomSub, "ann"));
  // "Ann" stays although the CustomSub word occurs in the input; the And phrase alone is cut out.
  EXPECT_EQ(RemainingText(*sp, "my name is Ann"), " Ann");
}

TEST_F(ProcFixture, StepPatternScoreHasNoOrderBonus) {
  StepClass* ask = AddStep("ask", "?");
  StepPatternClass* sp = AddStepPattern(ask, kFragAnd, "world");
  sp->AddFragment(MakeFragment(kFragAnd, "hello"));
  // The words stand in the reverse of the fragments' order, yet the score is a plain 100 + 100.
  EXPECT_EQ(Score(*sp, "hello world"), 200);
}

}  // namespace
}  // namespace velmor
