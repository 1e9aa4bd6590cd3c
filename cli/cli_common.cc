// Option reading, brain loading with reported script errors, and the
// search for the bundled demo brain.
#include "cli_common.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <climits>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "platform/files.h"
#include "script/script_reader.h"

namespace velmor::cli {

// One pass sorts the arguments into options_ and positional_, both in the order given. Repeated
// options are all kept, which is what lets Value pick the last and Values return the whole list.
ArgReader::ArgReader(std::vector<std::string> args, const std::vector<std::string>& value_options,
                     const std::vector<std::string>& flag_options) {
  auto is_in = [](const std::vector<std::string>& list, const std::string& name) {
    for (const auto& n : list)
      if (n == name) return true;
    return false;
  };
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" count as positional. Something like "-5" is read as an
    // option name and refused, unless it follows "--" or is taken as the value of the option
    // before it.
    if (options_done || a.size() < 2 || a[0] != '-' || a == "-") {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    std::string name = a, value;
    bool has_value = false;
    const size_t eq = a.find('=');
    // Only names with two dashes are split, and at the first "=": "--fact=A=b" gives the name
    // "--fact" and the value "A=b". "-x=1" stays whole.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    if (is_in(value_options, name)) {
      if (!has_value) {
        if (i + 1 >= args.size()) throw UsageError{"option " + name + " needs a value"};
        // The next argument is taken whatever it looks like, even "--" or another option.
        // Advancing i keeps it from being read again as an argument of its own.
        value = args[++i];
      }
      options_.emplace_back(name, value);
    } else if (is_in(flag_options, name)) {
      if (has_value) throw UsageError{"option " + name + " takes no value"};
      options_.emplace_back(name, std::string());
    } else {
      throw UsageError{"unknown option " + name};
    }
  }
}

bool ArgReader::Has(const std::string& option) const {
  for (const auto& o : options_)
    if (o.first == option) return true;
  return false;
}

std::optional<std::string> ArgReader::Value(const std::string& option) const {
  std::optional<std::string> result;
  for (const auto& o : options_)
    if (o.first == option) result = o.second;
  return result;
}

std::vector<std::string> ArgReader::Values(const std::string& option) const {
  std::vector<std::string> result;
  for (const auto& o : options_)
    if (o.first == option) result.push_back(o.second);
  return result;
}

// A command hands these names to ArgReader as value options. Keep them in step with the names
// SetupFromArgs asks for: ArgReader throws on an option it was not told about, so SetupFromArgs
// would never see it.
std::vector<std::string> SetupValueOptions() { return {"--fact", "--seed", "--fuel"}; }

BrainSetup SetupFromArgs(const ArgReader& args) {
  BrainSetup setup;
  for (const std::string& f : args.Values("--fact")) {
    // The first "=" separates name and value, so "A=b=c" sets A to "b=c" and "A=" sets it to the
    // empty text. "=b" has no name and is refused.
    const size_t eq = f.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError{"--fact wants NAME=VALUE, not \"" + f + "\""};
    setup.Facts.emplace_back(f.substr(0, eq), f.substr(eq + 1));
  }
  if (auto seed = args.Value("--seed")) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const unsigned long long v = std::strtoull(seed->c_str(), &end, 10);
    // Each test catches something strtoull lets through: an empty text ends at once on its
    // terminator, "12x" stops at the x, and "-1" would come back as 18446744073709551615.
    if (seed->empty() || *end != '\0' || errno != 0 || (*seed)[0] == '-')
      throw UsageError{"--seed wants a whole number, not \"" + *seed + "\""};
    setup.Seed = static_cast<uint64_t>(v);
  }
  if (auto fuel = args.Value("--fuel")) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(fuel->c_str(), &end, 10);
    // The upper bound is tighter than for the seed because LoadBrain casts the fuel to int64_t,
    // where a larger value would turn negative.
    if (fuel->empty() || *end != '\0' || errno != 0 || (*fuel)[0] == '-' || v > INT64_MAX)
      throw UsageError{"--fuel wants a whole number, not \"" + *fuel + "\""};
    setup.Fuel = static_cast<uint64_t>(v);
  }
  return setup;
}

std::string FormatDiagnostic(const ScriptDiagnostic& d) {
  // Trailing blanks and control characters are cut below. The comparison there is on unsigned
  // char, because bytes above 127 can be negative as plain char and would be cut as well.
  std::string message = d.Message;
  while (!message.empty() && static_cast<unsigned char>(message.back()) <= 32) message.pop_back();
  const std::string file = d.File.empty() ? "(script lines)" : d.File;
  return file + ":" + std::to_string(d.Line) + ": " + message;
}

