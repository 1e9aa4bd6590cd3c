// `velmor lsp`: the language server on standard input and output. Messages
// are read as they come; diagnostics of a changed document wait until no
// message has come for a moment (the debounce), so a burst of keystrokes
// is linted once. What cannot be read is said on standard error, and the
// server goes on with what follows.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>

#include "../cli_common.h"
#include "../commands.h"
#include "lsp_messages.h"
#include "lsp_server.h"

namespace velmor::cli {

const char* const kLspHelp =
    "usage: velmor lsp [--fact NAME=VALUE]... [--debounce MS]\n"
    "\n"
    "Speaks the Language Server Protocol on standard input and output, for\n"
    "editors: diagnostics from velmor check (with each check's name as the\n"
    "code) as you type, go to definition and find references of modes,\n"
    "states, procedures, steps, collections, facts and named objects, hover\n"
    "on keywords, types and tokens, completion, and the outline of modes,\n"
    "patterns, procedures and steps. Names of INCLUDE lines and folders are\n"
    "taken against the server's current directory, as the engine takes them.\n"
    "\n"
    "  --fact NAME=VALUE  a fact as the brain will run with it (repeatable)\n"
    "  --debounce MS      how long a changed document must be quiet before it\n"
    "                     is checked (default 200)\n";

namespace {

bool WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int LspCommand(const Args& arguments) {
  ArgReader args(arguments, {"--fact", "--debounce"}, {});
  if (!args.Positional().empty()) throw UsageError{"lsp takes no files: the editor sends them"};
  lsp::ServerOptions options;
  for (const auto& [name, value] : SetupFromArgs(args).Facts) options.Facts.push_back(name + "=" + value);
  if (const auto ms = args.Value("--debounce")) {
    const std::string& v = *ms;
    if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
      throw UsageError{"--debounce wants a number of milliseconds, not \"" + v + "\""};
    options.Debounce = std::chrono::milliseconds(std::stoi(v));
  }
  // An editor that goes away is seen as a failed write, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  lsp::Server server(options);
  lsp::MessageReader reader([](char* buffer, size_t size) -> long {
    while (true) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, size);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  });
  std::vector<lsp::Json> out;
  auto send = [&]() {
    for (const lsp::Json& m : out)
      if (!WriteAll(lsp::Frame(m))) return false;
    out.clear();
    return true;
  };
  while (!server.Exited()) {
    // Diagnostics that wait are published once no message comes before they are due.
    if (const auto due = server.NextDue(); due && !reader.Buffered()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - lsp::Clock::now()).count();
      pollfd in{STDIN_FILENO, POLLIN, 0};
      if (left <= 0 || ::poll(&in, 1, static_cast<int>(left)) == 0) {
        server.PublishDue(lsp::Clock::now(), out);
        if (!send()) return kExitFailed;
        continue;
      }
    }
    lsp::ReadResult r = reader.Next();
    switch (r.kind) {
      case lsp::ReadResult::kMessage:
        server.Handle(r.Message, lsp::Clock::now(), out);
        break;
      case lsp::ReadResult::kMalformed:
        std::cerr << "velmor lsp: " << r.Error << "\n";
        out.push_back(lsp::Server::ParseError());
        break;
      case lsp::ReadResult::kBadMessage:
        std::cerr << "velmor lsp: " << r.Error << "\n";
        break;
      case lsp::ReadResult::kEnd:
        if (!r.Error.empty()) std::cerr << "velmor lsp: " << r.Error << "\n";
        std::cerr << "velmor lsp: the input ended without an exit notification\n";
        return kExitFailed;
    }
    if (!send()) return kExitFailed;
  }
  return server.ExitCode() == 0 ? kExitOk : kExitFailed;
}

}  // namespace velmor::cli
