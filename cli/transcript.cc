// `velmor test`: running transcripts against a brain, and the transcript
// format itself.
#include "transcript.h"

#include <iostream>
#include <memory>

#ifdef VELMOR_HAVE_RE2
#include <re2/re2.h>
#else
#include <regex>
#endif

#include "cli_brain.h"
#include "cli_common.h"
#include "commands.h"
#include "coverage.h"
#include "trace.h"

namespace velmor::cli {

// Runs transcripts of inputs and expected replies against a brain and reports where the replies
// first differ. TestCommand parses all the transcript files up front, then hands each one to
// RunTranscript, which loads a new brain for it. The brain's output callback fills a list of
// texts, and that list is compared with the expected lines of one step at a time through Matches.
// When tracing or coverage is on, a recorder and a model index run alongside and must be brought
// up to date after each reply. A transcript stops at its first mismatch, while the later
// transcripts still run.
const char* const kTestHelp =
    "usage: velmor test [options] BRAIN.vlf TRANSCRIPT...\n"
    "\n"
    "Runs each transcript against a fresh copy of the brain and reports the\n"
    "first mismatch of each. A transcript holds lines\n"
    "  > input        an input for the brain\n"
    "  text           an output text expected next\n"
    "  ~ regex        an output text that the regular expression matches whole\n"
    "  = text         an output text that starts with \">\", \"~\", \"=\" or \"#\"\n"
    "  # comment\n"
    "  ! skip-startup  do not check what the brain says when it starts\n"
    "Expected lines before the first input are what the brain says when it\n"
    "starts. Texts are compared without their leading and trailing blanks;\n"
    "empty output texts are ignored. Exits 1 when a transcript fails or the\n"
    "brain has script errors.\n"
    "\n"
    "options:\n"
    "  --seed N           seed the random generator (the same choices every run)\n"
    "  --fact NAME=VALUE  set a fact after the script is read (repeatable)\n"
    "  --fuel N           the work budget of one reply (0: the default)\n"
    "  --trace            print how each input was scored, as /why does\n"
    "  --coverage         after the run, list the patterns, step patterns,\n"
    "                     responses, steps and thresholds that never fired, and\n"
    "                     write how often each pattern fired to .velmor-coverage\n"
    "                     in the current directory (velmor lsp shows it)\n"
    "  --skip-startup     check no transcript's start-up output\n";

// Cuts the text at LF and looks at the first character of each trimmed line to decide its kind.
// Comments and blank lines still advance the line number, so that later messages point at the
// right place in the file.
Transcript ParseTranscript(const std::string& file, const std::string& text) {
  Transcript t;
  t.File = file;
  // The start-up step exists before any line is read, so Steps is never empty and an expected line
  // above the first input has a step to go to.
  t.Steps.emplace_back();
  size_t start = 0;
  int number = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // On a last line without LF, end is the size of the text, so start becomes one more than the
    // size and the loop ends. For "> a" that is end 3, start 4.
    start = end + 1;
    ++number;
    if (end == text.size() && line.empty()) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    if (trimmed[0] == '!') {
      const std::string directive = TrimBlanks(trimmed.substr(1));
      // The flag belongs to the whole transcript, so the directive works on any line, even below
      // the first input.
      if (directive == "skip-startup") t.SkipStartup = true;
      else t.Problems.push_back(file + ":" + std::to_string(number) + ": unknown directive \"" + trimmed +
                                "\" (the one there is: \"! skip-startup\"; \"= !...\" expects a text starting with \"!\")");
      continue;
    }
    if (trimmed[0] == '>') {
      TranscriptStep step;
      step.Line = number;
      step.Input = trimmed.substr(1);
      // Only one blank after ">" is a separator. From ">  hi" the brain gets " hi" with one
      // leading blank, while trailing blanks were already trimmed from the line. A bare ">" sends
      // an empty input.
      if (!step.Input.empty() && step.Input[0] == ' ') step.Input.erase(0, 1);
      t.Steps.push_back(std::move(step));
      continue;
    }
    ExpectedLine e;
    e.Line = number;
    if (trimmed[0] == '~') {
      e.IsRegex = true;
      e.Text = TrimBlanks(trimmed.substr(1));
    } else if (trimmed[0] == '=') {
      e.Text = TrimBlanks(trimmed.substr(1));
    } else {
      e.Text = trimmed;
    }
    // An expected line belongs to the latest input above it, and the order within a step is the
    // order in which the texts must come.
    t.Steps.back().Expected.push_back(std::move(e));
  }
  return t;
}

