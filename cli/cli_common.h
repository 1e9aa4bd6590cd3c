// Pieces shared by the commands of the velmor program: exit codes, a small
// option reader, the brain set-up options, script diagnostics as
// "FILE:LINE: message", and finding the bundled demo brain.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velmor/velmor_brain.h"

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

// How a brain is prepared: its random generator seeded before the script
// is read, facts set after.
struct BrainSetup {
  std::vector<std::pair<std::string, std::string>> Facts;  // set after reading
  std::optional<uint32_t> Seed;                             // velmor_seed
  int64_t Fuel = 0;  // the work budget of one call (VELMOR_OPTION_FUEL); 0 the default
};

// Reads --fact NAME=VALUE (repeatable), --seed N and --fuel N into setup.
BrainSetup SetupFromArgs(const ArgReader& args);
// The option names SetupFromArgs reads.
std::vector<std::string> SetupValueOptions();

// "FILE:LINE: message" for a script diagnostic ("FILE: message" for one
// about the whole file), the reader's trailing blank removed.
std::string FormatDiagnostic(const velmor_diagnostic& d);

// Empty when file is a regular file that can be read; otherwise a message
// ("cannot read FILE: No such file or directory", "... not a regular file
// (a folder, pipe or device)"). Never waits on a pipe.
std::string CheckReadable(const std::string& file);

// Why file cannot be written, as far as the file system tells beforehand
// ("the folder out does not exist", "... is a folder"); empty when nothing
// is in the way that can be named (a full disk shows only when writing).
std::string WriteProblem(const std::string& file);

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
// The bundled demo when file is its brain file (the same file, by whatever
// name), so that its database is found however it is started.
std::optional<DemoLocation> DemoFor(const std::string& file);
// The fact through which the demo brain finds its database.
inline constexpr const char* kDemoLorewellFact = "LorewellFolder";

// Leading and trailing characters of code 32 or less removed.
std::string TrimBlanks(const std::string& text);

// Whether name is an existing regular file, and its modification time and
// size.
bool RegularFile(const std::string& name, int64_t* mtime_ns = nullptr, int64_t* size = nullptr);

}  // namespace velmor::cli
