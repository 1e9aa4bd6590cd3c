// Runaway scripts: task loops and Submit This chains that nest as deep as
// the engine lets them and spread at every level. Each must return, leave
// no nesting count behind, and leave a brain that answers the next input
// with a fresh budget. (No timing is asserted: the point is that they end.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/task.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;
using Lines = std::vector<std::string>;

// Answers "hello", and "count" with a bounded loop that counts N up to 5.
const Lines kOrdinaryPatterns = {
    "For-Mode 0,0",
    "  Fragment AND,0,0, {hello}, {}, {}",
    "  Response {hi there},Just Text,{},{}",
    "For-Mode 0,0",
    "  Fragment AND,0,0, {count}, {}, {}",
    "  Response {counted ^Fact{N}},Task List,{},{}",
    "    Task {},Assignment,{N},{0}",
    "    Task {},Set Label,{again},{}",
    "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
    "    Task {},BranchIf,{again},{^Fact{N}<5}",
    "    Task {N is ^Fact{N}},Just Text,{},{}",
};

struct RunawayCase {
  const char* name;
  Lines script;       // "go" starts the runaway
  int go_hits = -1;   // the hits of the first pattern after it, when known
};
void PrintTo(const RunawayCase& c, std::ostream* os) { *os << c.name; }

class FaultsRunaway : public ::testing::TestWithParam<RunawayCase> {};

TEST_P(FaultsRunaway, EndsAndLeavesABrainThatAnswers) {
  TestBrain tb;
  ReadScriptLines(*tb, GetParam().script);
  ReadScriptLines(*tb, kOrdinaryPatterns);
  ASSERT_TRUE(tb.messages.empty()) << tb.messages.front();

  tb.Ask("go");
  if (GetParam().go_hits >= 0) {
    EXPECT_EQ(tb->HitCount(*tb->Modes()[0]->Patterns[0]), GetParam().go_hits);
  }
  EXPECT_EQ(tb->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone

  EXPECT_EQ(tb.Ask("hello"), "hi there");
  // The budget of the runaway call is not carried into the next one.
  EXPECT_EQ(tb.Ask("count"), "N is 5  counted #");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultsRunaway,
    ::testing::Values(
        // Every level of a 64-deep Submit This chain runs a loop of a
        // million steps once the level below it returns.
        RunawayCase{"LoopAtEveryLevelOfTheChain",
                    {"For-Mode 0,0",
                     "  Fragment AND,0,0, {go}, {}, {}",
                     "  Response {},Task List,{},{}",
                     "    Task {},Submit This,{go},{}",
                     "    Task {},Set Label,{L},{}",
                     "    Task {},Goto,{L},{}"},
                    kMaxCycleNesting},
        // The loop itself submits: every step of every level starts a
        // whole chain below it.
        RunawayCase{"SubmitInsideTheLoop",
                    {"For-Mode 0,0",
                     "  Fragment AND,0,0, {go}, {}, {}",
                     "  Response {},Task List,{},{}",
                     "    Task {},Set Label,{L},{}",
                     "    Task {},Submit This,{go},{}",
                     "    Task {},Goto,{L},{}"},
                    kMaxCycleNesting},
        // Two Do-Before patterns that both submit the input double the
        // cycles at every level, without a task (while the state that "go"
        // sets for its nested cycle holds).
        RunawayCase{"TwoDoBeforePatternsThatSubmit",
                    {"State {Spinning}",
                     "For-Mode 0,0",
                     "  Fragment AND,0,0, {go}, {}, {}",
                     "  Response {},Task List,{},{}",
                     "    Task {},State Change,{Spinning},{}",
                     "    Task {},Submit This,{again},{}",
                     "    Task {},Reset State,{},{}",
                     "For-Mode 0,0",
                     "  Fragment Do-Before,0,0, {}, {}, {}",
                     "  For-State {Spinning}",
                     "    Response {},Submit This,{again},{}",
                     "For-Mode 0,0",
                     "  Fragment Do-Before,0,0, {}, {}, {}",
                     "  For-State {Spinning}",
                     "    Response {},Submit This,{again},{}"}},
        // Do Response For a pattern whose tasks loop over the same call.
        RunawayCase{"DoResponseForInsideALoop",
                    {"For-Mode 0,0",
                     "  Fragment AND,0,0, {go}, {}, {}",
                     "  Response {},Do Response For,{Spin},{}",
                     "For-Mode 0,0",
                     "  Name-Object {Spin}",
                     "  Fragment AND,0,0, {never matched}, {}, {}",
                     "  Response {},Task List,{},{}",
                     "    Task {},Set Label,{L},{}",
                     "    Task {},Do Response For,{Spin},{}",
                     "    Task {},Goto,{L},{}"}}),
    [](const ::testing::TestParamInfo<RunawayCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmor
