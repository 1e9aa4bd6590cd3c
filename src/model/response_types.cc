// Names of the response and task types.
#include "model/response_types.h"

#include "text/type_names.h"

namespace velmor {
namespace {

const TypeNameTable<kResponseTypeCount>& Table() {
  static const TypeNameTable<kResponseTypeCount> table({
    "None",                  "Just Text",          "Mode Change",       "Nested",
    "Assignment",            "Action",             "Reset Hits",        "State Change",
    "Reset State",           "Task List",          "Reset KM Hits",     "Reset Brain Hits",
    "Add To Collection",     "Remove From Collection", "Submit This",   "Log This",
    "Start Proc",            "Goto Step",          "Halt Proc",         "Ask Lorewell",
    "Call Proc",             "Proc Return",        "Self Modify",       "Load Collection",
    "Save Collection",       "Clear Collection",   "Parse Collection",  "Delete Object",
    "Make Code",             "Merge Collection",   "Do Response For",   "Words To Collection",
    "Create AutoPattern",    "Add Response",       "Add Fragment",      "Set Unsorted",
    "Set Label",             "Goto",               "BranchIf",          "CallDLL"});
  return table;
}

}  // namespace

uint8_t ResponseTypeFromName(std::string_view name) { return Table().FromName(name); }

const std::string& ResponseTypeName(int type) { return Table().Name(type); }

}  // namespace velmor
