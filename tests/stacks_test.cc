// The input and output stacks: 100 entries, newest first, and the index
// reader.
#include <gtest/gtest.h>

#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;

// Index 0 is the newest entry. After 150 adds only inputs 51 to 150 remain, so index 99 reads 150
// - 99 = 51 and index 100 finds nothing.
TEST(Stacks, KeepTheLastHundredInputs) {
  TestBrain b;
  for (int i = 1; i <= 150; ++i) b->AddToInputStack("input " + std::to_string(i));
  EXPECT_EQ(b->InputStack.Count(), 100);
  EXPECT_EQ(b->FromInputStack("0"), "input 150");
  EXPECT_EQ(b->FromInputStack("99"), "input 51");
  EXPECT_EQ(b->FromInputStack("100"), "");
}

// Text that does not parse as a whole number reads as index 0, here "e19"; so does 2147483648, one
// more than a signed 32-bit integer holds. A number that parses but lies outside the stack gives
// "". Leading blanks pass, a trailing one does not.
TEST(Stacks, IndexTexts) {
  TestBrain b;
  for (int i = 0; i < 20; ++i) b->AddToInputStack("e" + std::to_string(i));
  // Entry n is "e" + (19 - n).
  struct Row {
    const char* index;
    const char* want;
  } rows[] = {
      {"", "e19"},     {"x", "e19"},    {"2", "e17"},   {"  3", "e16"},  {"3 ", "e19"},
      {"+4", "e15"},   {"-1", ""},      {"$A", "e9"},   {"0x0b", "e8"},  {"XC", "e7"},
      {"99", ""},      {"2147483648", "e19"},           {"1.5", "e19"},
      {"-$1", ""},     {"-$80000000", ""},              {"$FFFFFFFF", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, b->FromInputStack(r.index)) << "index '" << r.index << "'";
}

TEST(Stacks, EmptyStackReadsEmpty) {
  TestBrain b;
  EXPECT_EQ(b->FromOutputStack("0"), "");
  // The fallback to index 0 must still cope with a stack that has no entry 0.
  EXPECT_EQ(b->FromInputStack("x"), "");
}

TEST(Stacks, OutputStackTakesOnlyNonEmptyTexts) {
  TestBrain b;
  b->AddToOutputStack("");
  EXPECT_EQ(b->OutputStack.Count(), 0);
  // Blanks count as text for AddToOutputStack, while Output leaves the stack alone for the same
  // text.
  b->AddToOutputStack("   ");
  EXPECT_EQ(b->OutputStack.Count(), 1);
  b->Output("   ");
  EXPECT_EQ(b->OutputStack.Count(), 1);
  for (int i = 0; i < 120; ++i) b->AddToOutputStack("o");
  EXPECT_EQ(b->OutputStack.Count(), 100);
}

TEST(Stacks, EveryCycleStacksItsInputEvenWhenEmpty) {
  TestBrain b;
  b.Ask("");
  b.Ask("second");
  ASSERT_EQ(b->InputStack.Count(), 2);
  EXPECT_EQ(b->FromInputStack("1"), "");
  EXPECT_EQ(b->FromInputStack("0"), "second");
}

}  // namespace
}  // namespace velmor
