// Number readers, the arithmetic of the four arithmetic tokens and the
// number writer. Reading and writing never consult the process locale (a
// host may have set any): the separator comes from DecimalSeparator() and
// the conversions are std::from_chars / std::to_chars.
#include "expand/numbers.h"

#include <charconv>
#include <cmath>

#include "platform/clock.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// The converter's failure mark: a text reading this value is no integer.
constexpr int32_t kIntegerFailureMark = -987654321;
// Significant digits of a written decimal result.
constexpr int kSignificantDigits = 15;
// Exponents (of the first significant digit) written in plain notation:
// 0.0001 up to 15 integer digits.
constexpr int kPlainMinExponent = -4;
constexpr int kPlainMaxExponent = kSignificantDigits - 1;

enum class OperandKind { Decimal, Integer, Text };

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string IntegerResult(CalcOp op, int32_t a, int32_t b) {
  // Wrapping arithmetic on the two's-complement patterns.
  const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  uint32_t r = 0;
  switch (op) {
    case CalcOp::Add: r = ua + ub; break;
    case CalcOp::Subtract: r = ua - ub; break;
    case CalcOp::Multiply: r = ua * ub; break;
    case CalcOp::Divide:
      if (b == 0) return kDivisionByZeroText;
      // int64 keeps INT32_MIN / -1 defined; it wraps back to INT32_MIN.
      r = static_cast<uint32_t>(static_cast<int64_t>(a) / static_cast<int64_t>(b));
      break;
  }
  return std::to_string(static_cast<int32_t>(r));
}

std::string DecimalResult(CalcOp op, long double a, long double b) {
  long double r = 0;
  switch (op) {
    case CalcOp::Add: r = a + b; break;
    case CalcOp::Subtract: r = a - b; break;
    case CalcOp::Multiply: r = a * b; break;
    case CalcOp::Divide:
      if (b == 0) return kDivisionByZeroText;
      r = a / b;
      break;
  }
  return FormatNumber(r);
}

}  // namespace

bool ReadDecimal(std::string_view text, long double& value) {
  std::string_view t = TrimView(text);
  if (t.empty()) return false;
  const char sep = DecimalSeparator();
  std::string normal;  // the number with '.' as separator, for from_chars
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') {
    if (t[i] == '-') normal += '-';
    ++i;
  }
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    normal += t[i++];
    ++digits;
  }
  if (i < t.size() && t[i] == sep) {
    normal += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      normal += t[i++];
      ++digits;
    }
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      normal += t[i++];
      ++exp_digits;
    }
    if (exp_digits == 0) return false;
  }
  if (i != t.size()) return false;
  long double v = 0;
  const char* first = normal.data();
  if (*first == '-') ++first;  // the sign is applied below
  auto [ptr, ec] = std::from_chars(first, normal.data() + normal.size(), v);
  if (ec == std::errc::result_out_of_range) return false;
  if (ec != std::errc() || ptr != normal.data() + normal.size()) return false;
  value = normal[0] == '-' ? -v : v;
  return true;
}

// A number beyond the range of a 64-bit float is no number of this kind
// either: it would otherwise read as an infinity.
bool ReadDecimal(std::string_view text, double& value) {
  long double v = 0;
  if (!ReadDecimal(text, v)) return false;
  const double d = static_cast<double>(v);
  if (!std::isfinite(d)) return false;
  value = d;
  return true;
}

bool ReadInteger(std::string_view text, int32_t& value) {
  std::string_view t = TrimView(text);
  if (t.empty()) return false;
  size_t i = 0;
  int base = 10;
  bool negative = false;
  if (t[0] == '$' || t[0] == 'x' || t[0] == 'X') {
    base = 16;
    i = 1;
  } else if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    i = 2;
  } else if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  const uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    const int d = base == 16 ? HexDigit(t[i]) : (t[i] >= '0' && t[i] <= '9' ? t[i] - '0' : -1);
    if (d < 0) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > limit) return false;
  }
  int32_t result;
  if (base == 16) result = static_cast<int32_t>(static_cast<uint32_t>(v));
  else result = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
  if (result == kIntegerFailureMark) return false;
  value = result;
  return true;
}

std::string Calculate(CalcOp op, const std::string& left, const std::string& right) {
  long double dl = 0, dr = 0;
  int32_t il = 0, ir = 0;
  // Decimal is tried first, so "7" is a decimal; only the hex forms are
  // integers.
  auto kind_of = [](const std::string& s, long double& d, int32_t& i) {
    if (ReadDecimal(s, d)) return OperandKind::Decimal;
    if (ReadInteger(s, i)) return OperandKind::Integer;
    return OperandKind::Text;
  };
  const OperandKind kl = kind_of(left, dl, il);
  const OperandKind kr = kind_of(right, dr, ir);
  if (kl == OperandKind::Text || kr == OperandKind::Text) return left + right;
  if (kl == OperandKind::Integer && kr == OperandKind::Integer) return IntegerResult(op, il, ir);
  if (kl == OperandKind::Integer) dl = static_cast<long double>(il);
  if (kr == OperandKind::Integer) dr = static_cast<long double>(ir);
  return DecimalResult(op, dl, dr);
}

std::string FormatNumber(long double value) {
  if (!std::isfinite(value)) return kNumberOverflowText;
  if (value == 0) return "0";  // also -0
  // "d.dddddddddddddde[+-]x": 15 significant digits, correctly rounded.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                                 kSignificantDigits - 1);
  if (ec != std::errc()) return kNumberOverflowText;
  const std::string_view s(buf, static_cast<size_t>(end - buf));
  const bool negative = s[0] == '-';
  std::string digits;
  size_t i = negative ? 1 : 0;
  for (; i < s.size() && s[i] != 'e'; ++i)
    if (s[i] >= '0' && s[i] <= '9') digits += s[i];
  int exponent = 0;
  std::from_chars(s.data() + i + 1 + (s[i + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const char sep = DecimalSeparator();
  std::string out = negative ? "-" : "";
  if (exponent >= kPlainMinExponent && exponent <= kPlainMaxExponent) {
    if (exponent < 0) {
      out += '0';
      out += sep;
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const size_t integer_digits = static_cast<size_t>(exponent) + 1;
      if (digits.size() <= integer_digits) {
        out += digits;
        out.append(integer_digits - digits.size(), '0');
      } else {
        out.append(digits, 0, integer_digits);
        out += sep;
        out.append(digits, integer_digits, std::string::npos);
      }
    }
    return out;
  }
  out += digits[0];
  if (digits.size() > 1) {
    out += sep;
    out.append(digits, 1, std::string::npos);
  }
  out += 'E';
  out += std::to_string(exponent);
  return out;
}

}  // namespace velmor
