// velmor: the command-line host of the engine. It talks with brains
// (chat, ask), checks and tests brain scripts (check, test) and builds and
// queries Lorewell common-sense databases (lorewell).
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands.h"
#include "velmor/velmor_brain.h"

namespace {

// The serve and lsp lines depend on the same macros as their rows in kCommands, so a command added
// or made optional has to change in both places.
const char* const kHelp =
    "usage: velmor COMMAND [options] [arguments]\n"
    "\n"
    "commands:\n"
    "  chat [BRAIN.vlf]              talk with a brain (the bundled demo when no file is given)\n"
    "  ask BRAIN.vlf [INPUT...]      one reply per input, from the arguments or standard input\n"
    "  check BRAIN.vlf...            report script errors and likely mistakes\n"
    "  test BRAIN.vlf TRANSCRIPT...  run transcripts of expected replies against a brain\n"
    "  lorewell build TEXT DIR       build a common-sense database from statements\n"
    "  lorewell ask DIR QUESTION     answer a question from a common-sense database\n"
#ifdef VELMOR_HAVE_SERVE
    "  serve BRAIN.vlf               serve conversations with a brain over HTTP, with a chat page\n"
#endif
#ifdef VELMOR_HAVE_LSP
    "  lsp                           the language server for editors, on standard input and output\n"
#endif
    "\n"
    "`velmor COMMAND --help` tells more; `velmor --version` the version.\n"
    "Exit codes: 0 success, 1 a failed check\n"
    "or test, 2 bad usage or unreadable files.\n";

// help holds the address of the text's pointer, not the text, so the table reads no other file's
// constant until help is printed.
struct Command {
  const char* name;
  int (*run)(const velmor::cli::Args&);
  const char* const* help;
};

const Command kCommands[] = {
    {"chat", velmor::cli::ChatCommand, &velmor::cli::kChatHelp},
    {"ask", velmor::cli::AskCommand, &velmor::cli::kAskHelp},
    {"check", velmor::cli::CheckCommand, &velmor::cli::kCheckHelp},
    {"test", velmor::cli::TestCommand, &velmor::cli::kTestHelp},
    {"lorewell", velmor::cli::LorewellCommand, &velmor::cli::kLorewellHelp},
#ifdef VELMOR_HAVE_SERVE
    {"serve", velmor::cli::ServeCommand, &velmor::cli::kServeHelp},
#endif
#ifdef VELMOR_HAVE_LSP
    {"lsp", velmor::cli::LspCommand, &velmor::cli::kLspHelp},
#endif
};

}  // namespace

// Handles the bare call, help and version itself, then looks the first argument up in kCommands;
// the matching command's return value becomes the exit code.
int main(int argc, char** argv) {
  using namespace velmor::cli;
  if (argc < 2) {
    // Help nobody asked for goes to standard error with a failing code; the same text on request
    // goes to standard output.
    std::cerr << kHelp;
    return kExitUsage;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << kHelp;
    return kExitOk;
  }
  if (name == "--version" || name == "version") {
    std::cout << "velmor " << velmor_version() << "\n";
    return kExitOk;
  }
  // Drops the program and command names: "velmor check a.vlf" leaves {"a.vlf"}, and "velmor chat"
  // an empty list.
  const Args args(argv + 2, argv + argc);
  for (const Command& c : kCommands) {
    if (name != c.name) continue;
    // "lorewell" reads its own --help after its sub-command.
    if (name != "lorewell" || args.empty() || args[0] == "--help" || args[0] == "-h") {
      for (const std::string& a : args) {
        // Arguments after "--" are plain input, so "ask b.vlf -- --help" reaches the command
        // instead of printing its help.
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
          std::cout << *c.help;
          return kExitOk;
        }
      }
    }
    try {
      return c.run(args);
    } catch (const UsageError& e) {
      std::cerr << "velmor " << name << ": " << e.Text << "\n"
                << "Try `velmor " << name << " --help`.\n";
      // Other exceptions return this code too, which keeps them apart from a failed check or test.
      return kExitUsage;
    } catch (const std::exception& e) {
      std::cerr << "velmor " << name << ": " << e.what() << "\n";
      return kExitUsage;
    }
  }
  // Reached only when no row matched, for instance "serve" in a build without VELMOR_HAVE_SERVE.
  std::cerr << "velmor: unknown command " << name << "\n\n" << kHelp;
  return kExitUsage;
}
