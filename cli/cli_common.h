// Pieces shared by the commands of the velmor program: exit codes, a small
// option reader, loading a brain file with its script errors reported as
// "FILE:LINE: message", and finding the bundled demo brain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_support.h"
#include "model/brain.h"
#include "text/text_utils.h"

namespace velmor::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a failed check or test
inline constexpr int kExitUsage = 2;   // bad usage or unreadable files

// Thrown by option parsing; main prints the text and exits with kExitUsage.
struct UsageError {
  std::string Text;
};

// Reads the arguments of one command: options (--name, --name=value or
// --name value) in any place, "--" ending them, everything else positional.
class ArgReader {
 public:
  // value_options: the options that take a value; flag_options: those that
  // do not. Any other option is a usage error.
  ArgReader(std::vector<std::string> args, const std::vector<std::string>& value_options,
            const std::vector<std::string>& flag_options);

  bool Has(const std::string& option) const;
  // The last value given for option.
  std::optional<std::string> Value(const std::string& option) const;
  // Every value given for option, in order.
  std::vector<std::string> Values(const std::string& option) const;
  const std::vector<std::string>& Positional() const { return positional_; }

 private:
  std::vector<std::pair<std::string, std::string>> options_;
  std::vector<std::string> positional_;
};

// How a brain is prepared after its script is read.
struct BrainSetup {
  std::vector<std::pair<std::string, std::string>> Facts;  // set after reading
  std::optional<uint64_t> Seed;                             // seeds brain.Random
  uint64_t Fuel = 0;                                        // the work budget of a call; 0 the default
  bool RunInitialize = true;
};

// Reads --fact NAME=VALUE (repeatable), --seed N and --fuel N into setup.
BrainSetup SetupFromArgs(const ArgReader& args);
// The option names SetupFromArgs reads.
std::vector<std::string> SetupValueOptions();

// "Mode Error In Line " with line 3 of a.vlf -> "a.vlf:3: Mode Error In Line".
std::string FormatDiagnostic(const ScriptDiagnostic& d);

// Sends a brain's script errors to print_line as "FILE:LINE: message" (the
// two messages the reader shows for each are dropped) and every other
// message as it stands, to print_message when given, else to print_line.
// errors, when given, counts the script errors.
void RouteMessages(BrainClass& brain, std::function<void(const std::string&)> print_line, int* errors = nullptr,
                   std::function<void(const std::string&)> print_message = nullptr);

// A new brain read from file, with setup applied and its Initialize clauses
// run. Messages are routed as RouteMessages says. The file must be readable
// (see CheckReadable).
// opened, when given, tells whether the script file could be opened.
std::unique_ptr<BrainClass> LoadBrain(const std::string& file, OutputProcedure output, const BrainSetup& setup,
                                      std::function<void(const std::string&)> print_line, int* errors = nullptr,
                                      bool* opened = nullptr);

// Empty when file is a regular file that can be read; otherwise a message
// ("cannot read FILE: No such file", "... not a regular file (a folder,
// pipe or device)"). Never waits on a pipe.
std::string CheckReadable(const std::string& file);

// The largest transcript, statement or stop-word file the program reads.
inline constexpr size_t kMaxInputFileBytes = size_t{256} << 20;
// Reads a transcript, statement or stop-word file whole: a regular file of
// at most kMaxInputFileBytes. False with problem set ("cannot read FILE:
// reason") otherwise.
bool ReadInputFile(const std::string& file, std::string& text, std::string& problem);

// The bundled demo: the brain file and the folder of its Lorewell database
// (with a trailing '/'), installed beside the program or in the build tree.
struct DemoLocation {
  std::string Brain;
  std::string LorewellFolder;
};
std::optional<DemoLocation> FindDemo();
// The fact through which the demo brain finds its database.
inline constexpr const char* kDemoLorewellFact = "LorewellFolder";

}  // namespace velmor::cli
