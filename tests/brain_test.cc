// The brain object: a new brain's defaults, output routing, the procedure
// and collection registries and the call stack of procedures.
#include <gtest/gtest.h>

#include "model/data_collection.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;

// Drives one brain object directly and checks its public state after each call. TestBrain holds a
// brain whose output waits in OutputList until Drain takes it, while one test builds the brain
// with a callback instead. Names are found without regard to case, and an entry keeps its index
// when its object is replaced, so an index such as CurrentProc stays valid. Prompts spoken during
// set-up have to be drained before a test checks what a later call says.
TEST(Brain, NewBrainDefaults) {
  TestBrain b;
  EXPECT_EQ(b->MyName, "MyBrain");
  ASSERT_EQ(b->NameRegistry.Count(), 1);
  EXPECT_EQ(b->NameRegistry[0], "MyBrain");
  EXPECT_EQ(b->NameRegistry.At(0).Object, b.brain.get());
  ASSERT_EQ(b->Modes().Names().Count(), 1);
  EXPECT_EQ(b->Modes().Names()[0], "Default");
  EXPECT_EQ(b->CurrentMode, 0);
  EXPECT_EQ(b->GetCurrentState(), "Normal");
  EXPECT_EQ(b->CurrentProc, -1);
  EXPECT_FALSE(b->HasVolition);
  EXPECT_FALSE(b->VolitionTimer.Enabled());
  EXPECT_EQ(b.Ask("anything"), "Sorry, I can't answer you because I don't know anything at all yet...");
}

// The brain holds entry 0 under its own name, so a pattern of the same name becomes a second entry
// which a lookup by name does not reach, whatever the case.
TEST(Brain, RegistryKeepsFindingTheFirstOfTwoEntries) {
  TestBrain b;
  auto p = std::make_unique<PatternClass>();
  p->Name = "MyBrain";
  PatternClass* raw = p.get();
  b.FirstMode().AddPattern(std::move(p));
  EXPECT_EQ(b->NameRegistry.Count(), 2);
  EXPECT_EQ(b->FindNamed("mybrain"), b.brain.get());
  EXPECT_NE(b->FindNamed("MYBRAIN"), raw);
}

TEST(Brain, BlankOutputReachesTheHostButNotTheStack) {
  std::vector<std::string> got;
  BrainClass brain([&](const std::string& t) { got.push_back(t); });
  brain.Output("");
  brain.Output("   ");
  brain.Output("  padded");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "   ");
  // The callback got all three texts, but the stack keeps just the one that is not blank, with its
  // leading blanks untrimmed. OutputList stays empty because the callback took the output.
  ASSERT_EQ(brain.OutputStack.Count(), 1);
  EXPECT_EQ(brain.OutputStack[0], "  padded");
  EXPECT_TRUE(brain.OutputList.Empty());
}

TEST(Brain, QueuesOutputWithoutAProcedure) {
  TestBrain b;
  b->Output("a");
  b->Output("");
  b->Output("b");
  EXPECT_EQ(b->OutputList.Count(), 3);
  // Texts are joined by two blanks and the empty one still counts, so four blanks stand between a
  // and b.
  EXPECT_EQ(b.Drain(), "a    b");
}

TEST(Brain, AddCollectionRepointsAnExistingEntry) {
  TestBrain b;
  auto first = std::make_unique<DataCollectionClass>();
  DataCollectionClass* c1 = first.get();
  b->AddCollection("Colors", std::move(first));
  auto second = std::make_unique<DataCollectionClass>();
  second->Name = "palette";
  DataCollectionClass* c2 = second.get();
  b->AddCollection("COLORS", std::move(second));
  EXPECT_EQ(b->Collections().Count(), 1);
  EXPECT_EQ(b->FindCollection("colors"), c2);
  EXPECT_EQ(c2->CollectionName, "COLORS");
  EXPECT_EQ(c2->Owner, b.brain.get());
  EXPECT_EQ(b->FindNamed("palette"), c2);
  EXPECT_EQ(c1->Owner, b.brain.get());  // the displaced one stays alive
  // An empty name adds no entry, so the count stays at 1.
  b->AddCollection("", std::make_unique<DataCollectionClass>());
  EXPECT_EQ(b->Collections().Count(), 1);
}

