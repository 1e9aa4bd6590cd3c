// DeleteObject: every class, the owners' lists and parallel registries, the
// current mode and procedure indexes, the Do-Before list, names shared by
// objects, and responses that delete what is running them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/data_collection.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::AddSimplePattern;
using test::MakeFragment;
using test::MakeResponse;
using test::MakeTask;
using test::TestBrain;

// Builds a small brain out of named parts, deletes parts by object name, and checks which lists
// and registry entries went with them and what still answers. DeleteObjectTest supplies a pattern
// with its replies, threshold and state response; DeleteProcTest adds procedures with steps on top
// of it. Adding an object registers the name it already carries, so names are set before the add
// or registered by hand afterwards. The last tests let a response delete what is running it:
// detached objects have to stay usable until the engine call ends and be gone after it.
constexpr const char* kNoModeReply = "Sorry, I do not know anything at all yet!";

// One of pattern P1's own replies, whichever the generator picked.
bool FromP1(const std::string& reply, const std::string& before = "", const std::string& after = "") {
  // The caller includes the separators in before and after, for example "before  " with the two
  // blanks that join replies.
  return reply == before + "first" + after || reply == before + "second" + after;
}

template <class T>
std::unique_ptr<T> Named(std::unique_ptr<T> o, const std::string& name) {
  // The name has to be in place before the object is handed to its owner, because the add
  // registers it. Ownership passes in and out again, so the call can be nested inside an Add call.
  o->Name = name;
  return o;
}

// Pattern "P1" in the first mode answers "hello" with response "R1"
// (holding task "T1") or "R2", and has threshold "TH" and state response
// "SR" with a named response each.
struct DeleteObjectTest : ::testing::Test {
  TestBrain b;
  // Borrowed pointers into objects the brain owns; they dangle once a test has deleted the pattern
  // or the response.
  PatternClass* p1 = nullptr;
  ResponseClass* r1 = nullptr;

  void SetUp() override {
    p1 = AddSimplePattern(b.FirstMode(), {"hello"}, "first", "P1");
    r1 = p1->Responses[0].get();
    r1->Name = "R1";
    // The response was added without a name, so giving it one later does not register it; this
    // call does.
    b->RegisterName("R1", r1);
    r1->AddTask(Named(MakeTask(kRespJustText, "task"), "T1"));
    p1->AddResponse(Named(MakeResponse(kRespJustText, "second"), "R2"));
    auto th = Named(std::make_unique<ThresholdClass>(), "TH");
    // A hit range far above the few hits a test causes, so "often" does not mix with the pattern's
    // own replies.
    th->HitFrom = 100;
    th->HitTo = 200;
    // The raw pointer is taken before the move, which leaves th null; the response is then added
    // through it.
    ThresholdClass* t = th.get();
    p1->AddThreshold(std::move(th));
    t->AddResponse(Named(MakeResponse(kRespJustText, "often"), "RTH"));
    auto sr = Named(std::make_unique<StateClass>(), "SR");
    // "grr" belongs to the state "Angry", so it does not turn up among the replies while the brain
    // is in another state.
    sr->StateName = "Angry";
    StateClass* s = sr.get();
    p1->AddStateResponse(std::move(sr));
    s->AddResponse(Named(MakeResponse(kRespJustText, "grr"), "RSR"));
  }

  // Adds modes named by mode name and object name alike.
  void AddModes(const std::vector<std::string>& names) {
    // Using one text for both names lets a test call SwitchMode and Delete with the same string.
    for (const auto& n : names) b->AddMode(n, Named(std::make_unique<KnowledgeClass>(), n));
  }
  std::vector<std::string> ModeNames() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < b.brain->Modes().size(); ++i) {
      // The mode list and its name list run in parallel: entry i of the names must point to mode
      // i. A deletion that took different positions from the two would show here.
      EXPECT_EQ(b.brain->Modes().Names().At(static_cast<int>(i)).Object, b.brain->Modes()[i]);
      out.push_back(b.brain->Modes()[i]->ModeName);
    }
    // The loop covers the modes alone; comparing the counts also catches a name entry left over at
    // the end.
    EXPECT_EQ(static_cast<size_t>(b.brain->Modes().Names().Count()), b.brain->Modes().size());
    return out;
  }
  // Deletes name and checks that nothing detached outlives the call.
  void Delete(const std::string& name) {
    DeleteObject(*b, name);
    EXPECT_EQ(b->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  }
};

