// Numbers at the edge of 32 bits from scripts and hosts: a penalty or an
// order penalty of -2147483648 (which has no positive counterpart) and the
// stack index "-$80000000". Negations and sums wrap as the integers the
// engine models; nothing overflows (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "expand/expand.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;

TEST(FaultsEdgeNumbers, LowestPenaltiesWrap) {
  TestBrain tb;
  ReadScriptLines(*tb, {"For-Mode 0,0", "  Fragment CUSTOM,0,-2147483648, {never}, {}, {}",
                        "  Response {custom},Just Text,{},{}",
                        // Out of order ("b" before "a" in the pattern, not in the input).
                        "For-Mode 0,-2147483648", "  Fragment AND,0,0, {b}, {}, {}", "  Fragment AND,0,0, {a}, {}, {}",
                        "  Response {ordered},Just Text,{},{}"});
  ASSERT_TRUE(tb.messages.empty());
  EXPECT_EQ(tb->Modes[0]->Patterns[0]->Score("a b"), INT32_MIN);
  EXPECT_EQ(tb->Modes[0]->Patterns[1]->Score("a b"), static_cast<int32_t>(200u - 0x80000000u));
  EXPECT_FALSE(tb.Ask("a b").empty());
}

TEST(FaultsEdgeNumbers, LowestStackIndexReadsNothing) {
  TestBrain tb;
  tb.Ask("first");
  for (const char* index : {"-$80000000", "-0x80000000", "-2147483648", "-$FFFFFFFF"}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(tb->FromInputStack(index), "");
    EXPECT_EQ(tb->FromOutputStack(index), "");
    EXPECT_EQ(ExpandText(*tb, std::string("^Input{") + index + "}", "", nullptr, nullptr), "");
  }
}

}  // namespace
}  // namespace velmor
