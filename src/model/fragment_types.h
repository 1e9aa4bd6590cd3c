// The 18 fragment types and their names. Script files carry the names,
// never the numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

enum FragmentType : uint8_t {
  kFragNone = 0,
  kFragAnd = 1,
  kFragOr = 2,
  kFragNot = 3,
  kFragCustom = 4,
  kFragDataMatch = 5,
  kFragExternal = 6,
  kFragStateMatch = 7,
  kFragInCollection = 8,
  kFragVolition = 9,
  kFragOutMatch = 10,
  kFragCustomSub = 11,
  kFragInCollectionSub = 12,
  kFragInitialize = 13,
  kFragFinalize = 14,
  kFragDoBefore = 15,
  kFragDoAfter = 16,
  kFragExtract = 17,
};

inline constexpr int kFragmentTypeCount = 18;

// FragmentTypeFromName(" and ") -> 1; a name in no entry gives 0 ("None").
uint8_t FragmentTypeFromName(std::string_view name);
// FragmentTypeName(17) -> "EXTRACT"; a number outside the table gives "None".
const std::string& FragmentTypeName(int type);

}  // namespace velmor
