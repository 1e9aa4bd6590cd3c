// Transcripts: regression tests for brains. A transcript holds inputs
// ("> text") each followed by the output texts expected for it, one per
// line and in order; "~ regex" expects a text that the regular expression
// matches whole, "= text" expects a text that would otherwise read as
// another kind of line, "#" starts a comment, empty lines are skipped.
// Expected lines before the first input are what the brain's start-up
// clauses say; a line "! skip-startup" leaves those unchecked. Texts are
// compared without their leading and trailing blanks; output texts that are
// empty or blank are ignored.
#pragma once

#include <string>
#include <vector>

namespace velmor::cli {

struct ExpectedLine {
  int Line = 0;        // in the transcript file, 1-based
  bool IsRegex = false;
  std::string Text;    // the text, or the regular expression
};

struct TranscriptStep {
  int Line = 0;  // of the "> " line; 0 for the start-up outputs
  std::string Input;
  std::vector<ExpectedLine> Expected;
};

struct Transcript {
  std::string File;
  std::vector<TranscriptStep> Steps;  // Steps[0] is the start-up
  bool SkipStartup = false;           // "! skip-startup"
  // "FILE:LINE: ..." for lines the format does not know (a "!" directive
  // that does not exist); such a transcript fails.
  std::vector<std::string> Problems;
};

// Parses the text of a transcript file (LF or CR LF line ends).
Transcript ParseTranscript(const std::string& file, const std::string& text);

// Whether actual (already trimmed) is what expected asks for. A regular
// expression that does not compile sets error and matches nothing.
bool Matches(const ExpectedLine& expected, const std::string& actual, std::string* error);

}  // namespace velmor::cli
