// Work that once grew without bound inside one engine call (the shapes of
// fault_shapes.h): each must end with the answer its bounds give, with the
// budget state that says which bound ended it, and leave a brain whose next
// call starts afresh. Nothing here is timed: what ends a shape is asserted
// through the fuel burnt, the steps taken and the objects made. Most shapes
// run with a lowered fuel limit, which is the same code path as the default
// reached, at a fraction of the time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_support.h"
#include "model/task.h"
#include "engine/engine_call.h"
#include "expand/expand.h"
#include "fault_shapes.h"
#include "model/data_collection.h"
#include "brain/authoring_limits.h"
#include "platform/case_fold.h"
#include "model/reader_state.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::ResolveToString;
using test::TestBrain;

// A lowered fuel limit: a few hundredths of a second of work.
constexpr uint64_t kSmallFuel = 20000000;

// Runs shape's input in one engine call that the test holds open, so that
// the budget state can be read before the call returns; the output is
// returned as GetResponseFor would.
struct ShapeRun {
  TestBrain tb;
  std::string reply;
  uint64_t fuel = 0;
  bool spent = false;
  long steps = 0;

  explicit ShapeRun(const shapes::Shape& shape, uint64_t fuel_limit = 0) {
    ReadScriptLines(*tb, shape.script);
    EXPECT_TRUE(tb.messages.empty()) << tb.messages.front();
    tb->Engine->Fuel = static_cast<int64_t>(fuel_limit);
    {
      EngineCall call(*tb);
      tb->RequestResponseFor(shape.input);
      fuel = tb->CallFuel();
      spent = tb->FuelSpent();
      steps = call.State().CallTaskSteps;
    }
    reply = tb.Drain();
  }
};

// The count of loop rounds a shape left in its fact N.
int Rounds(TestBrain& tb) { return std::atoi(tb->GetFact("N").c_str()); }

TEST(FaultsFuel, TheDefaultLimitAppliesUntilABrainSetsItsOwn) {
  BrainClass brain;
  EXPECT_EQ(brain.CallFuelLimit(), kDefaultCallFuel);
  EXPECT_TRUE(brain.SetFuelLimit(12345));
  EXPECT_EQ(brain.CallFuelLimit(), 12345u);
  EXPECT_FALSE(brain.SetFuelLimit(-1));
  EXPECT_EQ(brain.CallFuelLimit(), 12345u);
  EXPECT_TRUE(brain.SetFuelLimit(0));
  EXPECT_EQ(brain.CallFuelLimit(), kDefaultCallFuel);
  brain.Engine->Fuel = 12345;
  // Outside an engine call nothing is counted.
  EXPECT_TRUE(brain.ChargeFuel(1000000));
  EXPECT_EQ(brain.CallFuel(), 0u);
  EXPECT_FALSE(brain.FuelSpent());
}

// A million-step loop of sorted inserts: the step budget ends it, every
// insert taken, long before the fuel (each insert is logarithmic).
TEST(FaultsFuel, SortedInsertLoopRunsItsStepsWithAllMembers) {
  ShapeRun run(shapes::SortedInsertLoop(1000000));
  EXPECT_GE(run.steps, kMaxCallTaskSteps);  // the step budget ended it
  EXPECT_FALSE(run.spent);
  EXPECT_EQ(run.reply, "done");
  const int n = Rounds(run.tb);
  EXPECT_GT(n, 300000);
  DataCollectionClass* c = run.tb->FindCollection("c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Members.Count(), n);
  // Sorted as one insertion each would have left them.
  for (int i = 1; i < c->Members.Count(); ++i)
    ASSERT_LT(CompareNoCase(c->Members[i - 1], c->Members[i]), 0) << i;
}

TEST(FaultsFuel, MergeLoopEndsAtTheFuelWithTheTargetWhole) {
  ShapeRun run(shapes::MergeLoop(20000), kSmallFuel);
  EXPECT_TRUE(run.spent);
  EXPECT_GE(run.fuel, kSmallFuel);
  const int n = Rounds(run.tb);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 1000);
  EXPECT_EQ(run.tb->FindCollection("dst")->Members.Count(), 20000);
  // The next call has its fuel afresh, and gets as far again.
  EXPECT_EQ(run.tb->CallFuel(), 0u);
  run.tb.Ask("go");
  EXPECT_NEAR(Rounds(run.tb), n, n / 5 + 2);
}