#ifndef VELMOR_HAVE_RE2
// Without RE2 (the Windows builds, where Debian has no RE2 to link) the
// standard library's matcher serves. It recurses once per character, so a
// reply longer than this is reported instead of matched; the program's
// stack (64 MiB, see CMakeLists.txt) holds many times that.
constexpr size_t kMaxStdRegexText = 64 * 1024;
#endif

// An empty error after a false result means a plain mismatch; a filled one means that the
// comparison itself could not be made. The caller words its report by that difference.
bool Matches(const ExpectedLine& expected, const std::string& actual, std::string* error) {
  if (!expected.IsRegex) return expected.Text == actual;
#ifndef VELMOR_HAVE_RE2
  // The size is checked before the matcher starts, because running out of stack is not an
  // exception that the catch below could turn into a message.
  if (actual.size() > kMaxStdRegexText) {
    if (error)
      *error = "a reply of " + std::to_string(actual.size()) + " bytes is too long for a regular expression here (" +
               std::to_string(kMaxStdRegexText) + " at most without RE2)";
    return false;
  }
  try {
    const std::regex re(expected.Text, std::regex::ECMAScript);
    return std::regex_match(actual, re);
  } catch (const std::regex_error& e) {
    if (error) *error = std::string("bad regular expression: ") + e.what();
    return false;
  }
#else
  // RE2 matches in time linear in the text and never recurses per
  // character, so a long reply cannot exhaust the stack. Texts are bytes.
  RE2::Options options;
  // With Latin-1 each byte counts as one character, so a reply that is not valid UTF-8 can still
  // be matched. It also means that "." takes a single byte: a two-byte UTF-8 letter needs "..".
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  const RE2 re(expected.Text, options);
  if (!re.ok()) {
    if (error) *error = "bad regular expression: " + re.error();
    return false;
  }
  return RE2::FullMatch(actual, re);
#endif
}

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string DescribeExpected(const ExpectedLine& e) {
  return e.IsRegex ? "a text matching /" + e.Text + "/" : Quote(e.Text);
}

struct RunOptions {
  BrainSetup Setup;
  bool Trace = false;
  bool SkipStartup = false;
  // Borrowed from the caller, and the same object serves every transcript, so the counts add up
  // over the whole run.
  Coverage* Counted = nullptr;  // null: not counted
};

// Runs one transcript; prints its first mismatch. True when it passes.
bool RunTranscript(const std::string& brain_file, const RunOptions& options, const Transcript& t, bool report_errors,
                   int* script_errors) {
  for (const std::string& p : t.Problems) std::cout << p << "\n";
  // A transcript with lines that could not be parsed fails before a brain is even loaded.
  if (!t.Problems.empty()) return false;
  // Declared before the brain because the output callback holds a reference to it; the brain is
  // destroyed first.
  std::vector<std::string> said;
  CliBrain brain(
      [&said](const std::string& text) {
        const std::string trimmed = TrimBlanks(text);
        if (!trimmed.empty()) said.push_back(trimmed);
      },
      [report_errors](const std::string& line) {
        if (report_errors) std::cerr << line << "\n";
      });
  // Declared after the brain so that it is destroyed earlier: its destructor detaches from a brain
  // that must still exist.
  TraceRecorder recorder;
  const bool recording = options.Trace || options.Counted;
  if (recording) {
    // Every pattern is scored, so that the trace shows each one (the
    // replies are the same either way).
    velmor_set_option(brain.Handle(), VELMOR_OPTION_FULL_SCAN, 1);
    // Attaching comes before Load so that the events of the start-up clauses are recorded too.
    recorder.Attach(brain.Handle());
  }
  brain.Load(brain_file, options.Setup);
  if (script_errors) *script_errors += brain.ScriptErrors();
  ModelIndex index;
  if (recording) index.Build(brain.Handle());
  if (options.Counted) options.Counted->Expect(index);
  auto observe = [&](const std::string& what) {
    if (!recording) return;
    // Take empties the recorder, so each call sees just the events since the previous one. Leaving
    // out a call would add its events to the next input.
    const std::vector<TraceEvent> events = recorder.Take();
    if (options.Counted) options.Counted->Saw(events, index);
    if (!options.Trace) return;
    std::cout << what << "\n";
    for (const std::string& line : TraceLines(events, index)) std::cout << "  | " << line << "\n";
  };
  // Called even when the start-up check is skipped, so that start-up events count for coverage and
  // do not show up under the first input.
  observe(t.File + ": start-up");
  for (size_t s = 0; s < t.Steps.size(); ++s) {
    const TranscriptStep& step = t.Steps[s];
    if (s > 0) {
      // Drops the texts of the step before. At step 0 nothing is cleared, since the list then
      // holds what the brain said during Load.
      said.clear();
      brain.Reply(step.Input);
      // A reply can add or delete patterns, so the index is built again before the events are
      // looked up in it.
      if (recording) index.Build(brain.Handle());
      observe(t.File + ":" + std::to_string(step.Line) + ": > " + step.Input);
    } else if (t.SkipStartup || options.SkipStartup) {
      continue;
    }
    const std::string where = s == 0 ? "at start-up" : "after " + Quote("> " + step.Input);
    // Going up to the longer of the two lists finds missing and surplus texts alike. With 3
    // expected and 2 said, i = 2 reports that the brain said no more; with 2 and 3 it reports an
    // unexpected output.
    const size_t n = std::max(said.size(), step.Expected.size());
    for (size_t i = 0; i < n; ++i) {
      std::string problem;
      int line = 0;
      if (i >= step.Expected.size()) {
        // A surplus text has no line of its own in the transcript, so the report points at the
        // last expected line of the step, or at the input when nothing was expected.
        line = step.Expected.empty() ? step.Line : step.Expected.back().Line;
        problem = "unexpected output " + where + ": " + Quote(said[i]);
      } else if (i >= said.size()) {
        line = step.Expected[i].Line;
        problem = "expected " + DescribeExpected(step.Expected[i]) + " " + where + ", but the brain said no more";
      } else {
        std::string error;
        if (Matches(step.Expected[i], said[i], &error)) continue;
        line = step.Expected[i].Line;
        problem = error.empty() ? "expected " + DescribeExpected(step.Expected[i]) + " " + where + ", got " +
                                      Quote(said[i])
                                : error;
      }
      std::cout << t.File << ":" << (line > 0 ? line : 1) << ": " << problem << "\n";
      if (!said.empty()) {
        std::cout << "  the brain said:\n";
        for (const std::string& text : said) std::cout << "    " << text << "\n";
      }
      // The remaining inputs are not run after a mismatch, so they add nothing to the coverage
      // either.
      return false;
    }
  }
  return true;
}

}  // namespace

