// Running the velmor program from the tests, as a user at a shell would:
// arguments quoted, standard input from a file, both outputs captured.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace velmor::test {

inline const std::string kCli = VELMOR_CLI_PATH;

// Quote("it's") -> 'it'\''s': one shell word, whatever it holds.
inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

struct CliRun {
  int code = -1;
  std::string out, err;
};

// Runs velmor with args in folder dir, feeding input on standard input. A
// run that has not ended after 60 seconds is killed (code 137 or -1), so a
// hang fails the test instead of stopping the suite.
inline CliRun RunCli(const TempDir& dir, const std::vector<std::string>& args, const std::string& input = "") {
  WriteFileBytes(dir.File(".stdin"), input);
  std::string command = "cd " + Quote(dir.path) + " && timeout -s KILL 60 " + Quote(kCli);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " <.stdin >.stdout 2>.stderr";
  CliRun r;
  const int status = std::system(command.c_str());
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadFileBytes(dir.File(".stdout"));
  r.err = ReadFileBytes(dir.File(".stderr"));
  return r;
}

// Script text with CR LF line ends, as the engine writes them.
inline std::string Script(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

}  // namespace velmor::test
