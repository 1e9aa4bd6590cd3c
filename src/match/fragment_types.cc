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
  // The table's names trimmed and upper-cased once: look-ups run for every
  // line a script holds.
  static const std::array<std::string, kFragmentTypeCount> keys = [] {
    std::array<std::string, kFragmentTypeCount> k;
    for (size_t i = 0; i < k.size(); ++i) k[i] = AsciiUpper(TrimView(kNames[i]));
    return k;
  }();
  const std::string_view key = TrimView(name);
  for (size_t i = 0; i < keys.size(); ++i)
    if (EqualAsciiNoCase(keys[i], key)) return static_cast<uint8_t>(i);
  return 0;
}

const std::string& FragmentTypeName(int type) {
  if (type < 0 || type >= kFragmentTypeCount) return kNames[0];
  return kNames[static_cast<size_t>(type)];
}

}  // namespace velmor
