// The fragment type table.
#include "model/fragment_types.h"

#include "text/type_names.h"

namespace velmor {
namespace {

const TypeNameTable<kFragmentTypeCount>& Table() {
  static const TypeNameTable<kFragmentTypeCount> table({
    "None",     "AND",         "OR",         "NOT",           "CUSTOM",          "Data-Match",
    "External", "State-Match", "In Collection", "Volition",   "Out-Match",       "CUSTOM-Sub",
    "In Collection-Sub", "Initialize", "Finalize", "Do-Before", "Do-After",      "EXTRACT"});
  return table;
}

}  // namespace

uint8_t FragmentTypeFromName(std::string_view name) { return Table().FromName(name); }

const std::string& FragmentTypeName(int type) { return Table().Name(type); }

}  // namespace velmor