void RouteMessages(BrainClass& brain, std::function<void(const std::string&)> print_line, int* errors,
                   std::function<void(const std::string&)> print_message) {
  // The reader reports a line error once as data and shows it as two
  // messages (the text with the number, then the line); the messages of the
  // last error are recognised and dropped, whichever order they come in.
  struct Shared {
    std::function<void(const std::string&)> print, message;
    int* errors;
    std::string shown_text, shown_line;
    int pending = 0;
  };
  // Both handlers outlive this call and share this state, so it lives on the heap and goes when
  // the last handler does.
  auto shared = std::make_shared<Shared>();
  // This has to come before print_line is moved from on the next line, or the fallback would copy
  // an emptied function.
  shared->message = print_message ? std::move(print_message) : print_line;
  shared->print = std::move(print_line);
  // Only the pointer is kept, so the counter must live as long as the brain can report errors.
  shared->errors = errors;
  brain.Engine->OnDiagnostic = [shared](const ScriptDiagnostic& d) {
    if (shared->errors) ++*shared->errors;
    shared->print(FormatDiagnostic(d));
    shared->shown_text = d.Message + std::to_string(d.Line);
    shared->shown_line = d.LineText;
    shared->pending = 2;
  };
  brain.Engine->ShowMessage = [shared](const std::string& text) {
    if (shared->pending > 0 && (text == shared->shown_text || text == shared->shown_line)) {
      --shared->pending;
      return;
    }
    // Any other message ends the matching, so a later message that happens to equal the old error
    // text is printed.
    shared->pending = 0;
    shared->message(text);
  };
}

std::string CheckReadable(const std::string& file) {
  FileReadError error = FileReadError::kNone;
  const int fd = OpenRegularFile(file, &error);
  if (fd < 0) return "cannot read " + file + ": " + DescribeFileReadError(error);
  // Opening is not reading: a file that opens may still fail to read.
  char byte;
  ssize_t n;
  // A read interrupted by a signal is tried again. An empty file gives 0, not an error, and so
  // counts as readable.
  do {
    n = ::read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  // Saved first because close may change errno.
  const int err = errno;
  ::close(fd);
  if (n < 0) return "cannot read " + file + ": " + std::strerror(err);
  return std::string();
}

bool ReadInputFile(const std::string& file, std::string& text, std::string& problem) {
  FileReadError error = FileReadError::kNone;
  if (ReadRegularFile(file, text, kMaxInputFileBytes, &error)) return true;
  problem = "cannot read " + file + ": " + DescribeFileReadError(error, kMaxInputFileBytes);
  return false;
}

// The order matters: messages are routed before reading so that script errors are caught, seed and
// fuel are set before any script work, and the facts are in place before the Initialize clauses
// run. A brain is returned even when the file could not be opened, so callers that care must pass
// opened.
std::unique_ptr<BrainClass> LoadBrain(const std::string& file, OutputProcedure output, const BrainSetup& setup,
                                      std::function<void(const std::string&)> print_line, int* errors,
                                      bool* opened) {
  auto brain = std::make_unique<BrainClass>(std::move(output));
  RouteMessages(*brain, std::move(print_line), errors);
  if (setup.Seed) brain->Random.Seed(*setup.Seed);
  brain->SetFuelLimit(static_cast<int64_t>(setup.Fuel));
  EngineCall call(*brain);
  const bool read = ReadScriptFile(*brain, file);
  if (opened) *opened = read;
  for (const auto& [name, value] : setup.Facts) brain->AddFact(name, value);
  if (setup.RunInitialize) brain->RunInitializeClauses();
  return brain;
}

namespace {

std::string ExecutableDir() {
  char buffer[PATH_MAX];
  // readlink writes no terminating zero, so the path is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<DemoLocation> FindDemo() {
  // Installed: <prefix>/bin/velmor and <prefix>/share/velmor/demo/.
  const std::string exe_dir = ExecutableDir();
  if (!exe_dir.empty()) {
    const std::string dir = exe_dir + "/../share/velmor/demo/";
    // Only the script is looked for; the database folder is named without a check.
    if (FileExists(dir + "demo.vlf")) return DemoLocation{dir + "demo.vlf", dir + "lorewell/"};
  }
#if defined(VELMOR_DEMO_SOURCE_DIR) && defined(VELMOR_DEMO_BUILD_DIR)
  // The build tree: the script in the sources, the database built beside
  // the program.
  const std::string source = VELMOR_DEMO_SOURCE_DIR "/demo.vlf";
  if (FileExists(source)) return DemoLocation{source, VELMOR_DEMO_BUILD_DIR "/lorewell/"};
#endif
  return std::nullopt;
}

}  // namespace velmor::cli
