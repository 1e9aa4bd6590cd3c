// Names of the response and task types.
#include "model/response_types.h"

#include "text/type_names.h"

namespace velmor {
namespace {

// Built on the first call and shared by both lookups. The list expands in the same order as the
// enum, so a name's position in the table is its constant's value.
const TypeNameTable<kResponseTypeCount>& Table() {
  static const TypeNameTable<kResponseTypeCount> table({
#define VELMOR_RESPONSE_TYPE(constant, name, handler, takes_out_text) name,
#include "model/response_types.def"
#undef VELMOR_RESPONSE_TYPE
  });
  return table;
}

}  // namespace

uint8_t ResponseTypeFromName(std::string_view name) { return Table().FromName(name); }

const std::string& ResponseTypeName(int type) { return Table().Name(type); }

}  // namespace velmor
