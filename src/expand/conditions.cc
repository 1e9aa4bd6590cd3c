// Conditions of "BranchIf" tasks. The operator is chosen by a fixed search
// order, not by its place in the text ('a<b>=c' splits at ">="), and text
// comparison is byte-wise, so a condition means the same under every
// locale.
#include "expand/conditions.h"

#include <string_view>

#include "expand/numbers.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

struct Operator {
  std::string_view text;
  int code;
};

// The search order: two-character operators before their one-character
// beginnings.
constexpr Operator kOperators[] = {
    {">=", kCmpGreaterEqual}, {"<=", kCmpLessEqual}, {"<>", kCmpNotEqual},
    {"<", kCmpLess},          {">", kCmpGreater},    {"=", kCmpEqual},
};

// <0, 0 or >0 by unsigned byte value; a proper beginning is the smaller.
int CompareBytes(std::string_view a, std::string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool Holds(int code, int order) {
  switch (code) {
    case kCmpEqual: return order == 0;
    case kCmpGreater: return order > 0;
    case kCmpLess: return order < 0;
    case kCmpGreaterEqual: return order >= 0;
    case kCmpLessEqual: return order <= 0;
    case kCmpNotEqual: return order != 0;
    default: return false;
  }
}

}  // namespace

bool Compare(int code, const std::string& left, const std::string& right) {
  if (code < kCmpEqual || code > kCmpNotEqual) return false;
  long double a = 0, b = 0;
  if (ReadDecimal(left, a) && ReadDecimal(right, b)) return Holds(code, a < b ? -1 : (a > b ? 1 : 0));
  return Holds(code, CompareBytes(TrimView(left), TrimView(right)));
}

bool EvaluateCondition(const std::string& text) {
  for (const Operator& op : kOperators) {
    const size_t p = text.find(op.text);
    if (p == std::string::npos) continue;
    return Compare(op.code, text.substr(0, p), text.substr(p + op.text.size()));
  }
  const std::string word = AsciiUpper(TrimView(text));
  return word == "TRUE" || word == "YES";
}

}  // namespace velmor
