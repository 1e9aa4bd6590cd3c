// Regression tests for faults that fuzzing found, each named after what
// broke; the inputs are also in the fuzz corpora.
#include <gtest/gtest.h>

#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

TEST(FuzzRegression, StepRedefinedInsideAnUnnamedProcedureKeepsTheReaderSafe) {
  // A PROCEDURE line without a name gives a procedure the brain does not
  // keep; a step defined twice inside it displaced the first, and the
  // reader's current step pattern pointed into freed memory.
  test::TestBrain b;
  ReadScriptLines(*b, {"Procedure Order}", "Step {a},{Size?}", "For-Step", "Step {a},{Again?}",
                       "Fragment OR,0,2, {x}, {}, {}", "Response {r},Just Text,{},{}"});
  EXPECT_TRUE(b->Procs.empty());
  EXPECT_EQ(b.Ask("x"), "Sorry, I can't answer you because I don't know anything at all yet...");
}

}  // namespace
}  // namespace velmor
