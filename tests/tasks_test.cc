// The task interpreter: labels, jumps, the step limit, and the task
// actions that need no other subsystem (Log This, CallDLL, procedure calls,
// Submit This, Do Response For).
#include <gtest/gtest.h>

#include "test_support.h"

namespace velmor {
namespace {

using test::MakeResponse;
using test::MakeTask;
using test::ResolveToString;
using test::RunTaskList;
using test::TestBrain;

const std::string kPlugin = std::string(VELMOR_TEST_LIB_DIR) + "/libvelmortestplugin.so";

// A brain with one pattern whose response runs a task list.
struct TaskFixture : ::testing::Test {
  TestBrain b;
  PatternClass* pattern = nullptr;
  ResponseClass* list = nullptr;

  void SetUp() override {
    auto p = std::make_unique<PatternClass>();
    p->Name = "Runner";
    pattern = p.get();
    b.FirstMode().AddPattern(std::move(p));
    auto r = MakeResponse(kRespTaskList, "");
    list = r.get();
    pattern->AddResponse(std::move(r));
  }
  TaskClass* Add(uint8_t type, const std::string& out, const std::string& name = "",
                 const std::string& value = "", const std::string& object_name = "") {
    auto t = MakeTask(type, out, name, value);
    t->Name = object_name;
    TaskClass* raw = t.get();
    list->AddTask(std::move(t));
    return raw;
  }
  std::string Run() {
    RunTaskList(*list, "input");
    return b.Drain();
  }
};

TEST_F(TaskFixture, JustTextTasksSpeakInOrder) {
  Add(kRespJustText, "one");
  Add(kRespJustText, "two");
  EXPECT_EQ(Run(), "one  two");
}

TEST_F(TaskFixture, GotoJumpsPastItsLabel) {
  Add(kRespJustText, "a");
  Add(kTaskGoto, "", " skip ");
  Add(kRespJustText, "never");
  Add(kTaskSetLabel, "", "SKIP");
  Add(kRespJustText, "b");
  Add(kTaskGoto, "", "missing label");
  Add(kRespJustText, "c");
  EXPECT_EQ(Run(), "a  b  c");
}

TEST_F(TaskFixture, DuplicateLabelsJumpToTheEntryFirstInTextOrder) {
  // Labels at positions 3 and 10: "L=10" sorts before "L=3".
  Add(kTaskGoto, "", "L");     // 0
  Add(kRespJustText, "1");     // 1
  Add(kRespJustText, "2");     // 2
  Add(kTaskSetLabel, "", "L"); // 3
  Add(kRespJustText, "4");     // 4
  for (int i = 5; i < 10; ++i) Add(kRespJustText, std::to_string(i));
  Add(kTaskSetLabel, "", "L"); // 10
  Add(kRespJustText, "11");    // 11
  EXPECT_EQ(Run(), "11");
}

TEST_F(TaskFixture, LabelWithAnEqualsSignNeverMatches) {
  Add(kTaskGoto, "", "a=b");
  Add(kRespJustText, "kept");
  Add(kTaskSetLabel, "", "a=b");
  Add(kRespJustText, "end");
  EXPECT_EQ(Run(), "kept  end");
}

TEST_F(TaskFixture, EndlessLoopEndsAtTheStepLimit) {
  Add(kTaskSetLabel, "", "top", "", "LabelTask");
  Add(kTaskGoto, "", "top", "", "GotoTask");
  Run();
  // The label runs once; from then on every step is the Goto, which jumps
  // back past the label, until the millionth step.
  EXPECT_EQ(b->LastTask, "GotoTask");
}

TEST_F(TaskFixture, BranchIfWithAMissingLabelDoesNothing) {
  Add(kTaskBranchIf, "", "nowhere", "true");
  Add(kRespJustText, "next");
  EXPECT_EQ(Run(), "next");
}

TEST_F(TaskFixture, TasksWithoutActionOnlySetLastTask) {
  Add(kRespNone, "x", "", "", "T0");
  Add(kRespNested, "x", "", "", "T3");
  Add(kRespTaskList, "x", "", "", "T9");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(b->LastTask, "T9");
}

TEST_F(TaskFixture, ConversationTasks) {
  b->AddMode("Quiz", std::make_unique<KnowledgeClass>());
  Add(kRespModeChange, "", "Quiz");
  Add(kRespAssignment, "", "colour", "green");
  Add(kRespStateChange, "", "Curious");
  Run();
  EXPECT_EQ(b->CurrentMode, 1);
  EXPECT_EQ(b->GetFact("colour"), "green");
  EXPECT_EQ(b->GetCurrentState(), "Curious");
  b->SetHitCount(*pattern, 5);
  Add(kRespResetState, "");
  Add(kRespResetHits, "");
  Run();
  EXPECT_EQ(b->CurrentState, -1);
  EXPECT_EQ(b->HitCount(*pattern), 0);
}

TEST_F(TaskFixture, LogThisAppendsLinesWithCRLF) {
  test::TempDir dir;
  const std::string log = dir.File("log.txt");
  Add(kTaskLogThis, "", log, "hello");
  Run();
  EXPECT_EQ(test::ReadFileBytes(log), "hello\r\n");
  Run();
  EXPECT_EQ(test::ReadFileBytes(log), "hello\r\nhello\r\n");
  list->Tasks.clear();
  Add(kTaskLogThis, "", dir.File("no/such/dir/log.txt"), "lost");
  Add(kRespJustText, "goes on");
  EXPECT_EQ(Run(), "goes on");
}

TEST_F(TaskFixture, CallDLLStoresTheResultAsAFact) {
  Add(kTaskCallDLL, "abc", kPlugin, "upper");  // function names are exact
  Run();
  EXPECT_EQ(b->GetFact("upper"), "#");
  list->Tasks.clear();
  Add(kTaskCallDLL, "abc", kPlugin, "Upper");
  Run();
  EXPECT_EQ(b->GetFact("Upper"), "ABC");
  list->Tasks.clear();
  Add(kTaskCallDLL, "abc", kPlugin, "UpperTwo");
  Add(kTaskCallDLL, "abc", kPlugin, "NoNul");
  Add(kTaskCallDLL, "abc", kPlugin, "Nothing");
  Add(kTaskCallDLL, "abc", kPlugin, "Throws");
  Add(kTaskCallDLL, "abc", "/no/such/lib.so", "Upper");
  Run();
  EXPECT_EQ(b->GetFact("UpperTwo"), "AB");
  EXPECT_EQ(b->GetFact("NoNul"), std::string(512, 'x'));  // never read past the buffer
  EXPECT_EQ(b->GetFact("Nothing"), "#");
  EXPECT_EQ(b->GetFact("Throws"), "#");
  EXPECT_EQ(b->Libraries.Count(), 1);  // the missing library was not cached
}

TEST_F(TaskFixture, CallProcAndProcReturnNestLastInFirstOut) {
  for (const char* name : {"Outer", "Inner"}) {
    auto proc = std::make_unique<ProcClass>();
    auto step = std::make_unique<StepClass>();
    step->Prompt = std::string(name) + " prompt";
    proc->AddStep(std::string(name) + "Step", std::move(step));
    b->AddProcedure(name, std::move(proc));
  }
  b->ActivateProc("Outer");
  b.Drain();
  Add(kTaskCallProc, "", "Inner");
  EXPECT_EQ(Run(), "Inner prompt");
  EXPECT_EQ(b->CurrentProc, 1);
  list->Tasks.clear();
  Add(kTaskProcReturn, "");
  EXPECT_EQ(Run(), "Outer prompt");
  EXPECT_EQ(b->CurrentProc, 0);
}

TEST_F(TaskFixture, DoResponseForFiresWithTheEmptyInput) {
  test::AddSimplePattern(b.FirstMode(), {"never"}, "other fired", "Other");
  Add(kTaskDoResponseFor, "", "Other");
  EXPECT_EQ(Run(), "other fired");
}

TEST_F(TaskFixture, SubmitThisRunsANestedCycle) {
  test::AddSimplePattern(b.FirstMode(), {"nested"}, "nested reply");
  Add(kRespJustText, "before");
  Add(kTaskSubmitThis, "", "nested input");
  Add(kRespJustText, "after");
  EXPECT_EQ(Run(), "before  nested reply  after");
  EXPECT_EQ(b->FromInputStack("0"), "nested input");
}

// A and B are expanded in that order, in a task as in a response: expansion
// has lasting effects (here the member cache that "^Member{c|1}" fills and
// "^Member{c}" then reads within the same input).
TEST_F(TaskFixture, TheNameIsExpandedBeforeTheValue) {
  b->AddMember("colors", "blue");
  b->AddMember("colors", "red");
  struct Case {
    uint8_t type;
    bool in_response;
  };
  for (const Case& c : {Case{kRespAssignment, false}, Case{kRespAssignment, true},
                        Case{kTaskAddToCollection, false}, Case{kTaskAddToCollection, true}}) {
    SCOPED_TRACE(testing::Message() << int{c.type} << (c.in_response ? " response" : " task"));
    // A new input stamp, so that the cache of the previous case is stale.
    b.now += 1;
    b->LastInput = b.now;
    b->Facts.Clear();
    b->ClearCollection("red");
    // "red and blue": the first member found is "blue", the member at index 1
    // among the input's words is "red".
    if (c.in_response) {
      auto r = MakeResponse(c.type, "", "^Member{colors|1}", "^Member{colors}");
      ResponseClass* raw = r.get();
      pattern->AddResponse(std::move(r));
      ResolveToString(*raw, "red and blue");
    } else {
      list->Tasks.clear();
      Add(c.type, "", "^Member{colors|1}", "^Member{colors}");
      RunTaskList(*list, "red and blue");
    }
    if (c.type == kRespAssignment) EXPECT_EQ(b->GetFact("red"), "red");
    else EXPECT_TRUE(b->IsInCollection("red", "red"));
  }
}

}  // namespace
}  // namespace velmor