TEST_F(DeleteObjectTest, UnregisteredNameChangesNothing) {
  const int entries = b->NameRegistry.Count();
  Delete("nobody");
  Delete("");
  EXPECT_EQ(b->NameRegistry.Count(), entries);
  EXPECT_EQ(p1->Responses.size(), 2u);
  EXPECT_TRUE(FromP1(b.Ask("hello")));
}

TEST_F(DeleteObjectTest, ResponseGoesWithItsTasksAndTheOthersKeepTheirOrder) {
  p1->AddResponse(Named(MakeResponse(kRespJustText, "third"), "R3"));
  Delete("r1");
  // The lower-case "r1" found "R1", as name lookup ignores case. Task T1 loses its registry entry
  // too, although just its response was named.
  ASSERT_EQ(p1->Responses.size(), 2u);
  EXPECT_EQ(p1->Responses[0]->Name, "R2");
  EXPECT_EQ(p1->Responses[1]->Name, "R3");
  EXPECT_EQ(b->FindNamed("R1"), nullptr);
  EXPECT_EQ(b->FindNamed("T1"), nullptr);
}

TEST_F(DeleteObjectTest, EachPartOfAPatternLeavesItsOwnList) {
  p1->AddFragment(Named(MakeFragment(kFragOr, "hi"), "F"));
  Delete("T1");
  EXPECT_TRUE(r1->Tasks.empty());
  Delete("F");
  // The pattern had the "hello" fragment plus "F"; one is left, so just the named one was taken.
  EXPECT_EQ(p1->Fragments.size(), 1u);
  Delete("TH");
  EXPECT_TRUE(p1->Thresholds().empty());
  EXPECT_EQ(b->FindNamed("RTH"), nullptr);
  Delete("SR");
  EXPECT_TRUE(p1->StateResponses().empty());
  EXPECT_EQ(b->FindNamed("RSR"), nullptr);
  // Enters the very state the deleted SR was meant for; the pattern must fall back on its own
  // replies.
  b->SwitchState("Angry");
  EXPECT_TRUE(FromP1(b.Ask("hello")));
  EXPECT_EQ(b->FindNamed("P1"), p1);
}

TEST_F(DeleteObjectTest, ResponsesOfThresholdsAndStateResponsesLeaveTheirOwners) {
  Delete("RTH");
  // The threshold itself stays in place with an empty response list, and the pattern's own two
  // responses are untouched.
  EXPECT_TRUE(p1->Thresholds()[0]->Responses.empty());
  Delete("RSR");
  EXPECT_TRUE(p1->StateResponses()[0]->Responses.empty());
  EXPECT_EQ(p1->Responses.size(), 2u);
}

TEST_F(DeleteObjectTest, FragmentDeletionLeavesMarkingsAndLists) {
  PatternClass* before = AddSimplePattern(b.FirstMode(), {}, "", "B");
  before->AddFragment(Named(MakeFragment(kFragDoBefore, ""), "FB"));
  before->AddFragment(Named(MakeFragment(kFragVolition, "1"), "FV"));
  Delete("FB");
  Delete("FV");
  EXPECT_TRUE(before->Fragments.empty());
  // Adding the fragments set the volition flags and put the pattern on the Do-Before list;
  // deleting them undoes neither.
  EXPECT_TRUE(before->HasVolition);
  EXPECT_TRUE(b->HasVolition);
  ASSERT_EQ(b->DoBeforePatterns.size(), 1u);
  EXPECT_EQ(b->DoBeforePatterns[0], before);
}

