// Checking a script without running it: the reader's own errors (read into
// a brain of its own, exactly as loading would) and the linter's warnings,
// each with its file and line, in file order and line order.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lint/lint_checks.h"

namespace velmor {

struct ScriptCheckResult {
  bool Readable = false;  // false: the file could not be read at all
  LintReport Findings;
  int Errors = 0, Warnings = 0;
};

// What a check reads besides the file: its text in place of the file's (an
// editor's buffer), and facts the host sets after the script is read.
struct CheckSource {
  const std::string* Text = nullptr;
  std::vector<std::pair<std::string, std::string>> Facts;
};

ScriptCheckResult CheckScript(const std::string& file, const CheckSource& source = {});

}  // namespace velmor
