// Libraries named by scripts that break their contract: External functions
// and CallDLL functions that throw (a std::exception or anything else),
// return huge or negative counts, write no NUL, or are missing. The engine
// scores or stores what the contract allows, goes on with the task list and
// keeps answering.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::Score;
using test::TestBrain;

const std::string kPlugin = std::string(VELMOR_TEST_LIB_DIR) + "/libvelmortestplugin.so";

struct CallRow {
  const char* function;
  std::string library;
  const char* fact;  // what the fact named after the function holds after the call
  int libraries;     // modules cached by the brain
};

TEST(FaultsLibraries, CallDLLKeepsTheContractAndTheTaskListGoesOn) {
  const CallRow rows[] = {
      {"Upper", kPlugin, "ABC", 1},
      {"NoNul", kPlugin, nullptr, 1},  // 512 'x': never read past the buffer
      {"HugeCount", kPlugin, "ok", 1},
      {"NegativeCount", kPlugin, "#", 1},
      {"Nothing", kPlugin, "#", 1},
      {"Throws", kPlugin, "#", 1},
      {"ThrowsInt", kPlugin, "#", 1},
      {"NoSuchFunction", kPlugin, "#", 1},
      {"Upper", "/no/such/library.so", "#", 0},
  };
  for (const CallRow& row : rows) {
    SCOPED_TRACE(std::string(row.function) + " in " + row.library);
    TestBrain tb;
    ReadScriptLines(*tb, {"For-Mode 0,0", "  Fragment AND,0,0, {call}, {}, {}", "  Response {done},Task List,{},{}",
                          "    Task {abc},CallDLL,{" + row.library + "},{" + row.function + "}",
                          "    Task {after},Just Text,{},{}"});
    ASSERT_TRUE(tb.messages.empty());
    for (int i = 0; i < 2; ++i) EXPECT_EQ(tb.Ask("call"), "after  done");
    EXPECT_EQ(tb->GetFact(row.function), row.fact ? std::string(row.fact) : std::string(512, 'x'));
    EXPECT_EQ(tb->Libraries.Count(), row.libraries);
  }
}

struct ExternalRow {
  const char* function;
  int32_t score;  // of a pattern holding the External fragment and AND {ext}
};

TEST(FaultsLibraries, ExternalScoresWhatItReturnsOrNothing) {
  const ExternalRow rows[] = {
      {"ScoreYes", 600},
      {"ScoreThrows", 100},
      {"ScoreThrowsInt", 100},
      {"NoSuchFunction", 100},
      // The extremes are summed as the 32-bit integers wrap.
      {"ScoreLowest", INT32_MIN + 100},
      {"ScoreHighest", static_cast<int32_t>(static_cast<uint32_t>(INT32_MAX) + 100u)},
  };
  for (const ExternalRow& row : rows) {
    SCOPED_TRACE(row.function);
    TestBrain tb;
    ReadScriptLines(*tb, {"For-Mode 0,0", "  Fragment External,0,0, {" + kPlugin + "}, {" + row.function + "}, {yes}",
                          "  Fragment AND,0,0, {ext}, {}, {}", "  Response {fired},Just Text,{},{}"});
    ASSERT_TRUE(tb.messages.empty());
    EXPECT_EQ(Score(*tb->Modes()[0]->Patterns[0], "ext"), row.score);
    // Only a score above -30000 fires; either way the brain answers.
    EXPECT_EQ(tb.Ask("ext") == "fired", row.score > -30000);
    EXPECT_FALSE(tb.Ask("ext").empty());
  }
}

}  // namespace
}  // namespace velmor
