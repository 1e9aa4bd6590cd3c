// Clock, date formats and the decimal separator on Windows: the local time
// of the system clock, and the formats of the user's locale (the regional
// settings) through GetTimeFormatEx, GetDateFormatEx and GetLocaleInfoEx.
// When the locale cannot be read, the C locale's formats are used, as on
// Linux. Texts come back in the ANSI code page, the engine's 8-bit texts.
#include "platform/clock.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace velmor {
namespace {

// FILETIME counts 100-nanosecond intervals from 1601-01-01; the engine's
// days count from 1899-12-30, 109205 days later.
constexpr double kFileTimeEpochDays = 109205.0;
constexpr double kTicksPerDay = 864000000000.0;

bool SystemTimeFromDays(double days, SYSTEMTIME& st) {
  const double ticks = (days + kFileTimeEpochDays) * kTicksPerDay + 5000.0;  // rounded to the millisecond
  if (!(ticks >= 0) || ticks >= 9.2e18) return false;
  const auto whole = static_cast<unsigned long long>(ticks);
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(whole & 0xFFFFFFFFull);
  ft.dwHighDateTime = static_cast<DWORD>(whole >> 32);
  return ::FileTimeToSystemTime(&ft, &st) != 0;
}

std::string Narrow(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

// A locale value of the user's regional settings; empty when unknown.
std::wstring UserLocaleInfo(LCTYPE type) {
  wchar_t buf[128];
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, 128);
  return n > 1 ? std::wstring(buf, static_cast<size_t>(n - 1)) : std::wstring();
}

}  // namespace

double SystemNowDays() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  FILETIME ft;
  if (!::SystemTimeToFileTime(&st, &ft)) return 0.0;
  const unsigned long long ticks = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return static_cast<double>(ticks) / kTicksPerDay - kFileTimeEpochDays;
}

std::string FormatLongTime(double days) {
  SYSTEMTIME st;
  if (!SystemTimeFromDays(days, st)) return std::string();
  wchar_t buf[128];
  if (::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buf, 128) > 0) return Narrow(buf);
  char c[32];
  std::snprintf(c, sizeof c, "%02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
  return c;
}

std::string FormatShortDate(double days) {
  SYSTEMTIME st;
  if (!SystemTimeFromDays(days, st)) return std::string();
  wchar_t buf[128];
  if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buf, 128, nullptr) > 0)
    return Narrow(buf);
  char c[32];
  std::snprintf(c, sizeof c, "%02u/%02u/%02u", st.wMonth, st.wDay, st.wYear % 100u);
  return c;
}

bool ReadShortDate(const std::string& text, double& days) {
  // The field order is the order of the d, M and y pictures in the short
  // date format ("M/d/yyyy", "dd.MM.yyyy", "yyyy-MM-dd"); text in quotes is
  // literal. Month first when the format is unknown, as in the C locale.
  const std::wstring format = UserLocaleInfo(LOCALE_SSHORTDATE);
  char order[3];
  int n = 0;
  bool quoted = false;
  for (wchar_t c : format) {
    if (c == L'\'') quoted = !quoted;
    if (quoted || n == 3) continue;
    const char field = c == L'd' ? 'd' : c == L'M' ? 'm' : c == L'y' ? 'y' : 0;
    if (!field) continue;
    bool seen = false;
    for (int i = 0; i < n; ++i) seen = seen || order[i] == field;
    if (!seen) order[n++] = field;
  }
  if (n != 3) {
    order[0] = 'm';
    order[1] = 'd';
    order[2] = 'y';
  }
  return ReadDateInOrder(text, order, days);
}

char DecimalSeparator() {
  // Read once, as on Linux: the regional settings are a start-up setting,
  // and number writing sits on the expansion path.
  // A separator that the ANSI code page cannot write as one byte (or of
  // several characters) cannot stand in an 8-bit number: '.' then.
  static const char separator = [] {
    const std::wstring wide = UserLocaleInfo(LOCALE_SDECIMAL);
    if (wide.size() != 1) return '.';
    char out[8];
    BOOL lossy = FALSE;
    const int n = ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), 1, out, sizeof out, nullptr, &lossy);
    return n == 1 && !lossy ? out[0] : '.';
  }();
  return separator;
}

}  // namespace velmor
