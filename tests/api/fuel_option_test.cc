// VELMOR_OPTION_FUEL as a host sets it: the work budget of each call on
// that brain. A loop without exit gets about ten times as far on ten times
// the fuel, 0 restores the default, and the setting survives a load.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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

}  // namespace
