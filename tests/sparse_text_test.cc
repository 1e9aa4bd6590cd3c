// SparseText: an object field that is usually empty reads and writes as a
// std::string, and a reference to its text stays valid while it changes.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "text/sparse_text.h"

namespace velmor {
namespace {

static_assert(sizeof(SparseText) == sizeof(void*), "an empty field costs one pointer");

TEST(SparseText, ReadsAndWritesAsAString) {
  SparseText t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.str(), "");
  EXPECT_STREQ(t.c_str(), "");
  t = std::string("a name longer than a short string");
  EXPECT_EQ(t, "a name longer than a short string");
  EXPECT_EQ(t.size(), 33u);
  EXPECT_EQ("[" + t + "]", "[a name longer than a short string]");
  t = "x";
  const std::string& as_string = t;
  EXPECT_EQ(as_string, "x");
  t = "";
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t, "");

  SparseText copy = SparseText("kept");
  SparseText other = copy;
  copy = "changed";
  EXPECT_EQ(other, "kept");
  SparseText moved = std::move(other);
  EXPECT_EQ(moved, "kept");
  copy = moved;
  EXPECT_EQ(copy, moved);
}

// A task's handler holds its fields as const std::string& while the task
// may change them (Self Modify): the reference must neither dangle when
// the field is emptied nor miss a later value.
TEST(SparseText, AReferenceToASetTextFollowsEveryChange) {
  SparseText t;
  t = "first";
  const std::string& held = t;
  t = "";
  EXPECT_EQ(held, "");
  t = "a second text, too long for the short-string buffer";
  EXPECT_EQ(held, "a second text, too long for the short-string buffer");
  t = SparseText();
  EXPECT_EQ(held, "");
  t = held;  // assigned from its own text
  EXPECT_EQ(t, "");
}

}  // namespace
}  // namespace velmor
