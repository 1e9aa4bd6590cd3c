// What the linter knows about a script: its files and lines, and the model
// that the lines build, as the reader would build it, with the file and
// line of every object and of every name a line refers to. The checks of
// lint_checks.h read it; nothing here runs the brain.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmor {

// Where something was written.
struct LintPlace {
  std::string File;
  int Line = 0;  // 1-based
};

struct LintFragment {
  LintPlace Place;
  uint8_t Type = 0;
  int32_t Bonus = 0, Penalty = 0;
  std::string Word, Name, Value;
  std::string TypeText;  // the type field as written
};

// A response or a task.
struct LintAction {
  LintPlace Place;
  bool IsTask = false;
  uint8_t Type = 0;
  std::string Text, Name, Value;
  std::string TypeText;
};

// Where a response hangs.
enum class LintResponseOwner { Pattern, Threshold, StateResponse, StepPattern };

struct LintResponse {
  LintAction Response;
  LintResponseOwner Owner = LintResponseOwner::Pattern;
  std::vector<LintAction> Tasks;
};

struct LintThreshold {
  LintPlace Place;
  int32_t From = 0, To = 0;
};

struct LintStateResponse {
  LintPlace Place;
  std::string State;
};

// A pattern of a mode or a step pattern of a step.
struct LintPattern {
  LintPlace Place;
  bool IsStep = false;
  std::string Name;            // object name, "" when unnamed
  int32_t OrderBonus = 0, OrderPenalty = 0;
  std::string Procedure, Step;  // step patterns: where they belong
  std::vector<LintFragment> Fragments;
  std::vector<LintResponse> Responses;  // its own and those of its thresholds and state responses
  std::vector<LintThreshold> Thresholds;
  std::vector<LintStateResponse> StateResponses;
};

struct LintMode {
  LintPlace Place;  // the MODE line; none for the mode "Default" of a new brain
  std::string Name;
  std::vector<int> Patterns;  // indexes into LintModel::Patterns
};

struct LintStep {
  LintPlace Place;
  std::string Name, Prompt;
  std::vector<int> Patterns;
};

struct LintProcedure {
  LintPlace Place;
  std::string Name;
  std::vector<LintStep> Steps;
};

struct LintCollection {
  LintPlace Place;
  std::string Name;
};

// A name that something defines (a state, a fact, an object name...).
struct LintName {
  LintPlace Place;
  std::string Name;
  std::string Value;  // a FACT line's value
};

// One line of a file, with what the linter keeps of it.
struct LintLine {
  int Kind = 0;            // the line kind, as the reader classifies it
  bool InCollection = false;  // a member line
  std::string Text;
};

struct LintFile {
  std::string Name;
  bool Readable = false;
  std::vector<LintLine> Lines;
  bool HasCr = false;       // the file is read with CR line ends
  int CrLfLines = 0;        // lines ended by CR LF
  int LoneLfLines = 0;      // LFs that stay inside lines
  int FirstLoneLfLine = 0;  // the line holding the first of them
};

struct LintModel {
  std::vector<LintFile> Files;  // the checked file first, then its includes in the order met
  std::vector<LintPattern> Patterns;
  std::vector<LintMode> Modes;  // as registered: a later MODE line of the same name replaces
  std::vector<LintProcedure> Procedures;
  std::vector<LintCollection> Collections;  // START-COLLECTION lines
  std::vector<LintName> States;             // STATE lines, and "Normal"
  std::vector<LintName> Facts;              // FACT lines
  std::vector<LintName> ObjectNames;        // NAME-OBJECT lines
  bool HasAutoNames = false;                // AUTO-NAME lines: names unknown until run
  // Facts the host sets after the script is read (velmor check --fact).
  std::vector<std::pair<std::string, std::string>> GivenFacts;
  // Every response and task of the model, in line order, with where it is.
  struct ActionRef {
    const LintAction* Action;
    int Pattern;    // index into Patterns
    bool InStep;
  };
  std::vector<ActionRef> Actions() const;
};

// Builds the model of file and of the files it includes (each read once;
// INCLUDE names are taken against the current directory, as the reader
// takes them). With text, that is the file's text (an editor's buffer not
// yet saved); the files it includes are read all the same.
LintModel BuildLintModel(const std::string& file, const std::string* text = nullptr);

// Whether a comes before b: files in the order first met (other names
// after them), lines in order.
bool PlaceBefore(const LintModel& model, const LintPlace& a, const LintPlace& b);

// What a file's lines look like from afar: blank, no script at all (no
// header line and no line of a kind the reader knows), or a script.
enum class ScriptShape { kEmpty, kNoScript, kScript };
ScriptShape ShapeOf(const LintFile& file);

// Cuts script bytes into lines as the reader does (CR rule, or LF for a text
// without any CR; 0x1A ends the text) and counts the line ends into file.
std::vector<std::string> SplitScriptLines(const std::string& bytes, LintFile* file = nullptr);

}  // namespace velmor
