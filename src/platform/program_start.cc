// posix_spawnp without a shell, and reaping of ended children.
#include "platform/program_start.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace velmor {

std::vector<std::string> SplitCommandLine(const std::string& command_line) {
  std::vector<std::string> args;
  std::string current;
  bool in_quotes = false;
  bool have_arg = false;
  for (char c : command_line) {
    if (c == '"') {
      in_quotes = !in_quotes;
      // A quote opens an argument even with nothing inside, so "" yields an empty one, while a"b
      // c"d stays one argument, ab cd.
      have_arg = true;
    } else if (!in_quotes && static_cast<unsigned char>(c) <= 32) {
      if (have_arg) args.push_back(current);
      current.clear();
      have_arg = false;
    } else {
      current += c;
      have_arg = true;
    }
  }
  if (have_arg) args.push_back(current);
  return args;
}

bool ChildReaper::Start(const std::string& command_line) {
  Reap();
  std::vector<std::string> args = SplitCommandLine(command_line);
  if (args.empty() || args[0].empty()) return false;
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay unchanged until the spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  children_.push_back(pid);
  return true;
}

void ChildReaper::Reap() {
  for (size_t i = 0; i < children_.size();) {
    int status = 0;
    pid_t r = waitpid(children_[i], &status, WNOHANG);
    // Zero means still running; a negative result, such as no such child, also drops the pid,
    // since nothing is left to wait for.
    if (r == children_[i] || r < 0) {
      // The last pid fills the gap, so i stays put to check it next.
      children_[i] = children_.back();
      children_.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace velmor
