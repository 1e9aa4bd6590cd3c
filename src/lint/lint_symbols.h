// The names a script defines and uses, each with its place: what an
// editor needs to go to a definition, find the uses and list a file's
// outline. Read from the linter's model; nothing runs.
#pragma once

#include <string>
#include <vector>

#include "lint/lint_model.h"

namespace velmor {

// The values are those of velmor_symbol_kind.
enum class SymbolKind { Mode = 0, State, Procedure, Step, Collection, Fact, Object, Pattern };

struct LintSymbol {
  SymbolKind Kind;
  std::string Name;
  std::string Scope;  // a step's procedure; a pattern's mode, or "procedure/step"
  LintPlace Place;
  bool Definition = false;
};

// Every definition and use, in the order of the files and their lines.
std::vector<LintSymbol> CollectSymbols(const LintModel& model);

}  // namespace velmor
