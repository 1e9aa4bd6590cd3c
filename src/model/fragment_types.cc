// The fragment type table.
#include "model/fragment_types.h"

#include "text/type_names.h"

namespace velmor {
namespace {

// Converts type names to numbers and back through one shared table, built on first use.
const TypeNameTable<kFragmentTypeCount>& Table() {
  // Rows keep the order of the .def list that also numbers the enum, so row 17 names kFragExtract.
  static const TypeNameTable<kFragmentTypeCount> table({
#define VELMOR_FRAGMENT_TYPE(constant, name, test, holds, fails, remain) name,
#include "model/fragment_types.def"
#undef VELMOR_FRAGMENT_TYPE
  });
  return table;
}

}  // namespace

uint8_t FragmentTypeFromName(std::string_view name) { return Table().FromName(name); }

const std::string& FragmentTypeName(int type) { return Table().Name(type); }

}  // namespace velmor