TEST_F(DeleteObjectTest, PatternGoesWithEverythingItHolds) {
  const size_t patterns = b.FirstMode().Patterns.size();
  Delete("P1");
  EXPECT_EQ(b.FirstMode().Patterns.size(), patterns - 1);
  for (const char* name : {"P1", "R1", "R2", "T1", "TH", "SR", "RTH", "RSR"})
    EXPECT_EQ(b->FindNamed(name), nullptr) << name;
  // The mode still exists but has no patterns left, which is a different reply from the one given
  // when there is no current mode.
  EXPECT_EQ(b.Ask("hello"), "Sorry, I can't answer you because I don't know anything at all yet...");
  // Every name the fixture registered is gone, so no entry can lead to a destroyed part.
  EXPECT_EQ(b->NameRegistry.Count(), 1);  // MyBrain
}

TEST_F(DeleteObjectTest, PatternOnTheDoBeforeListNoLongerFires) {
  PatternClass* before = AddSimplePattern(b.FirstMode(), {}, "before", "B");
  before->AddFragment(MakeFragment(kFragDoBefore, ""));
  // With both markers the pattern is on both lists, so its reply comes once before and once after
  // P1's. Deleting it has to clear both.
  before->AddFragment(MakeFragment(kFragDoAfter, ""));
  EXPECT_TRUE(FromP1(b.Ask("hello"), "before  ", "  before"));
  Delete("B");
  EXPECT_TRUE(b->DoBeforePatterns.empty());
  EXPECT_TRUE(b->DoAfterPatterns.empty());
  EXPECT_EQ(b.Ask("hello"), "first");
}

TEST_F(DeleteObjectTest, ModeBeforeTheCurrentOneShiftsWhatTheIndexDesignates) {
  AddModes({"M2", "M3", "M4"});
  b->SwitchMode("M3");
  ASSERT_EQ(b->CurrentMode, 2);
  // The index itself is not moved, just tested against the new size. Default, M2, M3, M4 with
  // index 2 becomes Default, M3, M4, where index 2 is still valid.
  Delete("M2");
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"Default", "M3", "M4"}));
  EXPECT_EQ(b->CurrentMode, 2);  // now M4, the mode that followed M3
  // The current mode being last, a deletion before it leaves no mode there.
  Delete("M3");
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"Default", "M4"}));
  // Two modes are left, so index 2 is out of range and turns into -1; there is no fallback to a
  // mode that remains.
  EXPECT_EQ(b->CurrentMode, -1);
  EXPECT_EQ(b.Ask("hello"), kNoModeReply);
}

TEST_F(DeleteObjectTest, CurrentModeGivesWayToItsSuccessorOrToNone) {
  AddModes({"M2", "M3"});
  AddSimplePattern(*b->Modes()[2], {"hello"}, "from M3");
  b->SwitchMode("M2");
  Delete("M2");
  // M3 slides from position 2 into position 1, so the unchanged index now selects it.
  EXPECT_EQ(b->CurrentMode, 1);
  EXPECT_EQ(b.Ask("hello"), "from M3");
  Delete("M3");
  EXPECT_EQ(b->CurrentMode, -1);
  EXPECT_EQ(b.Ask("hello"), kNoModeReply);
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"Default"}));
}

TEST_F(DeleteObjectTest, BrainWithoutModesStillAnswers) {
  // The default mode carries no registered object name, so it needs one before it can be deleted
  // by name.
  b->RegisterName("D", b->Modes()[0]);
  Delete("D");
  EXPECT_TRUE(b->Modes().empty());
  EXPECT_TRUE(b->Modes().Names().Empty());
  EXPECT_EQ(b->CurrentMode, -1);
  EXPECT_EQ(b->FindNamed("P1"), nullptr);
  EXPECT_EQ(b.Ask("hello"), kNoModeReply);
  // Both clause runs have to cope with an empty mode list.
  b->RunInitializeClauses();
  b->RunFinalizeClauses();
}

