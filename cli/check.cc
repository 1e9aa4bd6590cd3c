// `velmor check`: reads each brain file with the script reader and prints
// every script error as "FILE:LINE: message" in the reader's own words,
// then the warnings of the script analysis as "FILE:LINE: warning: ...".
#include <algorithm>
#include <iostream>
#include <set>

#include "cli_common.h"
#include "commands.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "script_lint.h"

#include "model/brain.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace velmor::cli {

const char* const kCheckHelp =
    "usage: velmor check [--strict] BRAIN.vlf...\n"
    "\n"
    "Reads each file as the engine would and prints every script error as\n"
    "FILE:LINE: message, then warnings for what the engine accepts silently\n"
    "but is almost never meant: unknown fragment, response or task types,\n"
    "misspelt keywords, INCLUDE of missing files, Goto or BranchIf labels that\n"
    "no Set Label defines, collections never ended, LF-only line ends.\n"
    "Nothing in the brain runs. Exits 1 when there is an error (with\n"
    "--strict also for a warning), 2 when a file cannot be read.\n";

namespace {

struct Finding {
  std::string File;
  int Line = 0;
  std::string Text;  // the whole printed line
};

}  // namespace

int CheckCommand(const Args& arguments) {
  ArgReader args(arguments, {}, {"--strict"});
  if (args.Positional().empty()) throw UsageError{"check needs at least one brain file"};
  for (const std::string& file : args.Positional()) {
    const std::string problem = CheckReadable(file);
    if (!problem.empty()) {
      std::cerr << "velmor check: " << problem << "\n";
      return kExitUsage;
    }
  }
  int errors = 0;
  size_t warning_count = 0;
  for (const std::string& file : args.Positional()) {
    std::vector<Finding> findings;
    BrainClass brain;
    RouteMessages(
        brain, [](const std::string&) {}, nullptr,
        [&findings, &file, &errors](const std::string& message) {
          // A message without a line (an INCLUDE refused, a failed read).
          ++errors;
          findings.push_back({file, 0, file + ": " + message});
        });
    brain.Engine->OnDiagnostic = [&findings, &errors, previous = brain.Engine->OnDiagnostic](const ScriptDiagnostic& d) {
      ++errors;
      findings.push_back({d.File, d.Line, FormatDiagnostic(d)});
      previous(d);  // lets the routing recognise and drop the two messages
    };
    {
      EngineCall call(brain);
      ReadScriptFile(brain, file);
    }
    std::vector<LintWarning> warnings;
    // A file that is no brain at all (a program, random bytes) reads
    // without a single error: say so rather than "0 errors".
    std::string bytes;
    if (ReadRegularFile(file, bytes, kMaxLoadBytes)) {
      const ScriptShape shape = ShapeOfScript(bytes);
      if (shape == ScriptShape::kEmpty) {
        ++errors;
        findings.push_back({file, 0, file + ": the file is empty: a brain has at least its header line"});
      } else if (shape == ScriptShape::kNoScript) {
        warnings.push_back({file, 1,
                            "this does not look like a brain: no header line (\"Velmor 9.0 Velmor-Language File\") "
                            "and no script line"});
      }
    }
    std::set<std::string> visited;
    LintScriptFile(file, warnings, visited);
    warning_count += warnings.size();
    for (const LintWarning& w : warnings)
      findings.push_back({w.File, w.Line, w.File + ":" + std::to_string(w.Line) + ": warning: " + w.Message});
    // Findings of each file in line order, files in the order first met.
    std::vector<std::string> file_order;
    for (const Finding& f : findings)
      if (std::find(file_order.begin(), file_order.end(), f.File) == file_order.end()) file_order.push_back(f.File);
    std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
      const auto ia = std::find(file_order.begin(), file_order.end(), a.File);
      const auto ib = std::find(file_order.begin(), file_order.end(), b.File);
      if (ia != ib) return ia < ib;
      return a.Line < b.Line;
    });
    for (const Finding& f : findings) std::cout << f.Text << "\n";
  }
  std::cout.flush();
  std::cerr << "velmor check: " << errors << " error" << (errors == 1 ? "" : "s") << ", " << warning_count
            << " warning" << (warning_count == 1 ? "" : "s") << "\n";
  const bool failed = errors > 0 || (args.Has("--strict") && warning_count > 0);
  return failed ? kExitFailed : kExitOk;
}

}  // namespace velmor::cli
