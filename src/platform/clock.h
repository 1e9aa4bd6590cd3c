// The clock of the engine: local time as a floating-point number of days
// since 1899-12-30 with the time of day as fraction, and the locale's time,
// date and number formats. Locales are read from the environment with
// newlocale(); the process locale of the host is never changed.
#pragma once

#include <functional>
#include <string>

namespace velmor {

// The current local time in days since 1899-12-30.
double SystemNowDays();

// A clock that tests can replace; an empty function means the system clock.
struct ClockClass {
  std::function<double()> Source;
  double Now() const { return Source ? Source() : SystemNowDays(); }
};

// "%X" of the LC_TIME locale ("%H:%M:%S" in the C locale).
std::string FormatLongTime(double days);
// "%x" of the LC_TIME locale ("%m/%d/%y" in the C locale).
std::string FormatShortDate(double days);
// Reads a date in the locale's short-date field order (month/day/year in
// the C locale); false when the text is no such date.
bool ReadShortDate(const std::string& text, double& days);
// The decimal separator of the LC_NUMERIC locale, '.' when unknown.
char DecimalSeparator();

// Conversions between days and calendar dates (proleptic Gregorian).
double DaysFromDate(int year, int month, int day);
// Reads a date of three digit groups at any separators, in the field order
// given ('d', 'm' and 'y' once each; two-digit years from 1950 to 2049):
// the part of ReadShortDate after the locale has told the order.
bool ReadDateInOrder(const std::string& text, const char order[3], double& days);

}  // namespace velmor