TEST_F(DeleteObjectTest, CollectionOnlyLeavesTheCollectionRegistry) {
  auto c = Named(std::make_unique<DataCollectionClass>(), "C");
  DataCollectionClass* colours = c.get();
  // "Colours" is the collection's name and "C" its object name; deletion goes by the object name.
  b->AddCollection("Colours", std::move(c));
  colours->AddMember("red");
  Delete("C");
  EXPECT_EQ(b->FindCollection("Colours"), nullptr);
  EXPECT_EQ(b->FindNamed("C"), nullptr);
  // Still owned by the brain, so other names may still reach it.
  ASSERT_EQ(b->Owned.Collections.size(), 1u);
  EXPECT_EQ(b->Owned.Collections[0].get(), colours);
}

TEST_F(DeleteObjectTest, DisplacedCollectionLeavesItsSuccessorRegistered) {
  auto old_one = Named(std::make_unique<DataCollectionClass>(), "Old");
  b->AddCollection("Colours", std::move(old_one));
  auto new_one = std::make_unique<DataCollectionClass>();
  DataCollectionClass* successor = new_one.get();
  b->AddCollection("Colours", std::move(new_one));
  Delete("Old");
  // The collection registry must be searched by object, not by name: both collections are called
  // "Colours", and a search by name would unregister the successor.
  EXPECT_EQ(b->FindCollection("Colours"), successor);
}

// Procedure "Order" (object "PR") with steps "Ask" ("ST1", holding step
// pattern "SP") and "Confirm" ("ST2"), and procedure "Other" ("PR2").
struct DeleteProcTest : DeleteObjectTest {
  ProcClass* order = nullptr;
  StepClass* ask = nullptr;
  void SetUp() override {
    // The base fixture comes first, so pattern P1 and its parts are present in these tests as
    // well.
    DeleteObjectTest::SetUp();
    auto proc = Named(std::make_unique<ProcClass>(), "PR");
    order = proc.get();
    b->AddProcedure("Order", std::move(proc));
    auto s1 = Named(std::make_unique<StepClass>(), "ST1");
    ask = s1.get();
    s1->Prompt = "What?";
    order->AddStep("Ask", std::move(s1));
    auto s2 = Named(std::make_unique<StepClass>(), "ST2");
    s2->Prompt = "Sure?";
    order->AddStep("Confirm", std::move(s2));
    ask->AddStepPattern(Named(std::make_unique<StepPatternClass>(), "SP"));
    ask->StepPatterns[0]->AddFragment(Named(MakeFragment(kFragAnd, "x"), "SPF"));
    ask->StepPatterns[0]->AddResponse(Named(MakeResponse(kRespJustText, "ok"), "SPR"));
    b->AddProcedure("Other", Named(std::make_unique<ProcClass>(), "PR2"));
  }
};

TEST_F(DeleteProcTest, StepPatternPartsAndStepPatterns) {
  Delete("SPF");
  EXPECT_TRUE(ask->StepPatterns[0]->Fragments.empty());
  Delete("SPR");
  EXPECT_TRUE(ask->StepPatterns[0]->Responses.empty());
  Delete("SP");
  EXPECT_TRUE(ask->StepPatterns.empty());
  b->ActivateProc("Order");
  // Takes away the output that the activation left, so the next reply can be compared whole.
  b.Drain();
  EXPECT_EQ(b.Ask("x"), "There are no patterns for this procedure step!  I can not proceed!  What?");
}

