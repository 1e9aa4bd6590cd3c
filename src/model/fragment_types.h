// The 18 fragment types: their constants and names, generated from the
// list in fragment_types.def. Script files carry the names, never the
// numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

enum FragmentType : uint8_t {
#define VELMOR_FRAGMENT_TYPE(constant, name) k##constant,
#include "model/fragment_types.def"
#undef VELMOR_FRAGMENT_TYPE
};

inline constexpr int kFragmentTypeCount = 0
#define VELMOR_FRAGMENT_TYPE(constant, name) +1
#include "model/fragment_types.def"
#undef VELMOR_FRAGMENT_TYPE
    ;

static_assert(kFragmentTypeCount == 18 && kFragExtract == 17);

// Whether a fragment of the type is a word test whose word "^Remain{}"
// takes out of the text: AND, OR, NOT and CUSTOM, and CUSTOM-Sub when asked.
inline bool RemovesItsWord(uint8_t type, bool custom_sub_too) {
  return (type >= kFragAnd && type <= kFragCustom) || (custom_sub_too && type == kFragCustomSub);
}

// FragmentTypeFromName(" and ") -> 1; a name in no entry gives 0 ("None").
uint8_t FragmentTypeFromName(std::string_view name);
// FragmentTypeName(17) -> "EXTRACT"; a number outside the table gives "None".
const std::string& FragmentTypeName(int type);

}  // namespace velmor
