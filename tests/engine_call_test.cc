// The engine-call boundary: the outermost call owns the call's state, calls
// nested in it share that state, and what is detached during a call lives
// until the outermost call returns. A turn nested in another (Submit This)
// is seen by the observer of the turn it runs in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/score_observer.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;

// A detached object that says when it is destroyed.
struct Probe : TaskClass {
  explicit Probe(bool& gone) : gone_(gone) {}
  ~Probe() override { gone_ = true; }
  bool& gone_;
};

TEST(EngineCallTest, TheOutermostCallOwnsTheStateAndTheDetachedObjects) {
  TestBrain tb;
  bool gone = false;
  {
    EngineCall outer(*tb);
    EXPECT_EQ(tb->Engine->Call, &outer.State());
    {
      EngineCall inner(*tb);
      EXPECT_EQ(&inner.State(), &outer.State());
      inner.State().CallCycles = 7;
      tb->Detach(std::make_unique<Probe>(gone));
    }
    EXPECT_FALSE(gone);
    EXPECT_EQ(outer.State().CallCycles, 7);
  }
  EXPECT_TRUE(gone);
  EXPECT_EQ(tb->Engine->Call, nullptr);
  // The next call starts afresh.
  {
    EngineCall next(*tb);
    EXPECT_EQ(next.State().CallCycles, 0);
    EXPECT_TRUE(next.State().Graveyard.empty());
  }
  // With no call running nothing can run on a detached object: it dies at once.
  gone = false;
  tb->Detach(std::make_unique<Probe>(gone));
  EXPECT_TRUE(gone);
}

// The observer is read when the outermost turn opens and passed on: the
// cycle that a task submits reports to it even if the host switched it off
// meanwhile; the next input's turn reads the switch.
TEST(EngineCallTest, NestedTurnsReportToTheObserverOfTheirTurn) {
  TestBrain tb;
  PatternClass* go = test::AddSimplePattern(tb.FirstMode(), {"go"}, "", "Go");
  go->Responses.clear();
  go->AddResponse(test::MakeResponse(kRespTaskList, ""));
  go->Responses[0]->AddTask(test::MakeTask(kTaskSubmitThis, "", "next"));
  test::AddSimplePattern(tb.FirstMode(), {"next"}, "later", "Next");
  std::vector<std::string> fired;
  ScoreObserver observer;
  observer.OnPatternFired = [&](const PatternClass& p) {
    fired.push_back(p.Name);
    tb->Engine->Observer = nullptr;
  };
  tb->Engine->Observer = &observer;
  EXPECT_EQ(tb.Ask("go"), "later  ");  // the nested reply, then the task list's empty one
  EXPECT_EQ(fired, (std::vector<std::string>{"Go", "Next"}));
  EXPECT_EQ(tb.Ask("next"), "later");
  EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
}  // namespace velmor