int TestCommand(const Args& arguments) {
  ArgReader args(arguments, SetupValueOptions(), {"--trace", "--coverage", "--skip-startup"});
  if (args.Positional().size() < 2) throw UsageError{"test needs a brain file and at least one transcript"};
  RunOptions options;
  options.Setup = SetupFromArgs(args);
  options.Trace = args.Has("--trace");
  options.SkipStartup = args.Has("--skip-startup");
  Coverage coverage;
  if (args.Has("--coverage")) options.Counted = &coverage;
  const std::string& brain_file = args.Positional()[0];
  std::string problem = CheckReadable(brain_file);
  std::vector<Transcript> transcripts;
  // The first file that cannot be read ends the loop, and the command then exits before any
  // transcript has run.
  for (size_t i = 1; problem.empty() && i < args.Positional().size(); ++i) {
    const std::string& file = args.Positional()[i];
    std::string text;
    if (ReadInputFile(file, text, problem)) transcripts.push_back(ParseTranscript(file, text));
  }
  if (!problem.empty()) {
    std::cerr << "velmor test: " << problem << "\n";
    return kExitUsage;
  }
  int passed = 0, failed = 0, script_errors = 0;
  for (size_t i = 0; i < transcripts.size(); ++i) {
    // The script is loaded again for each transcript, so its errors are printed and counted for
    // the first one only. Otherwise 2 errors and 3 transcripts would be reported as 6.
    const bool ok = RunTranscript(brain_file, options, transcripts[i], i == 0, i == 0 ? &script_errors : nullptr);
    std::cout << (ok ? "PASS " : "FAIL ") << transcripts[i].File << "\n";
    (ok ? passed : failed)++;
  }
  if (script_errors > 0)
    std::cout << brain_file << ": " << script_errors << " script error" << (script_errors == 1 ? "" : "s") << "\n";
  std::cout << passed << " passed, " << failed << " failed" << std::endl;
  if (options.Counted) {
    for (const std::string& line : coverage.Report()) std::cout << line << "\n";
    if (!coverage.WriteHits(kCoverageFile))
      std::cerr << "velmor test: cannot write " << kCoverageFile << "; the hit counts are not kept\n";
  }
  // Script errors fail the command even when every transcript passed. Hit counts that could not be
  // written only give a warning and leave the exit code alone.
  return failed > 0 || script_errors > 0 ? kExitFailed : kExitOk;
}

}  // namespace velmor::cli
