// Checking a script without running it: the reader's own errors (read into
// a brain of its own, exactly as loading would) and the linter's warnings,
// each with its file and line, in file order and line order.
#pragma once

#include <string>

#include "lint/lint_checks.h"

namespace velmor {

struct ScriptCheckResult {
  bool Readable = false;  // false: the file could not be read at all
  LintReport Findings;
  int Errors = 0, Warnings = 0;
};

ScriptCheckResult CheckScript(const std::string& file);

}  // namespace velmor
