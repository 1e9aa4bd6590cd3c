// The warnings of `velmor check`: what the script reader accepts without a
// word but an author almost never means. Type names in no table (read as
// "None"), lines of no kind that look like a misspelt keyword, INCLUDE lines
// naming missing files, Goto and BranchIf labels that no Set Label of the
// task list defines, and a few more traps of the line format.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::cli {

struct LintWarning {
  std::string File;
  int Line = 0;
  std::string Message;
};

// Splits script bytes into lines as the reader does: a line ends at CR, an
// LF right after the CR is skipped, a lone LF stays in the line, and byte
// 0x1A ends the text.
std::vector<std::string> SplitScriptLines(std::string_view bytes);

// Optimal string alignment distance (a swap of two neighbours counts one).
int EditDistance(std::string_view a, std::string_view b);

// What a file holds, as far as telling a brain from other files goes:
// nothing but blanks; bytes without a header line ("... Velmor-Language
// File") and without a single script line; or a script.
enum class ScriptShape { kEmpty, kNoScript, kScript };
ScriptShape ShapeOfScript(std::string_view bytes);

// Checks file and, once each, the existing files it includes. visited
// holds the files already checked.
void LintScriptFile(const std::string& file, std::vector<LintWarning>& warnings, std::set<std::string>& visited);

}  // namespace velmor::cli
