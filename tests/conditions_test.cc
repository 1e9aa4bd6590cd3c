// Conditions: the operator search order, numeric versus byte-wise text
// comparison, and the truth words.
#include <gtest/gtest.h>

#include "expand/conditions.h"

namespace velmor {
namespace {

TEST(EvaluateCondition, Cases) {
  struct Row {
    const char* text;
    bool want;
  } rows[] = {
      // numeric when both sides read as decimal numbers
      {"10>9", true},
      {" 10 > 9 ", true},
      {"5=5.0", true},
      {"5=05", true},
      {"-1<0.5", true},
      {"1E2>=100", true},
      {"3<=2", false},
      {"3<>3.0", false},
      // text otherwise: byte-wise, case-sensitive
      {"10>9a", false},
      {"a=A", false},
      {"abc<abd", true},
      {"ab<abc", true},
      {"x = 5", false},
      {" x = x ", true},
      {"$10>9", false},
      {"\xE9>z", true},  // bytes compare unsigned
      {"B<a", true},
      // empty operands
      {"=5", false},
      {"<>", false},
      {"=", true},
      // the search order decides the operator, not the position
      {"a<b>=c", false},  // >= : 'a<b' against 'c'
      {"c<b>=a", true},   // >= : 'c<b' against 'a'
      {"a<b=c", true},    // <  : 'a' against 'b=c'
      {"a=>b", false},    // >  : 'a=' against 'b'
      {"p<q=x", true},    // an operand holding '<' splits there
      // truth words
      {"yes", true},
      {" Yes ", true},
      {"TRUE", true},
      {"true", true},
      {"y", false},
      {"1", false},
      {"ok", false},
      {"", false},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, EvaluateCondition(r.text)) << "'" << r.text << "'";
}

TEST(Compare, OperatorCodes) {
  EXPECT_TRUE(Compare(kCmpEqual, "2", "2.0"));
  EXPECT_TRUE(Compare(kCmpGreater, "10", "9"));
  EXPECT_FALSE(Compare(kCmpGreater, "10", "9x"));
  EXPECT_TRUE(Compare(kCmpLess, " abc", "abd "));
  EXPECT_TRUE(Compare(kCmpGreaterEqual, "b", "b"));
  EXPECT_TRUE(Compare(kCmpLessEqual, "a", "b"));
  EXPECT_TRUE(Compare(kCmpNotEqual, "a", "A"));
  EXPECT_FALSE(Compare(6, "a", "a"));
  EXPECT_FALSE(Compare(-1, "a", "a"));
}

}  // namespace
}  // namespace velmor
