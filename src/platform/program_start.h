// Starting the program command line of an "Action" response or task: split
// into arguments (blanks separate, double quotes group and are removed),
// started with posix_spawnp and never through a shell, not waited for.
// Children that have ended are reaped by the owner's ChildReaper so that no
// zombies accumulate.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace velmor {

#ifndef _WIN32
// SplitCommandLine("touch \"a b\" c") -> {"touch", "a b", "c"}
// (Windows hands the command line to the program whole: no splitting there.)
std::vector<std::string> SplitCommandLine(const std::string& command_line);
#endif

// Keeps the processes one owner started and reaps those that have ended.
class ChildReaper {
 public:
  ChildReaper() = default;
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;
  ~ChildReaper() { Reap(); }

  // Starts the command line; false when it is empty or could not start.
  bool Start(const std::string& command_line);
  // Reaps every child that has ended, without waiting.
  void Reap();

 private:
  std::vector<pid_t> children_;
};

}  // namespace velmor
