// `velmor check`: reads each brain file as loading would and prints every
// script error as "FILE:LINE: message" in the reader's own words, with a
// line of explanation under it, and the linter's warnings as
// "FILE:LINE: warning: ...", each saying what will happen and how to mend it.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"

#include "velmor/velmor_brain.h"

namespace velmor::cli {

// Takes the brain files and facts from the command line, makes sure every file can be read, then
// hands them one by one to velmor_lint, which reports through PrintFinding. Findings go to
// standard output, totals and read failures to standard error, so the findings can be piped on
// their own. Counts are summed over all files and, with --strict, decide the exit code.
const char* const kCheckHelp =
    "usage: velmor check [--strict] [--fact NAME=VALUE]... BRAIN.vlf...\n"
    "\n"
    "Reads each file as the engine would and prints every script error as\n"
    "FILE:LINE: message, with a line on why, then warnings for what the engine\n"
    "accepts silently but is almost never meant: names of procedures, modes,\n"
    "steps, states, collections and objects that nothing defines (with \"did\n"
    "you mean\"), expansion tokens that do not exist or name missing\n"
    "collections or facts never set, fragments whose bonus and penalty of 0\n"
    "can never change a score, empty thresholds, Volition delays that are no\n"
    "number of days, unpaired braces, patterns that can never win, modes with\n"
    "no fallback pattern, steps nothing leaves, unknown types, misspelt\n"
    "keywords, INCLUDE of missing files, labels no Set Label defines,\n"
    "collections never ended, a missing header line, mixed line ends and\n"
    "Ask Lorewell folders that hold no common-sense database.\n"
    "Nothing in the brain runs. Exits 1 when there is an error (with\n"
    "--strict also for a warning), 2 when a file cannot be read.\n"
    "\n"
    "  --strict           warnings count as failures\n"
    "  --fact NAME=VALUE  a fact as the brain will run with it (repeatable), for\n"
    "                     the checks that read facts: the common-sense folder\n";

namespace {

void PrintFinding(void*, const velmor_finding* d) {
  std::string where = d->file;
  if (d->line > 0) where += ":" + std::to_string(d->line);
  std::string line = where + ": ";
  if (d->severity == VELMOR_SEVERITY_WARNING) line += "warning: ";
  line += d->message;
  std::cout << line << "\n";
  if (d->hint && *d->hint) std::cout << "  " << d->hint << "\n";
}

}  // namespace

int CheckCommand(const Args& arguments) {
  // The set-up options --seed and --fuel are not listed here, so they are refused as unknown
  // although SetupFromArgs could read them.
  ArgReader args(arguments, {"--fact"}, {"--strict"});
  const BrainSetup setup = SetupFromArgs(args);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : setup.Facts) pairs.push_back(name + "=" + value);
  std::vector<const char*> facts;
  // These pointers borrow the strings in pairs, so pairs must be complete before this loop and
  // stay unchanged until the last velmor_lint call.
  for (const std::string& p : pairs) facts.push_back(p.c_str());
  // The null marks the end of the list, since velmor_lint is given no count of facts.
  facts.push_back(nullptr);
  if (args.Positional().empty()) throw UsageError{"check needs at least one brain file"};
  // A separate pass before any linting, so one unreadable name stops the command before a finding
  // is printed.
  for (const std::string& file : args.Positional()) {
    const std::string problem = CheckReadable(file);
    if (!problem.empty()) {
      std::cerr << "velmor check: " << problem << "\n";
      return kExitUsage;
    }
  }
  int errors = 0, warnings = 0;
  for (const std::string& file : args.Positional()) {
    int e = 0, w = 0;
    if (velmor_lint(file.c_str(), nullptr, 0, facts.data(), PrintFinding, nullptr, &e, &w) != VELMOR_OK) {
      // Flushed first so that findings already printed come before the error when both streams
      // share a terminal.
      std::cout.flush();
      std::cerr << "velmor check: cannot read " << file << "\n";
      return kExitUsage;
    }
    errors += e;
    warnings += w;
  }
  std::cout.flush();
  std::cerr << "velmor check: " << errors << " error" << (errors == 1 ? "" : "s") << ", " << warnings
            << " warning" << (warnings == 1 ? "" : "s") << "\n";
  const bool failed = errors > 0 || (args.Has("--strict") && warnings > 0);
  return failed ? kExitFailed : kExitOk;
}

}  // namespace velmor::cli
