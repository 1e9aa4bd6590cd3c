// `velmor ask`: one reply per input, for pipes and scripts. Inputs come
// from the arguments or, when there are none, from the lines of standard
// input; each reply is printed on one line (the engine joins the output
// texts of one input with two blanks), an input without reply as an empty
// line, so replies stay in step with inputs. Empty and blank output texts
// are left out of the reply.
#include <iostream>
#include <string>

#include "cli_common.h"
#include "commands.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "trace.h"

#include "model/brain.h"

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
  bool opened = false;
  auto brain = LoadBrain(
      file,
      [&reply](const std::string& text) {
        if (Trim(text).empty()) return;
        if (!reply.empty()) reply += "  ";
        reply += text;
      },
      setup, [](const std::string& line) { std::cerr << line << "\n"; }, nullptr, &opened);
  if (!opened) {
    std::cerr << "velmor ask: cannot read " << file << "\n";
    return kExitUsage;
  }

  brain->Engine->FullScan = args.Has("--no-index");
  TraceRecorder trace;
  const bool tracing = args.Has("--trace");
  if (tracing) trace.Attach(brain.get());
  auto answer = [&](const std::string& input) {
    trace.Clear();
    reply.clear();
    brain->RequestResponseFor(input);
    if (tracing) {
      std::cerr << "> " << input << "\n";
      for (const std::string& line : trace.Lines()) std::cerr << "  | " << line << "\n";
      trace.Clear();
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
  reply.clear();
  {
    EngineCall call(*brain);
    brain->RunFinalizeClauses();
  }
  return kExitOk;
}

}  // namespace velmor::cli
