// Number readers, the four arithmetic operations over every pairing of
// operand kinds (decimal, hex integer, text), and the number writer's
// boundaries. Tests run under LC_ALL=C, so the separator is '.'.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "expand/numbers.h"

namespace velmor {
namespace {

TEST(ReadDecimal, AcceptsOnlyDecimalNumbers) {
  struct Row {
    const char* text;
    bool ok;
    long double want;
  } rows[] = {
      {" -1.5E3 ", true, -1500},  {"7", true, 7},      {"+7", true, 7},         {"5.", true, 5},
      {".5", true, 0.5},          {"1e5", true, 1e5},  {"1E+2", true, 100},     {"2.5e-1", true, 0.25},
      {"007", true, 7},           {"", false, 0},      {"   ", false, 0},       {"abc", false, 0},
      {"$10", false, 0},          {"0x10", false, 0},  {"1.5.2", false, 0},     {"1e", false, 0},
      {"e5", false, 0},           {".", false, 0},     {"- 5", false, 0},       {"5a", false, 0},
      {"1E99999", false, 0},      {"inf", false, 0},   {"nan", false, 0},       {"1,5", false, 0},
  };
  for (const auto& r : rows) {
    long double v = -12345;
    EXPECT_EQ(r.ok, ReadDecimal(r.text, v)) << r.text;
    if (r.ok) {
      EXPECT_EQ(r.want, v) << r.text;
    }
  }
  // Read as a 64-bit float, a value beyond its range is no number (not an
  // infinity), though extended precision holds it.
  long double wide = 0;
  EXPECT_TRUE(ReadDecimal("1E400", wide));
  for (const char* text : {"1E400", "-1E400"}) {
    double d = -12345;
    EXPECT_FALSE(ReadDecimal(text, d)) << text;
    EXPECT_EQ(d, -12345) << text;
  }
  double d = 0;
  EXPECT_TRUE(ReadDecimal("1.7E308", d));
  EXPECT_EQ(d, 1.7e308);
}

TEST(ReadInteger, DecimalAndHexFormsWithinThirtyTwoBits) {
  struct Row {
    const char* text;
    bool ok;
    int32_t want;
  } rows[] = {
      {"42", true, 42},
      {" +7 ", true, 7},
      {"-2147483648", true, std::numeric_limits<int32_t>::min()},
      {"2147483647", true, 2147483647},
      {"$FF", true, 255},
      {"xff", true, 255},
      {"X10", true, 16},
      {"0x1F", true, 31},
      {"0XfF", true, 255},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, std::numeric_limits<int32_t>::min()},
      {"$00000000FF", true, 255},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"$100000000", false, 0},
      {"-987654321", false, 0},  // the converter's failure mark
      {"$C521974F", false, 0},   // the same value as a hex pattern
      {"FF", false, 0},
      {"-$10", false, 0},
      {"+0x10", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"-", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
      {"$G1", false, 0},
  };
  for (const auto& r : rows) {
    int32_t v = 99;
    EXPECT_EQ(r.ok, ReadInteger(r.text, v)) << r.text;
    if (r.ok) {
      EXPECT_EQ(r.want, v) << r.text;
    }
  }
}

TEST(Calculate, EveryPairingOfOperandKinds) {
  struct Row {
    CalcOp op;
    const char* left;
    const char* right;
    const char* want;
  } rows[] = {
      // decimal, decimal
      {CalcOp::Add, "2", "3", "5"},
      {CalcOp::Subtract, "2", "3", "-1"},
      {CalcOp::Multiply, "1.5", "2", "3"},
      {CalcOp::Divide, "7", "2", "3.5"},
      {CalcOp::Divide, "1", "3", "0.333333333333333"},
      {CalcOp::Divide, "2", "3", "0.666666666666667"},
      {CalcOp::Add, "0.1", "0.2", "0.3"},
      {CalcOp::Add, " 2 ", "3 ", "5"},
      // hex, hex: 32-bit integer arithmetic, wrapping, truncating division
      {CalcOp::Add, "$10", "$0A", "26"},
      {CalcOp::Subtract, "$1", "$2", "-1"},
      {CalcOp::Multiply, "$FFFFFFFF", "$2", "-2"},
      {CalcOp::Divide, "$7", "$2", "3"},
      {CalcOp::Divide, "$FFFFFFF9", "$2", "-3"},
      {CalcOp::Add, "$7FFFFFFF", "$1", "-2147483648"},
      {CalcOp::Multiply, "$10000", "$10000", "0"},
      {CalcOp::Divide, "$80000000", "$FFFFFFFF", "-2147483648"},
      // hex with decimal: decimal arithmetic
      {CalcOp::Divide, "$7", "2", "3.5"},
      {CalcOp::Divide, "7", "$2", "3.5"},
      {CalcOp::Add, "0x10", "0.5", "16.5"},
      {CalcOp::Multiply, "$FFFFFFFF", "1.5", "-1.5"},
      // text with anything: concatenation, untrimmed, whatever the operation
      {CalcOp::Add, "abc", "1", "abc1"},
      {CalcOp::Divide, "1", "abc", "1abc"},
      {CalcOp::Multiply, "$10", "x y", "$10x y"},
      {CalcOp::Subtract, "a", "b|c", "ab|c"},
      {CalcOp::Add, "5", "", "5"},
      {CalcOp::Add, " 5 ", "", " 5 "},
      {CalcOp::Divide, "$C521974F", "$1", "$C521974F$1"},  // the failure mark is no integer
      {CalcOp::Divide, "-987654321", "$1", "-987654321"},   // but a decimal
      // division by zero, one result for all kinds
      {CalcOp::Divide, "1", "0", kDivisionByZeroText},
      {CalcOp::Divide, "0", "0.0", kDivisionByZeroText},
      {CalcOp::Divide, "$7", "$0", kDivisionByZeroText},
      {CalcOp::Divide, "$7", "0", kDivisionByZeroText},
      // beyond extended precision
      {CalcOp::Multiply, "1E4000", "1E4000", kNumberOverflowText},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.want, Calculate(r.op, r.left, r.right)) << r.left << " op" << static_cast<int>(r.op) << " " << r.right;
}

TEST(FormatNumber, PlainAndENotationBoundaries) {
  struct Row {
    long double value;
    const char* want;
  } rows[] = {
      {0, "0"},
      {-0.0L, "0"},
      {1, "1"},
      {-2.5L, "-2.5"},
      {100, "100"},
      {0.0001L, "0.0001"},
      {-0.0001L, "-0.0001"},
      {0.00012345L, "0.00012345"},
      {0.00009L, "9E-5"},
      {0.00009999999999999999L, "0.0001"},  // rounds up to the boundary
      {1.5e-7L, "1.5E-7"},
      {-1e-5L, "-1E-5"},
      {1e14L, "100000000000000"},
      {123456789012345.0L, "123456789012345"},     // 15 integer digits
      {-123456789012345.0L, "-123456789012345"},
      {1234567890123456.0L, "1.23456789012346E15"},  // 16
      {999999999999999.9L, "1E15"},                // rounds to 16 digits
      {1e15L, "1E15"},
      {1e20L, "1E20"},
      {-1.5e20L, "-1.5E20"},
      {12345.678901234567L, "12345.6789012346"},
      {0.1L, "0.1"},
      {std::numeric_limits<long double>::infinity(), kNumberOverflowText},
      {std::numeric_limits<long double>::quiet_NaN(), kNumberOverflowText},
  };
  for (const auto& r : rows) EXPECT_EQ(r.want, FormatNumber(r.value)) << static_cast<double>(r.value);
}

}  // namespace
}  // namespace velmor
