// A pass's marks: what one pass marked is found with its value, through
// the table's growth, and nothing of it is left for the next pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

#include "match/pass_marks.h"

namespace velmor {
namespace {

TEST(PassMarks, MarksHoldThroughGrowthAndEndWithThePass) {
  PassMarks<int> marks;
  std::mt19937 r(5);
  for (int pass = 0; pass < 4; ++pass) {
    marks.NextPass();
    std::set<uint32_t> marked;
    const int count = pass == 2 ? 0 : 5000 * (pass + 1);
    for (int i = 0; i < count; ++i) {
      const uint32_t id = r() % 100000;
      bool fresh = false;
      int& v = marks.Mark(id, fresh);
      EXPECT_EQ(fresh, marked.insert(id).second);
      v += 1;
    }
    for (uint32_t id = 0; id < 100000; ++id) {
      const int* v = marks.Find(id);
      ASSERT_EQ(v != nullptr, marked.count(id) == 1) << "pass " << pass << " id " << id;
      if (v) {
        EXPECT_GE(*v, 1);
      }
    }
  }
}

}  // namespace
}  // namespace velmor
