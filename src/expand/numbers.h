// Number readers and the arithmetic of the "^Add{", "^Sub{", "^Mul{" and
// "^Div{" tokens, also used by conditions. Numbers are read and written in
// the locale's decimal separator (platform layer), independent of the
// host's process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// What a division by zero yields, for integer and decimal operands alike.
// It reads as no number, so a condition or a further sum that receives it
// compares or concatenates it as text; the conversation goes on.
inline constexpr const char* kDivisionByZeroText = "#DIV/0!";
// What a decimal result too large for extended precision yields (for
// example '^Mul{1E4000|1E4000}'); no number either.
inline constexpr const char* kNumberOverflowText = "#NUM!";

// ReadDecimal(" -1.5E3 ") -> -1500: trimmed; optional sign, digits, an
// optional fraction after the decimal separator, an optional exponent.
// False for anything else, the empty text included, and for a value beyond
// the range of extended precision.
bool ReadDecimal(std::string_view text, long double& value);
// The same as a 64-bit float: false also beyond its range ("1E400").
bool ReadDecimal(std::string_view text, double& value);

// ReadInteger("$FF") -> 255, ReadInteger("xFFFFFFFF") -> -1: trimmed; an
// optional sign and decimal digits within 32 bits, or hex after "$", "x",
// "X", "0x", "0X" (no sign) as a 32-bit pattern. -987654321 is the
// converter's failure mark and counts as no integer.
bool ReadInteger(std::string_view text, int32_t& value);

enum class CalcOp { Add, Subtract, Multiply, Divide };

// Calculate(Add, "2", "3") -> "5"; Calculate(Divide, "7", "2") -> "3.5";
// Calculate(Add, "$10", "$0A") -> "26" (both hex: 32-bit integer
// arithmetic); text operands concatenate: Calculate(Add, "abc", "1") ->
// "abc1". Division by zero gives kDivisionByZeroText.
std::string Calculate(CalcOp op, const std::string& left, const std::string& right);

// Writes a number rounded to 15 significant digits, without trailing zeros:
// plain when it has at most 15 integer digits and is 0 or at least 0.0001
// in magnitude ("0.0001", "-2.5", "123456789012345"), otherwise in E
// notation ("1E20", "1.5E-7", "1.23456789012346E15"). The separator is the
// locale's. A value that is not finite gives kNumberOverflowText.
std::string FormatNumber(long double value);

}  // namespace velmor
