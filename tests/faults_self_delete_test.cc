// Deleting the objects that are running from inside their own task list: a
// Delete Object task that removes its own task, its response, its pattern,
// its mode, or the procedure or step whose step pattern runs it. The run
// must end or go on as documented, never on destroyed objects, and the
// brain must go on answering and save a script that reads back cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "script/script_reader.h"
#include "script/script_writer.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;
using Lines = std::vector<std::string>;

// "go" runs the task list of response R of pattern P in the first mode
// (named DefaultMode); "quiz" starts procedure Q, whose step S runs the
// same kind of list for the answer "answer". TARGET is what they delete.
Lines Brain(const std::string& target) {
  return {
      "Name-Object {DefaultMode}",  // names the first mode
      "For-Mode 0,0",
      "  Name-Object {P}",
      "  Fragment AND,0,0, {go}, {}, {}",
      "  Response {reply of R},Task List,{},{}",
      "  Name-Object {R}",
      "    Task {before},Just Text,{},{}",
      "    Task {" + target + "},Delete Object,{},{}",
      "    Name-Object {T}",
      "    Task {after},Just Text,{},{}",
      "For-Mode 0,0",
      "  Fragment AND,0,0, {hello}, {}, {}",
      "  Response {hi},Just Text,{},{}",
      "For-Mode 0,0",
      "  Fragment AND,0,0, {quiz}, {}, {}",
      "  Response {},Start Proc,{Quiz},{}",
      "Mode {Spare}",
      "For-Mode 0,0",
      "  Fragment AND,0,0, {hello}, {}, {}",
      "  Response {hi from the spare mode},Just Text,{},{}",
      "Procedure {Quiz}",
      "Name-Object {Q}",
      "Step {ask},{Your answer?}",
      "Name-Object {S}",
      "  For-Step",
      "    Fragment AND,0,0, {answer}, {}, {}",
      "    Response {step reply},Task List,{},{}",
      "      Task {step before},Just Text,{},{}",
      "      Task {" + target + "},Delete Object,{},{}",
      "      Task {step after},Just Text,{},{}",
  };
}

struct DeleteCase {
  const char* target;
  const char* input;   // runs the list that deletes target ("quiz" is asked first)
  const char* reply;   // to that input
  const char* hello;   // the answer to "hello" afterwards
  const char* again;   // the answer to the same input once more, when it tells
};

TEST(FaultsSelfDelete, RunningObjectsDeletedFromTheirOwnTaskList) {
  const DeleteCase cases[] = {
      // The list goes on; the task after the deleted one moved into its
      // place, which the run has passed.
      {"T", "go", "before  reply of R", "hi", "before  after  reply of R"},
      // The run stops at once; its response still speaks its reply text.
      {"R", "go", "before  reply of R", "hi", ""},
      {"P", "go", "before  reply of R", "hi", "hi"},
      // The first mode goes; its successor takes its index.
      {"DefaultMode", "go", "before  reply of R", "hi from the spare mode", "hi from the spare mode"},
      // The running procedure goes: no procedure is active any more.
      {"Q", "answer", "step before  step reply", "hi", nullptr},
      // The running step goes: it has no prompt to give, and from then on
      // the procedure reports that it has no current step.
      {"S", "answer", "step before  step reply  ",
       "There is a problem with the procedure Quiz.  There is not a current step!  ", nullptr},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.target);
    TestBrain tb;
    ReadScriptLines(*tb, Brain(c.target));
    ASSERT_TRUE(tb.messages.empty()) << tb.messages.front();
    if (std::string(c.input) == "answer") {
      ASSERT_EQ(tb.Ask("quiz"), "Your answer?  ");  // the prompt, then the empty reply
    }
    EXPECT_EQ(tb.Ask(c.input), c.reply);
    EXPECT_EQ(tb->FindNamed(c.target), nullptr);
    EXPECT_EQ(tb.Ask("hello"), c.hello);
    if (c.again) {
      EXPECT_EQ(tb.Ask(c.input), c.again);
    }
    EXPECT_EQ(tb->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone

    // The saved script holds no trace of the deleted object and reads back
    // without an error.
    const std::string saved = WriteScriptText(*tb);
    EXPECT_EQ(saved.find("Name-Object {" + std::string(c.target) + "}"), std::string::npos);
    TestBrain again;
    test::TempDir dir;
    test::WriteFileBytes(dir.File("saved.vlf"), saved);
    ReadScriptFile(*again, dir.File("saved.vlf"));
    EXPECT_TRUE(again.messages.empty());
  }
}

}  // namespace
}  // namespace velmor
