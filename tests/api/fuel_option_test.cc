// VELMOR_OPTION_FUEL as a host sets it: the work budget of each call on
// that brain. A loop without exit gets about ten times as far on ten times
// the fuel, 0 restores the default, and the setting survives a load. A call
// that ran out of it says so in velmor_last_status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "api_support.h"
#include "velmor/velmor_brain.h"

namespace {

using namespace api_test;

const std::string kLoop = Script({
    "For-Mode 0,0",
    "  Fragment AND,0,0, {count}, {}, {}",
    "  Response {},Task List,{},{}",
    "    Task {},Assignment,{N},{0}",
    "    Task {},Set Label,{top},{}",
    "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
    "    Task {},Goto,{top},{}",
});

int Count(velmor_brain* b) {
  Reply(b, "count");
  return std::atoi(Fact(b, "N").c_str());
}

TEST(FuelOption, BoundsEveryCallOfItsBrain) {
  Dir dir;
  const std::string file = dir.Write("loop.vlf", kLoop);
  Brain b;
  ASSERT_EQ(velmor_set_option(b, VELMOR_OPTION_FUEL, 100000), VELMOR_OK);
  ASSERT_EQ(velmor_load(b, file.c_str()), VELMOR_OK);
  const int small = Count(b);
  EXPECT_GT(small, 10);
  EXPECT_LT(small, 10000);
  EXPECT_EQ(Count(b), small);  // each call has its fuel afresh

  ASSERT_EQ(velmor_set_option(b, VELMOR_OPTION_FUEL, 1000000), VELMOR_OK);
  const int large = Count(b);
  EXPECT_GT(large, 8 * small);
  EXPECT_LT(large, 12 * small);

  // Another brain keeps the default, which goes much further.
  Brain other;
  ASSERT_EQ(velmor_load(other, file.c_str()), VELMOR_OK);
  EXPECT_GT(Count(other), 100 * small);
}

// A reply cut short by the fuel is not a brain that said nothing: its
// status tells the host, what it said before stays, and the next call has
// its fuel afresh. The volition timer's ticks, which may run out too, do
// not change the status of the host's last call.
TEST(FuelOption, ACallThatRunsOutOfFuelSaysSo) {
  Dir dir;
  const std::string file = dir.Write("loop.vlf", Script({
                                                     "For-Mode 0,0",
                                                     "  Response {fine},Just Text,{},{}",
                                                     "For-Mode 0,0",
                                                     "  Fragment AND,0,0, {count}, {}, {}",
                                                     "  Response {counting},Task List,{},{}",
                                                     "    Task {},Assignment,{N},{0}",
                                                     "    Task {},Set Label,{top},{}",
                                                     "    Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
                                                     "    Task {},Goto,{top},{}",
                                                     "For-Mode 0,0",
                                                     "  Fragment Volition,0,0, {1E-6}, {}, {}",
                                                     "  Response {},Submit This,{count},{}",
                                                 }));
  Brain b;
  ASSERT_EQ(velmor_set_option(b, VELMOR_OPTION_FUEL, 100000), VELMOR_OK);
  ASSERT_EQ(velmor_load(b, file.c_str()), VELMOR_OK);
  const struct {
    const char* input;
    velmor_status status;
  } turns[] = {{"hello", VELMOR_OK}, {"count", VELMOR_ERROR_FUEL}, {"hello", VELMOR_OK}, {"count", VELMOR_ERROR_FUEL}};
  for (const auto& t : turns) {
    const std::string reply = Reply(b, t.input);
    EXPECT_EQ(velmor_last_status(b), t.status) << t.input;
    EXPECT_EQ(reply, t.status == VELMOR_OK ? "fine" : "counting") << t.input;
  }
  EXPECT_STREQ(velmor_status_text(VELMOR_ERROR_FUEL), "the call's work budget ran out");

  static std::atomic<int> ticks{0};
  ticks = 0;
  velmor_set_output(b, [](void*, const char* text) { ticks += std::string(text) == "counting"; }, nullptr);
  Reply(b, "hello");
  velmor_wake(b);
  for (int i = 0; i < 500 && ticks < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(ticks, 2);  // volition ran the loop out of fuel twice
  EXPECT_EQ(velmor_last_status(b), VELMOR_OK);  // waits for a tick that runs
  velmor_sleep(b);
}

}  // namespace
