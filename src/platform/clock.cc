// Clock, date formats and the decimal separator, read through newlocale()
// so that the host's own locale settings stay untouched.
#include "platform/clock.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace velmor {
namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;

// The locale object for one category, from LC_ALL, the category variable or
// LANG, as setlocale would pick; the C locale when none is usable.
locale_t EnvLocale(int mask, const char* category_var) {
  const char* names[] = {std::getenv("LC_ALL"), std::getenv(category_var), std::getenv("LANG")};
  for (const char* name : names) {
    if (name && *name) {
      locale_t loc = newlocale(mask, name, static_cast<locale_t>(0));
      if (loc) return loc;
      break;  // the first set variable decides, as setlocale does
    }
  }
  return newlocale(mask, "C", static_cast<locale_t>(0));
}

struct LocaleHolder {
  locale_t loc;
  explicit LocaleHolder(locale_t l) : loc(l) {}
  ~LocaleHolder() {
    if (loc) freelocale(loc);
  }
};

std::tm LocalTm(double days) {
  const double seconds = (days - kUnixEpochDays) * 86400.0;
  // The day count is local time already; split it without a time zone.
  time_t t = static_cast<time_t>(seconds >= 0 ? seconds + 0.0005 : seconds - 0.0005);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::string FormatWith(double days, const char* fallback, nl_item item) {
  LocaleHolder h(EnvLocale(LC_TIME_MASK, "LC_TIME"));
  const char* fmt = fallback;
  if (h.loc) {
    const char* f = nl_langinfo_l(item, h.loc);
    if (f && *f) fmt = f;
  }
  std::tm tm = LocalTm(days);
  char buf[256];
  size_t n = h.loc ? strftime_l(buf, sizeof buf, fmt, &tm, h.loc) : strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

double SystemNowDays() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  std::tm local{};
  localtime_r(&t, &local);
  // Local wall-clock seconds since the epoch, so the fraction is local time.
  const double local_seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + tv.tv_usec / 1e6;
  return kUnixEpochDays + local_seconds / 86400.0;
}

std::string FormatLongTime(double days) { return FormatWith(days, "%H:%M:%S", T_FMT); }

std::string FormatShortDate(double days) { return FormatWith(days, "%m/%d/%y", D_FMT); }

bool ReadShortDate(const std::string& text, double& days) {
  // The field order comes from the locale's short date format: the order in
  // which %d, %m and %y/%Y appear in it.
  LocaleHolder h(EnvLocale(LC_TIME_MASK, "LC_TIME"));
  const char* fmt = "%m/%d/%y";
  if (h.loc) {
    const char* f = nl_langinfo_l(D_FMT, h.loc);
    if (f && *f) fmt = f;
  }
  char order[3];
  int n = 0;
  for (const char* p = fmt; *p && n < 3; ++p) {
    if (*p != '%' || !p[1]) continue;
    ++p;
    char c = *p;
    if (c == 'd' || c == 'e') order[n++] = 'd';
    else if (c == 'm') order[n++] = 'm';
    else if (c == 'y' || c == 'Y') order[n++] = 'y';
    else if (c == 'D') { order[0] = 'm'; order[1] = 'd'; order[2] = 'y'; n = 3; }
    else if (c == 'F') { order[0] = 'y'; order[1] = 'm'; order[2] = 'd'; n = 3; }
  }
  if (n != 3) { order[0] = 'm'; order[1] = 'd'; order[2] = 'y'; }
  return ReadDateInOrder(text, order, days);
}

char DecimalSeparator() {
  // Read once: the environment's locale is a start-up setting, and number
  // writing sits on the expansion path.
  static const char separator = [] {
    LocaleHolder h(EnvLocale(LC_NUMERIC_MASK, "LC_NUMERIC"));
    if (!h.loc) return '.';
    const char* s = nl_langinfo_l(RADIXCHAR, h.loc);
    return (s && s[0] && !s[1]) ? s[0] : '.';
  }();
  return separator;
}

}  // namespace velmor