TEST(FaultsFuel, SaveLoopEndsAtTheFuelAndEverySaveIsWhole) {
  test::TempDir dir;
  const std::string file = dir.File("members.txt");
  ShapeRun run(shapes::SaveLoop(file, 20000), kSmallFuel);
  EXPECT_TRUE(run.spent);
  const int n = Rounds(run.tb);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 1000);
  const std::string saved = test::ReadFileBytes(file);
  EXPECT_EQ(saved.rfind("member number 19999\r\n"), saved.size() - 21);
}

// Removing and adding back a member of a large unsorted collection at every
// step costs the size of the collection each time: the fuel ends the loop.
TEST(FaultsFuel, RemoveAddLoopEndsAtTheFuel) {
  ShapeRun run(shapes::RemoveAddLoop(20000), kSmallFuel);
  EXPECT_TRUE(run.spent);
  const int n = Rounds(run.tb);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 1000);
  const DataCollectionClass* src = run.tb->FindCollection("src");
  // The loop may end between the removal and the addition; added back, the
  // member stands at the end and the look-up finds it there.
  const int at = src->Members.IndexOf("member number 5");
  EXPECT_EQ(src->Members.Count(), at < 0 ? 19999 : 20000);
  if (at >= 0) {
    EXPECT_EQ(at, 19999);
  }
}

// 1 MB of near misses: the whole-word test takes the text once per word,
// so the fuel burnt stays a small multiple of the input.
TEST(FaultsFuel, NearMissWordsCostLinearFuel) {
  const shapes::Shape shape = shapes::NearMissWords();
  ShapeRun run(shape);
  EXPECT_EQ(run.reply, "nothing");
  EXPECT_FALSE(run.spent);
  EXPECT_LT(run.fuel, 8 * shape.input.size());

  shapes::Shape found = shape;
  found.input += "how";
  ShapeRun found_run(found);
  EXPECT_EQ(found_run.reply, "how indeed");
}

// A taught pattern of word fragments against 29 KB of input in which only
// the last word is a whole "W": scored in full it wins; out of fuel
// part-way the scoring pass stops, a pattern scored in part is not chosen,
// and the best one so far fires, but no response runs past the fuel.
TEST(FaultsFuel, TaughtPatternScoredInPartCannotWin) {
  shapes::Shape small = shapes::TaughtPattern(1000);
  small.input += "w";
  ShapeRun full(small);
  EXPECT_FALSE(full.spent);
  EXPECT_EQ(full.reply, "pong");

  shapes::Shape shape = shapes::TaughtPattern(10000);
  shape.input += "w";
  ShapeRun cut(shape, kSmallFuel);
  EXPECT_TRUE(cut.spent);
  EXPECT_EQ(cut.reply, "");
  EXPECT_EQ(cut.tb->HitCount(*cut.tb->Modes()[0]->Patterns[0]), 1);
  EXPECT_EQ(cut.tb->HitCount(*cut.tb->Modes()[0]->Patterns[1]), 0);
}

// Past the fuel no task step runs, no response is executed, no cycle
// starts, and texts are used as they stand.
TEST(FaultsFuel, SpentFuelWindsTheCallDown) {
  TestBrain tb;
  ReadScriptLines(*tb, {
                           "For-Mode 0,0",
                           "  Fragment AND,0,0, {count}, {}, {}",
                           "  Response {counted ^Fact{N}},Task List,{},{}",
                           "    Task {},Set Label,{top},{}",
                           "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
                           "    Task {},Goto,{top},{}",
                       });
  tb->AddFact("N", "0");
  tb->Engine->Fuel = 200000;
  tb.Ask("count");
  const int first = std::stoi(tb->GetFact("N"));
  EXPECT_GT(first, 10);
  EXPECT_LT(first, 10000);  // far short of the million steps
  // The next call starts afresh and gets as far again.
  tb.Ask("count");
  EXPECT_NEAR(std::stoi(tb->GetFact("N")), 2 * first, first / 10 + 2);

  // Spent: a cycle does not start (its input is not stacked), a response
  // does not run, an expansion leaves its text.
  EngineCall call(*tb);
  call.State().CallFuel = tb->CallFuelLimit();
  const int inputs = tb->InputStack.Count();
  tb->RequestResponseFor("count");
  EXPECT_EQ(tb->InputStack.Count(), inputs);
  EXPECT_EQ(ExpandText(*tb, "N is ^Fact{N}", "", nullptr, nullptr), "N is ^Fact{N}");
  ResolveToString(*tb->Modes()[0]->Patterns[0]->Responses[0], "");
  EXPECT_EQ(tb.Drain(), "");
}