// Builds a procedure with its steps in the order given; an empty list gives one without steps.
std::unique_ptr<ProcClass> MakeProc(const std::vector<std::pair<std::string, std::string>>& steps) {
  auto proc = std::make_unique<ProcClass>();
  for (const auto& [name, prompt] : steps) {
    auto s = std::make_unique<StepClass>();
    s->StepName = name;
    s->Prompt = prompt;
    proc->AddStep(name, std::move(s));
  }
  return proc;
}

TEST(Brain, AddProcedureReplacesAtTheSameIndex) {
  TestBrain b;
  b->AddProcedure("Order", MakeProc({{"a", "A?"}}));
  b->AddProcedure("Other", MakeProc({{"x", "X?"}}));
  b->ActivateProc("order");
  EXPECT_EQ(b->CurrentProc, 0);
  auto replacement = MakeProc({{"b", "B?"}});
  ProcClass* raw = replacement.get();
  // The name matches Order at index 0, so the new object takes that place, the first spelling
  // stays, and the active procedure is now the replacement.
  b->AddProcedure("ORDER", std::move(replacement));
  EXPECT_EQ(b->Procs().Names().Count(), 2);
  EXPECT_EQ(b->Procs().Names()[0], "Order");
  EXPECT_EQ(b->CurrentProcObject(), raw);
  EXPECT_EQ(raw->Owner, b.brain.get());
  b->AddProcedure("", MakeProc({}));
  EXPECT_EQ(b->Procs().size(), 2u);
}

TEST(Brain, CallStackReturnsLastInFirstOutAndRepeatsPrompts) {
  TestBrain b;
  b->PushProcCall();  // nothing active: nothing pushed
  EXPECT_TRUE(b->CallStack.empty());
  b->ProcReturn();  // empty stack: nothing happens
  EXPECT_EQ(b.Drain(), "");

  b->AddProcedure("P1", MakeProc({{"s1", "P1 step ^Input{0}"}, {"s2", "P1 second"}}));
  b->AddProcedure("P2", MakeProc({{"t1", "P2 first"}}));
  b->AddProcedure("P3", MakeProc({{"u1", "P3 first"}}));
  b->ActivateProc("P1");
  b->GotoProcStep("s2");
  b->PushProcCall();
  b->ActivateProc("P2");
  b->PushProcCall();
  b->ActivateProc("P3");
  // Activating P1, P2 and P3 spoke their prompts; they are dropped here so that the last check
  // sees what the two returns say.
  b.Drain();
  EXPECT_EQ(b->CallStack.size(), 2u);

  b->ProcReturn();
  EXPECT_EQ(b->CurrentProc, 1);
  EXPECT_EQ(b->CurrentStepOf(*b->CurrentProcObject()), "t1");
  b->ProcReturn();
  EXPECT_EQ(b->CurrentProc, 0);
  EXPECT_EQ(b->CurrentStepOf(*b->CurrentProcObject()), "s2");
  // The prompt is spoken as stored, without expansion.
  EXPECT_EQ(b.Drain(), "P2 first  P1 second");
  EXPECT_TRUE(b->CallStack.empty());
}

TEST(Brain, ProcReturnToAProcedureThatIsGone) {
  TestBrain b;
  b->AddProcedure("P1", MakeProc({{"s1", "one"}}));
  b->ActivateProc("P1");
  b->PushProcCall();
  // Renames the saved caller to a procedure that does not exist; the return then leaves no
  // procedure active and speaks no prompt.
  b->CallStack[0].Proc = "Vanished";
  b.Drain();
  b->ProcReturn();
  EXPECT_EQ(b->CurrentProc, -1);
  EXPECT_EQ(b.Drain(), "");
}

}  // namespace
}  // namespace velmor
