// The engine-call boundary: the outermost call owns the call's state, calls
// nested in it share that state, and what is detached during a call lives
// until the outermost call returns.
#include <gtest/gtest.h>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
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

}  // namespace
}  // namespace velmor