// A file that includes the next one twice, 22 levels deep, would read four
// million files: the read stops at the file limit, with one message.
TEST(FaultsFuel, DoublingIncludesStopAtTheFileLimit) {
  test::TempDir dir;
  const auto files = shapes::DoublingIncludes(dir.path, 22);
  for (const auto& [name, bytes] : files) test::WriteFileBytes(name, bytes);
  TestBrain tb;
  {
    EngineCall call(*tb);  // the read joins it, so its count can be read
    ReadScriptFile(*tb, files[0].first);
    EXPECT_EQ(call.State().Reader.LoadFiles, kMaxLoadFiles);
  }
  ASSERT_EQ(tb.messages.size(), 1u);
  EXPECT_EQ(tb.messages[0].rfind("Could not include file (more than 10000 files in one read): ", 0), 0u)
      << tb.messages[0];
  EXPECT_EQ(tb->GetFact("level22"), "read");  // the reads before the limit took effect
}

TEST(FaultsFuel, ReadStopsAtTheByteLimitKeepingTheLinesBefore) {
  test::TempDir dir;
  std::string big = "Velmor 9.0 Velmor-Language File\r\nFact {first} = {1}\r\n";
  while (big.size() < 300000) big += "# filler filler filler filler filler filler filler\r\n";
  big += "Fact {last} = {1}\r\n";
  test::WriteFileBytes(dir.File("big.vlf"), big);
  TestBrain tb;
  tb->Engine->LoadLimits.MaxLoadBytes = 100000;
  ReadScriptFile(*tb, dir.File("big.vlf"));
  EXPECT_EQ(tb->GetFact("first"), "1");
  EXPECT_EQ(tb->GetFact("last"), "#");
  ASSERT_EQ(tb.messages.size(), 2u);
  EXPECT_NE(tb.messages[0].find("(more than 100000 bytes in one read)"), std::string::npos) << tb.messages[0];
  EXPECT_EQ(tb.messages[1].rfind("Error reading ", 0), 0u) << tb.messages[1];
}

// A self-teaching loop adds patterns until the authoring limit, says so
// once, and adds nothing in later calls.
TEST(FaultsFuel, SelfTeachingLoopStopsAtTheAuthoringLimit) {
  TestBrain tb;
  ReadScriptLines(*tb, shapes::SelfTeachingLoop().script);
  tb.Ask("go");
  const size_t patterns = tb->Modes()[0]->Patterns.size();
  EXPECT_LE(tb->Engine->AuthoredObjects, kMaxAuthoredObjects);
  EXPECT_GT(tb->Engine->AuthoredObjects, kMaxAuthoredObjects - 10);
  EXPECT_GT(patterns, 1000u);
  ASSERT_EQ(tb.messages.size(), 1u);
  EXPECT_EQ(tb.messages[0].rfind("Self-authoring limit reached", 0), 0u) << tb.messages[0];
  tb.Ask("go");
  EXPECT_EQ(tb->Modes()[0]->Patterns.size(), patterns);
  EXPECT_EQ(tb.messages.size(), 1u);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

// A file costs the call its opening besides its bytes (and a member file
// each of its lines): many small files are as dear as their count, not
// only as their size.
TEST(FaultsFuel, AFileIsChargedItsOpeningAndItsBytes) {
  test::TempDir dir;
  const std::string members = "tea\r\ncoffee\r\nmilk\r\n";
  const std::string file = dir.File("drinks.txt");
  test::WriteFileBytes(file, members);
  TestBrain tb;
  tb->AddMember("drinks", "old");
  {
    EngineCall call(*tb);
    tb->LoadCollection("drinks", file);
    EXPECT_EQ(tb->CallFuel(), kFuelPerFile + members.size() + 3 * kFuelPerMember);
  }
  ReadScriptLines(*tb, {"For-Mode 0,0", "  Response {logged},Log This,{" + dir.File("log.txt") + "},{a line}"});
  {
    EngineCall call(*tb);
    const uint64_t before = tb->CallFuel();
    tb->GetResponseFor("x");
    // The cycle, the fragment-free pattern, the response and its two
    // texts; the file: its opening and its line.
    const uint64_t log_this = tb->CallFuel() - before;
    EXPECT_GE(log_this, kFuelPerFile + std::string("a line").size());
    EXPECT_LT(log_this, kFuelPerFile + 2 * kFuelPerCycle);
  }
}

}  // namespace
}  // namespace velmor
