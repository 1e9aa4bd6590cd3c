// `velmor ask`: one reply per input, for pipes and scripts. Inputs come
// from the arguments or, when there are none, from the lines of standard
// input; each reply is printed on one line (the output texts of one input
// joined with two blanks), an input without reply as an empty line, so
// replies stay in step with inputs. Empty and blank output texts are left
// out of the reply.
#include <iostream>
#include <string>

#include "cli_brain.h"
#include "cli_common.h"
#include "commands.h"
#include "trace.h"

namespace velmor::cli {

const char* const kAskHelp =
    "usage: velmor ask [options] BRAIN.vlf [INPUT...]\n"
    "\n"
    "Prints one reply line for each input: the INPUT arguments, or else each\n"
    "line of standard input; the texts of one reply are joined by two blanks.\n"
    "Script errors go to standard error. The brain's start-up clauses run,\n"
    "but what they say is not printed.\n"
    "\n"
    "options:\n"
    "  --trace            print how each input was scored to standard error\n"
    "  --fact NAME=VALUE  set a fact after the script is read (repeatable)\n"
    "  --seed N           seed the random generator\n"
    "  --no-index         score every pattern in order instead of using the pattern\n"
    "                     index (the replies are the same; for anyone who doubts one)\n"
    "  --fuel N           the work budget of one reply (0: the default)\n";

int AskCommand(const Args& arguments) {
  ArgReader args(arguments, SetupValueOptions(), {"--trace", "--no-index"});
  if (args.Positional().empty()) throw UsageError{"ask needs a brain file"};
  const std::string& file = args.Positional()[0];
  const BrainSetup setup = SetupFromArgs(args);
  const std::string problem = CheckReadable(file);
  if (!problem.empty()) {
    std::cerr << "velmor ask: " << problem << "\n";
    return kExitUsage;
  }
  std::string reply;
  CliBrain brain(
      [&reply](const std::string& text) {
        if (TrimBlanks(text).empty()) return;
        if (!reply.empty()) reply += "  ";
        reply += text;
      },
      [](const std::string& line) { std::cerr << line << "\n"; });
  const velmor_status loaded = brain.Load(file, setup);
  if (loaded == VELMOR_ERROR_FILE) {
    std::cerr << "velmor ask: cannot read " << file << "\n";
    return kExitUsage;
  }
  if (loaded == VELMOR_ERROR_FORMAT) return kExitUsage;  // the message said why

  if (args.Has("--no-index")) velmor_set_option(brain.Handle(), VELMOR_OPTION_FULL_SCAN, 1);
  TraceRecorder trace;
  const bool tracing = args.Has("--trace");
  if (tracing) {
    // Every pattern is scored, so that the trace shows each one (the
    // replies are the same either way).
    velmor_set_option(brain.Handle(), VELMOR_OPTION_FULL_SCAN, 1);
    trace.Attach(brain.Handle());
  }
  ModelIndex index;
  auto answer = [&](const std::string& input) {
    trace.Clear();
    reply.clear();
    brain.Reply(input);
    if (tracing) {
      index.Build(brain.Handle());
      std::cerr << "> " << input << "\n";
      for (const std::string& line : TraceLines(trace.Take(), index)) std::cerr << "  | " << line << "\n";
    }
    std::cout << reply << std::endl;
  };
  if (args.Positional().size() > 1) {
    for (size_t i = 1; i < args.Positional().size(); ++i) answer(args.Positional()[i]);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      answer(line);
    }
  }
  trace.Attach(nullptr);
  return kExitOk;
}

}  // namespace velmor::cli
