// Number readers and arithmetic. NOT YET BUILT beyond ReadDecimal.
#include "expand/numbers.h"

#include <charconv>
#include <cstdlib>

#include "match/text_utils.h"
#include "platform/clock.h"

namespace velmor {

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
  if (*first == '-') ++first;  // from_chars takes no sign for the value's magnitude here
  auto [ptr, ec] = std::from_chars(first, normal.data() + normal.size(), v);
  if (ec == std::errc::result_out_of_range) return false;
  if (ec != std::errc() || ptr != normal.data() + normal.size()) return false;
  value = normal[0] == '-' ? -v : v;
  return true;
}

bool ReadDecimal(std::string_view text, double& value) {
  long double v = 0;
  if (!ReadDecimal(text, v)) return false;
  value = static_cast<double>(v);
  return true;
}

bool ReadInteger(std::string_view, int32_t&) { return false; }

std::string Calculate(CalcOp, const std::string& left, const std::string& right) { return left + right; }

std::string FormatNumber(long double) { return std::string(); }

}  // namespace velmor
