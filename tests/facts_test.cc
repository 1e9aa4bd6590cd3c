// Facts and the system facts TIME, DATE and AGE.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::TestBrain;

TEST(Facts, SetAndGet) {
  TestBrain b;
  // An unset fact reads as "#", which keeps it distinct from a fact set to an empty value.
  EXPECT_EQ(b->GetFact("never"), "#");
  b->AddFact("colour", "blue");
  // Names match without regard to case, so this replaces the value in place; the entry keeps its
  // first spelling.
  b->AddFact("COLOUR", "red");
  ASSERT_EQ(b->Facts.Count(), 1);
  EXPECT_EQ(b->Facts.Name(0), "colour");
  EXPECT_EQ(b->GetFact("Colour"), "red");
  b->AddFact("blank", "");
  EXPECT_EQ(b->GetFact("blank"), "");
  b->AddFact("", "empty name");
  EXPECT_EQ(b->GetFact(""), "empty name");
}

TEST(Facts, SystemFactsReadTheClock) {
  // The clock counts days, with the time of day as the fraction: 13:45:30 is 49530 seconds, about
  // 0.573.
  TestBrain b;
  // 2023-03-15 13:45:30 local time.
  b.now = DaysFromDate(2023, 3, 15) + (13 * 3600 + 45 * 60 + 30) / 86400.0;
  EXPECT_EQ(b->GetSystemFact("time"), "13:45:30");
  EXPECT_EQ(b->GetSystemFact("TiMe"), "13:45:30");
  EXPECT_EQ(b->GetSystemFact("DATE"), "03/15/23");
  // Case is ignored but spaces are not trimmed, and an unknown name gives "*", not "#".
  EXPECT_EQ(b->GetSystemFact(" TIME"), "*");
  EXPECT_EQ(b->GetSystemFact("weather"), "*");
}

// Part days are cut toward zero: -0.5 gives "0", where rounding down would give "-1".
TEST(Facts, AgeCountsWholeDaysFromTheReferenceDate) {
  TestBrain b;
  const double reference = DaysFromDate(2002, 10, 2);  // month first in the C locale
  struct Row {
    const char* name;
    double now;
    const char* want;
  } rows[] = {
      {"on the day", reference, "0"},
      {"a second before midnight", reference + 86399.0 / 86400.0, "0"},
      {"next day", reference + 1, "1"},
      {"a year later", DaysFromDate(2003, 10, 2), "365"},
      {"the day before", reference - 0.5, "0"},
      {"two days before", reference - 2, "-2"},
  };
  for (const auto& r : rows) {
    b.now = r.now;
    EXPECT_EQ(r.want, b->GetSystemFact("age")) << r.name;
  }
}

}  // namespace
}  // namespace velmor
