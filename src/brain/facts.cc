// Facts: named text values, and the system facts TIME, DATE and AGE
// computed from the clock.
#include <cmath>
#include <cstdio>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "platform/clock.h"
#include "text/text_utils.h"

namespace velmor {

void BrainClass::AddFact(const std::string& name, const std::string& value) { Facts.Set(name, value); }

const std::string* BrainClass::FindFact(std::string_view name) const { return Facts.Find(name); }

std::string BrainClass::GetFact(const std::string& name) const {
  const std::string* value = FindFact(name);
  return value ? *value : std::string("#");
}

std::string BrainClass::GetSystemFact(const std::string& name) const {
  const std::string key = AsciiUpper(name);
  const double now = Engine->Clock.Now();
  if (key == "TIME") return FormatLongTime(now);
  if (key == "DATE") return FormatShortDate(now);
  if (key == "AGE") {
    double reference = 0;
    // A locale whose short date cannot read "10/02/2002" falls back to the
    // month-first reading, 2 October 2002.
    if (!ReadShortDate("10/02/2002", reference)) reference = DaysFromDate(2002, 10, 2);
    const double diff = std::trunc(now - reference);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", diff == 0 ? 0.0 : diff);
    return buf;
  }
  return "*";
}

}  // namespace velmor
