// The 40 response and task types: their constants and names, generated
// from the list in response_types.def. Values 0 to 11 are the response
// kinds, 12 to 39 the task kinds; a response and a task may hold any value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmor {

enum ResponseType : uint8_t {
#define VELMOR_RESPONSE_TYPE(constant, name, handler, takes_out_text) k##constant,
#include "model/response_types.def"
#undef VELMOR_RESPONSE_TYPE
};

inline constexpr int kResponseTypeCount = 0
#define VELMOR_RESPONSE_TYPE(constant, name, handler, takes_out_text) +1
#include "model/response_types.def"
#undef VELMOR_RESPONSE_TYPE
    ;

// Values are kept by brains built in memory and by hosts: the list only
// ever grows at its end.
static_assert(kResponseTypeCount == 40 && kRespResetBrainHits == 11 && kTaskAddToCollection == 12 &&
              kTaskCallDLL == 39);

// ResponseTypeFromName(" just text ") -> 1; a name in no entry gives 0.
uint8_t ResponseTypeFromName(std::string_view name);
// ResponseTypeName(39) -> "CallDLL"; a value outside the table gives "None".
const std::string& ResponseTypeName(int type);

}  // namespace velmor