TEST_F(DeleteProcTest, StepLeavesStepsAndStepNamesTogether) {
  // Renamed first: the entry still goes by position, so the lists stay
  // parallel and "Confirm" is still found.
  ModifyNamedObject(*b, "ST1", "THENAME", "Confirm");
  Delete("ST1");
  ASSERT_EQ(order->Steps.size(), 1u);
  ASSERT_EQ(order->StepNames.Count(), 1);
  EXPECT_EQ(order->StepNames[0], "Confirm");
  // Steps[0] is now ST2, which proves that name and step were removed at the same position.
  EXPECT_EQ(order->FindStep("Confirm"), order->Steps[0].get());
  EXPECT_EQ(order->FindStep("Ask"), nullptr);
  EXPECT_EQ(b->FindNamed("SPR"), nullptr);
  b->ActivateProc("Order");  // its start step is gone
  EXPECT_EQ(b->CurrentStepOf(*order), "");
  b->GotoProcStep("Ask");
  // Going to a step that no longer exists leaves the current step as it was, here empty.
  EXPECT_EQ(b->CurrentStepOf(*order), "");
  b->GotoProcStep("Confirm");
  EXPECT_EQ(b->CurrentStepOf(*order), "Confirm");
}

TEST_F(DeleteProcTest, ProcedureIndexesFollowTheModeRules) {
  b->ActivateProc("Other");
  ASSERT_EQ(b->CurrentProc, 1);
  Delete("PR");
  // Index 1 is past the end of the one procedure left, so it becomes -1 although "Other" itself
  // was not deleted. Activating it again gives index 0.
  EXPECT_EQ(b->CurrentProc, -1);  // the current one was last: nothing there now
  ASSERT_EQ(b->Procs().size(), 1u);
  EXPECT_EQ(b->Procs().Names()[0], "Other");
  EXPECT_EQ(b->Procs().Names().At(0).Object, b->Procs()[0]);
  b->ActivateProc("Other");
  EXPECT_EQ(b->CurrentProc, 0);
  Delete("PR2");
  EXPECT_EQ(b->CurrentProc, -1);
  EXPECT_TRUE(b->Procs().Names().Empty());
  EXPECT_TRUE(FromP1(b.Ask("hello")));
}

TEST_F(DeleteProcTest, CurrentProcedureGivesWayToItsSuccessor) {
  b->ActivateProc("Order");
  Delete("PR");
  // "Other" moves into position 0 and so becomes the current procedure without having been
  // activated.
  EXPECT_EQ(b->CurrentProc, 0);
  EXPECT_EQ(b->CurrentProcObject()->ProcName, "Other");
}

TEST_F(DeleteObjectTest, BrainLosesOnlyItsEntry) {
  Delete("MyBrain");
  EXPECT_EQ(b->FindNamed("MyBrain"), nullptr);
  // With the registry entry gone the name reaches nothing, so the current mode stays 0 and is not
  // set to -1. The brain itself goes on answering.
  ModifyNamedObject(*b, "MyBrain", "CURRENTMODE", "-1");
  EXPECT_EQ(b->CurrentMode, 0);
  EXPECT_TRUE(FromP1(b.Ask("hello")));
}

TEST_F(DeleteObjectTest, ObjectUnderTwoNamesLosesBothEntries) {
  b->RegisterName("Greeting", p1);
  Delete("Greeting");
  // One deletion destroys the pattern, whichever of its names was used, so all its registry
  // entries have to go with it.
  EXPECT_TRUE(b.FirstMode().Patterns.empty());
  // The other name must not reach a destroyed pattern.
  EXPECT_EQ(b->FindNamed("P1"), nullptr);
  Delete("P1");
  ModifyNamedObject(*b, "P1", "HITCOUNT", "3");
  // Neither deleting nor modifying through the stale name leaves any output behind.
  EXPECT_EQ(b.Drain(), "");
}

