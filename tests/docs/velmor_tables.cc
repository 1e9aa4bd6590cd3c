// Prints the engine's own tables (line keywords, fragment types, response
// and task types, expansion tokens) as JSON, so that the documentation and
// the editor grammars can be checked against them: a type added to the
// engine without its row in the reference fails the docs test; so does a
// check of `velmor check` that the reference does not explain.
#include <cstdio>
#include <string>
#include <string_view>

#include "model/response_types.h"
#include "expand/expand.h"
#include "lint/lint_checks.h"
#include "model/fragment_types.h"
#include "script/script_syntax.h"

namespace {

void PrintString(std::string_view text) {
  std::putchar('"');
  for (char c : text) {
    if (c == '"' || c == '\\') std::putchar('\\');
    std::putchar(c);
  }
  std::putchar('"');
}

template <typename Name>
void PrintList(const char* key, int first, int count, Name name, bool last = false) {
  std::printf("  \"%s\": [", key);
  for (int i = first; i < count; ++i) {
    if (i > first) std::printf(", ");
    PrintString(name(i));
  }
  std::printf("]%s\n", last ? "" : ",");
}

}  // namespace

int main() {
  std::printf("{\n");
  PrintList("keywords", 1, velmor::kLineKindCount, [](int i) { return velmor::ScriptKeyword(i); });
  PrintList("fragment_types", 1, velmor::kFragmentTypeCount,
            [](int i) { return std::string_view(velmor::FragmentTypeName(i)); });
  PrintList("response_types", 1, velmor::kResponseTypeCount,
            [](int i) { return std::string_view(velmor::ResponseTypeName(i)); });
  PrintList("tokens", 0, velmor::kExpansionKindCount, [](int i) { return velmor::ExpansionMarker(i); });
  const auto& checks = velmor::LintChecks();
  PrintList("lint_checks", 0, static_cast<int>(checks.size()),
            [&](int i) { return std::string_view(checks[static_cast<size_t>(i)].Name); }, true);
  std::printf("}\n");
  return 0;
}
