// Calendar arithmetic of the clock, the same on every platform: days from a
// date, and dates read in a given field order.
#include "platform/clock.h"

namespace velmor {
namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

bool DigitsToInt(const std::string& s, int& out) {
  if (s.empty() || s.size() > 4) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

double DaysFromDate(int year, int month, int day) {
  // Days from civil (Howard Hinnant's algorithm), shifted to 1899-12-30.
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(year - era * 400);
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long unix_days = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468;
  return static_cast<double>(unix_days) + kUnixEpochDays;
}

bool ReadDateInOrder(const std::string& text, const char order[3], double& days) {
  // Split the text into three digit groups at any non-digit separators.
  std::string parts[3];
  int k = 0;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (k > 2) return false;
      parts[k] += c;
    } else if (k < 3 && !parts[k].empty()) {
      ++k;
    } else {
      return false;
    }
  }
  if (k < 2 || (k == 2 && parts[2].empty())) return false;
  int day = 0, month = 0, year = 0;
  for (int i = 0; i < 3; ++i) {
    int v;
    if (!DigitsToInt(parts[i], v)) return false;
    if (order[i] == 'd') day = v;
    else if (order[i] == 'm') month = v;
    else year = parts[i].size() <= 2 ? (v < 50 ? 2000 + v : 1900 + v) : v;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  days = DaysFromDate(year, month, day);
  return true;
}

}  // namespace velmor