TEST_F(DeleteObjectTest, NameSharedByTwoObjectsDeletesTheFirstOnly) {
  PatternClass* twin = AddSimplePattern(b.FirstMode(), {"bye"}, "ciao", "P1");
  Delete("P1");
  ASSERT_EQ(b.FirstMode().Patterns.size(), 1u);
  EXPECT_EQ(b.FirstMode().Patterns[0].get(), twin);
  // The second entry under the same name survives and now answers the lookup; removing entries by
  // name alone would have lost it.
  EXPECT_EQ(b->FindNamed("P1"), twin);
}

TEST_F(DeleteObjectTest, ResponseDeletingItsOwnPatternFinishes) {
  r1->ResponseType = kTaskDeleteObject;
  // For this response type the text names the object to delete and is also the reply, so the
  // expected answer is "P1".
  r1->OutText = "P1";
  Delete("R2");  // so that R1 is chosen
  EXPECT_EQ(b.Ask("hello"), "P1");
  EXPECT_TRUE(b.FirstMode().Patterns.empty());
  EXPECT_EQ(b->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  // The pattern's name is still recorded as the last one fired, although the pattern was deleted
  // during its own response.
  EXPECT_EQ(b->LastPat, "P1");
}

TEST_F(DeleteObjectTest, TaskListStopsOnceItsResponseIsGone) {
  r1->ResponseType = kRespTaskList;
  r1->OutText = "reply";
  Delete("T1");  // through the engine: the registry must not keep it
  r1->AddTask(MakeTask(kRespJustText, "before"));
  r1->AddTask(MakeTask(kTaskDeleteObject, "P1"));
  r1->AddTask(MakeTask(kRespJustText, "after"));
  Delete("R2");
  // The task after the deletion is skipped, but the response's own text is still given: the tasks'
  // output comes first, then "reply".
  EXPECT_EQ(b.Ask("hello"), "before  reply");
  EXPECT_TRUE(b.FirstMode().Patterns.empty());
}

TEST_F(DeleteObjectTest, ResponseDeletingItsOwnModeFinishes) {
  AddModes({"M2"});
  b->RegisterName("Main", b->Modes()[0]);
  r1->ResponseType = kRespTaskList;
  r1->OutText = "gone";
  Delete("T1");  // through the engine: the registry must not keep it
  r1->AddTask(MakeTask(kTaskDeleteObject, "Main"));
  Delete("R2");
  EXPECT_EQ(b.Ask("hello"), "gone");
  EXPECT_EQ(ModeNames(), (std::vector<std::string>{"M2"}));
  // M2 moved into position 0, so the index stays valid. It has no patterns, hence the reply
  // expected next.
  EXPECT_EQ(b->CurrentMode, 0);
  EXPECT_EQ(b.Ask("hello"), "Sorry, I can't answer you because I don't know anything at all yet...");
}

TEST_F(DeleteObjectTest, DoBeforePatternDeletingItselfAndTheNext) {
  PatternClass* first = AddSimplePattern(b.FirstMode(), {}, "", "B1");
  first->AddFragment(MakeFragment(kFragDoBefore, ""));
  first->Responses[0]->ResponseType = kRespTaskList;
  // B2 goes first, while B1 is still running, and then B1 itself, so the Do-Before list shrinks by
  // two while it is being worked through.
  first->Responses[0]->AddTask(MakeTask(kTaskDeleteObject, "B2"));
  first->Responses[0]->AddTask(MakeTask(kTaskDeleteObject, "B1"));
  PatternClass* second = AddSimplePattern(b.FirstMode(), {}, "second before", "B2");
  second->AddFragment(MakeFragment(kFragDoBefore, ""));
  // "second before" must be absent from the reply, because B2 was deleted before its turn came.
  EXPECT_TRUE(FromP1(b.Ask("hello")));  // B1's empty reply joins as nothing
  EXPECT_TRUE(b->DoBeforePatterns.empty());
  EXPECT_EQ(b.FirstMode().Patterns.size(), 1u);
}

}  // namespace
}  // namespace velmor
