// Number readers and the arithmetic of the "^Add{", "^Sub{", "^Mul{" and
// "^Div{" tokens, also used by conditions. Numbers are read and written in
// the locale's decimal separator (platform layer), independent of the
// host's process locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

// ReadDecimal(" -1.5E3 ") -> -1500: trimmed; optional sign, digits, an
// optional fraction after the decimal separator, an optional exponent.
// False for anything else, the empty text included.
bool ReadDecimal(std::string_view text, long double& value);
bool ReadDecimal(std::string_view text, double& value);

// ReadInteger("$FF") -> 255, ReadInteger("FFFFFFFF" after "x") -> -1:
// trimmed; an optional sign and decimal digits within 32 bits, or hex after
// "$", "x", "X", "0x", "0X" (no sign) as a 32-bit pattern. -987654321 is the
// converter's failure mark and counts as no integer.
bool ReadInteger(std::string_view text, int32_t& value);

enum class CalcOp { Add, Subtract, Multiply, Divide };

// Calculate(Add, "2", "3") -> "5"; text operands concatenate: "abc1".
std::string Calculate(CalcOp op, const std::string& left, const std::string& right);

// Writes a number rounded to 15 significant digits, plain or E notation.
std::string FormatNumber(long double value);

}  // namespace velmor
