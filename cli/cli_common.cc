// Option reading, diagnostics as text, and the search for the bundled demo
// brain.
#include "cli_common.h"

#include <unistd.h>
#ifdef _WIN32
// Without the GDI declarations, whose DeleteObject would clash with the
// classic export of that name.
#ifndef NOGDI
#define NOGDI
#endif
#include <windows.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>

namespace velmor::cli {

// Holds the groundwork the commands share. ArgReader sorts arguments into positional ones and
// option pairs kept in the order given, and SetupFromArgs turns those pairs into a BrainSetup;
// both throw UsageError on bad input. The file helpers report through return values instead,
// CheckReadable and WriteProblem with a text that is empty when nothing is wrong. CheckReadable
// and ReadInputFile open through the same OpenRegular, so they refuse the same kinds of file.
// FindDemo looks for an installed demo before one in the sources, and DemoFor tells whether a
// given file is the one found.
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
    // A lone "-", an empty argument and everything after "--" count as positional, so "--
    // --strict" names a file called --strict.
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
    // Only the first '=' splits: "--fact=a=b" gives the name --fact and the value "a=b". Options
    // with a single dash are looked up whole.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
      has_value = true;
    }
    if (is_in(value_options, name)) {
      if (!has_value) {
        if (i + 1 >= args.size()) throw UsageError{"option " + name + " needs a value"};
        // The next argument is taken whatever it looks like, even one starting with a dash, and
        // the loop then skips it.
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
  // Runs to the end on purpose, so the last one wins: "--seed 1 --seed 2" gives 2.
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

std::vector<std::string> SetupValueOptions() { return {"--fact", "--seed", "--fuel"}; }

BrainSetup SetupFromArgs(const ArgReader& args) {
  BrainSetup setup;
  for (const std::string& f : args.Values("--fact")) {
    const size_t eq = f.find('=');
    // An empty name is refused but an empty value is not: "=x" throws, "x=" sets x to nothing.
    if (eq == std::string::npos || eq == 0) throw UsageError{"--fact wants NAME=VALUE, not \"" + f + "\""};
    setup.Facts.emplace_back(f.substr(0, eq), f.substr(eq + 1));
  }
  if (auto seed = args.Value("--seed")) {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    const unsigned long long v = std::strtoull(seed->c_str(), &end, 10);
    // Empty text needs its own test because *end is '\0' there too. So does the minus sign, which
    // strtoull accepts, wrapping the result round; *end catches trailing text as in "12x".
    if (seed->empty() || *end != '\0' || errno != 0 || (*seed)[0] == '-' || v > UINT32_MAX)
      throw UsageError{"--seed wants a whole number up to 4294967295, not \"" + *seed + "\""};
    setup.Seed = static_cast<uint32_t>(v);
  }
  if (auto fuel = args.Value("--fuel")) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(fuel->c_str(), &end, 10);
    // The upper limit keeps the cast to int64_t from changing the value.
    if (fuel->empty() || *end != '\0' || errno != 0 || (*fuel)[0] == '-' || v > INT64_MAX)
      throw UsageError{"--fuel wants a whole number, not \"" + *fuel + "\""};
    setup.Fuel = static_cast<int64_t>(v);
  }
  return setup;
}

// Control characters count as blanks too. The cast to unsigned char keeps bytes from 128 up, as in
// UTF-8 text, from comparing as negative and being trimmed. Text of blanks alone gives an empty
// string.
std::string TrimBlanks(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32) --e;
  return text.substr(b, e - b);
}

std::string FormatDiagnostic(const velmor_diagnostic& d) {
  std::string message = d.message ? d.message : "";
  while (!message.empty() && static_cast<unsigned char>(message.back()) <= 32) message.pop_back();
  std::string file = d.file && *d.file ? d.file : "(script lines)";
  if (d.line > 0) file += ":" + std::to_string(d.line);
  return file + ": " + message;
}

std::string WriteProblem(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path target(file);
  // With the error_code overload a target that does not exist yet gives false instead of throwing,
  // and the check moves on to its folder.
  if (fs::is_directory(target, error)) return file + " is a folder";
  // A bare name such as "out.txt" has no parent path and belongs to the current folder.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const fs::file_status status = fs::status(folder, error);
  if (!fs::exists(status)) return "the folder " + folder.string() + " does not exist";
  if (!fs::is_directory(status)) return folder.string() + " is not a folder";
#ifndef _WIN32
  // Creating a file takes write permission on the folder to add the entry and search permission to
  // reach it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder.string() + " cannot be written to";
#endif
  return std::string();
}

