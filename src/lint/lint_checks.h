// The checks of the linter: what the script reader accepts without a word
// but an author almost never means. Each check is one entry of a table, with
// a name and a line on what it finds; each finding names its file and line
// and says in one sentence what the engine will do and how to mend it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lint/lint_model.h"

namespace velmor {

struct LintFinding {
  LintPlace Place;      // Line 0: the whole file
  bool IsError = false;  // a reader error; everything the checks find is a warning
  std::string Message;
  std::string LineText;  // the line as read, for reader errors
  std::string Hint;      // a second line of explanation, or ""
  std::string Code;      // the check that found it ("shadowed"), "reader" for the reader's errors
};

using LintReport = std::vector<LintFinding>;

struct LintCheck {
  const char* Name;  // "undefined-name"
  const char* What;  // what it finds, for the README and --help
  void (*Run)(const LintModel& model, LintReport& report);
};

// Every check, in the order they run.
const std::vector<LintCheck>& LintChecks();

// Runs every check of the table (or only the one named, for tests).
LintReport RunLintChecks(const LintModel& model, std::string_view only = {});

// The second line that `check` gives under one of the reader's own error
// texts ("Mode Error In Line "): why the line was refused and what to write.
std::string ReaderErrorHint(std::string_view reader_message);

// Optimal string alignment distance (a swap of two neighbours counts one).
int EditDistance(std::string_view a, std::string_view b);

// " (did you mean "Purchase"?)" for the candidate closest to name without
// regard to case, when one is close enough; "" otherwise.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates);

}  // namespace velmor
