// Names of the response and task types.
#include "actions/response_types.h"

#include <array>

#include "match/text_utils.h"

namespace velmor {
namespace {

// Converts between a type's number and its name, both ways through one table in which a name's
// position is its number, so moving an entry renumbers the types. Reading a name searches a
// normalized copy of the table; the reverse indexes the table directly. Both fall back to entry 0,
// "None", instead of reporting a failure.
const std::array<std::string, kResponseTypeCount> kNames = {
    "None",                  "Just Text",          "Mode Change",       "Nested",
    "Assignment",            "Action",             "Reset Hits",        "State Change",
    "Reset State",           "Task List",          "Reset KM Hits",     "Reset Brain Hits",
    "Add To Collection",     "Remove From Collection", "Submit This",   "Log This",
    "Start Proc",            "Goto Step",          "Halt Proc",         "Ask Lorewell",
    "Call Proc",             "Proc Return",        "Self Modify",       "Load Collection",
    "Save Collection",       "Clear Collection",   "Parse Collection",  "Delete Object",
    "Make Code",             "Merge Collection",   "Do Response For",   "Words To Collection",
    "Create AutoPattern",    "Add Response",       "Add Fragment",      "Set Unsorted",
    "Set Label",             "Goto",               "BranchIf",          "CallDLL"};

}  // namespace

uint8_t ResponseTypeFromName(std::string_view name) {
  // The table's names trimmed and upper-cased once: look-ups run for every
  // line a script holds.
  static const std::array<std::string, kResponseTypeCount> keys = [] {
    std::array<std::string, kResponseTypeCount> k;
    for (size_t i = 0; i < k.size(); ++i) k[i] = AsciiUpper(TrimView(kNames[i]));
    return k;
  }();
  // Outer blanks and ASCII case don't matter: " goto step " is trimmed, matches the key "GOTO
  // STEP" and gives 17.
  const std::string_view key = TrimView(name);
  for (size_t i = 0; i < keys.size(); ++i)
    if (EqualAsciiNoCase(keys[i], key)) return static_cast<uint8_t>(i);
  // An unknown or empty name gives the same 0 as "None", so a caller can't tell them apart by the
  // result.
  return 0;
}

const std::string& ResponseTypeName(int type) {
  // The check comes before the cast to size_t, which would turn -1 into a huge index.
  if (type < 0 || type >= kResponseTypeCount) return kNames[0];
  return kNames[static_cast<size_t>(type)];
}

}  // namespace velmor