bool RegularFile(const std::string& name, int64_t* mtime_ns, int64_t* size) {
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file counts as one. The outputs are
  // written only on success.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
#ifdef _WIN32
  if (mtime_ns) *mtime_ns = static_cast<int64_t>(st.st_mtime) * 1000000000;
#else
  // Seconds and nanoseconds join into one number: 2 s and 5 ns give 2000000005.
  if (mtime_ns) *mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
  if (size) *size = static_cast<int64_t>(st.st_size);
  return true;
}

namespace {

// Opens name for reading if it is a regular file: without waiting for a
// pipe's writer, and never a folder or a device. -1 with reason set else.
int OpenRegular(const std::string& name, std::string& reason) {
  if (name.empty()) {
    reason = "No such file or directory";
    return -1;
  }
  int fd;
  do {
#ifdef _WIN32
    fd = ::open(name.c_str(), O_RDONLY | O_BINARY);
#else
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
#endif
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = errno == ENOENT || errno == ENOTDIR ? "No such file or directory"
             : errno == EACCES                   ? "cannot be opened (no permission?)"
                                                 : std::strerror(errno);
    return -1;
  }
  struct stat st{};
  // Tests the open descriptor rather than the name, so the file checked is the one that will be
  // read even if the name is replaced meanwhile. On success the caller must close it.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    reason = "not a regular file (a folder, pipe or device)";
    return -1;
  }
  return fd;
}

}  // namespace

std::string CheckReadable(const std::string& file) {
  std::string reason;
  const int fd = OpenRegular(file, reason);
  if (fd < 0) return "cannot read " + file + ": " + reason;
  // Opening is not reading: a file that opens may still fail to read.
  char byte;
  ssize_t n;
  do {
    // One byte is enough to bring out a read error. An empty file gives 0 and counts as readable.
    n = ::read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  // Saved now because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (n < 0) return "cannot read " + file + ": " + std::strerror(err);
  return std::string();
}

bool ReadInputFile(const std::string& file, std::string& text, std::string& problem) {
  std::string reason;
  const int fd = OpenRegular(file, reason);
  if (fd < 0) {
    problem = "cannot read " + file + ": " + reason;
    return false;
  }
  text.clear();
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      reason = "read failed part-way";
      break;
    }
    if (n == 0) break;
    // Checked before appending, so text never grows past the limit; a file of exactly
    // kMaxInputFileBytes still passes.
    if (text.size() + static_cast<size_t>(n) > kMaxInputFileBytes) {
      reason = "larger than " + std::to_string(kMaxInputFileBytes) + " bytes";
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  // An empty reason means the loop reached the end of the file. Otherwise text may hold the part
  // read so far.
  if (reason.empty()) return true;
  problem = "cannot read " + file + ": " + reason;
  return false;
}

namespace {

std::string ExecutableDir() {
#ifdef _WIN32
  char buffer[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::string();
  std::string path(buffer, n);
  const size_t slash = path.find_last_of("\\/");
#else
  char buffer[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return std::string();
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<DemoLocation> FindDemo() {
  // Installed: <prefix>/bin/velmor and <prefix>/share/velmor/demo/.
  const std::string exe_dir = ExecutableDir();
  if (!exe_dir.empty()) {
    const std::string dir = exe_dir + "/../share/velmor/demo/";
    if (RegularFile(dir + "demo.vlf")) return DemoLocation{dir + "demo.vlf", dir + "lorewell/"};
  }
#if defined(VELMOR_DEMO_SOURCE_DIR)
  // The build tree: the script and its database in the sources.
  const std::string source = VELMOR_DEMO_SOURCE_DIR "/demo.vlf";
  if (RegularFile(source)) return DemoLocation{source, VELMOR_DEMO_SOURCE_DIR "/lorewell/"};
#endif
  return std::nullopt;
}

std::optional<DemoLocation> DemoFor(const std::string& file) {
  std::optional<DemoLocation> demo = FindDemo();
  std::error_code error;
  // Compares the files themselves, not their spelling, so a relative path or a link to the demo
  // matches too. A file that cannot be found gives false through error instead of throwing.
  if (!demo || !std::filesystem::equivalent(file, demo->Brain, error)) return std::nullopt;
  return demo;
}

}  // namespace velmor::cli
