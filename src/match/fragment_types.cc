// The fragment type table.
#include "match/fragment_types.h"

#include <array>

#include "match/text_utils.h"

namespace velmor {
namespace {

const std::array<std::string, kFragmentTypeCount> kNames = {
    "None",     "AND",         "OR",         "NOT",           "CUSTOM",          "Data-Match",
    "External", "State-Match", "In Collection", "Volition",   "Out-Match",       "CUSTOM-Sub",
    "In Collection-Sub", "Initialize", "Finalize", "Do-Before", "Do-After",      "EXTRACT"};

}  // namespace

uint8_t FragmentTypeFromName(std::string_view name) {
  const std::string key = AsciiUpper(TrimView(name));
  for (int i = 0; i < kFragmentTypeCount; ++i)
    if (AsciiUpper(TrimView(kNames[i])) == key) return static_cast<uint8_t>(i);
  return 0;
}

const std::string& FragmentTypeName(int type) {
  if (type < 0 || type >= kFragmentTypeCount) return kNames[0];
  return kNames[static_cast<size_t>(type)];
}

}  // namespace velmor
