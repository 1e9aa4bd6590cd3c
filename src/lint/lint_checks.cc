// The linter's checks, one function each, and the table that lists them.
#include "lint/lint_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "lint/lint_tokens.h"
#include "lint/pattern_scores.h"
#include "lint/shadowed.h"
#include "model/response_types.h"
#include "model/fragment_types.h"
#include "model/pattern.h"
#include "text/text_utils.h"
#include "platform/case_fold.h"
#include "platform/files.h"
#include "script/script_syntax.h"

namespace velmor {
namespace {

// Turns a parsed script model into a list of findings. RunLintChecks walks the table from
// LintChecks in order and hands the model and one growing report to each check, then stamps that
// check's name on whatever it appended. The checks do not depend on each other's findings. Those
// that look for undefined names first have CollectNames gather every definition, together with
// flags that say when names are computed at run time and so cannot be judged. DidYouMean and
// EditDistance supply the spelling suggestions, and ReaderErrorHint separately explains the
// reader's own error messages.
constexpr const char* kHeaderLine = "Velmor 9.0 Velmor-Language File";

std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::string Upper(std::string_view s) { return AsciiUpper(s); }
std::string Trimmed(std::string_view s) { return std::string(TrimView(s)); }

// Code stays unset here: RunLintChecks fills it in after the check returns, so a check run outside
// it yields findings without a code.
void Warn(LintReport& report, const LintPlace& place, std::string message) {
  LintFinding f;
  f.Place = place;
  f.Message = std::move(message);
  report.push_back(std::move(f));
}

// A name computed when the script runs ("^Fact{WHO}"): nothing to check.
bool IsDynamic(std::string_view name) { return name.find('^') != std::string_view::npos; }

// Neither side is trimmed, so a name with surrounding blanks must be trimmed by the caller before
// it can match.
bool ContainsNoCase(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return EqualNoCase(n, name); });
}

// A keyword in the letter case that authors write it in ("For-Mode").
std::string Pretty(std::string_view keyword) {
  // Expects the keyword in capitals: letters are lowered but none are raised. "FOR-MODE" keeps its
  // F, lowers "OR", and the hyphen sets start again so that the M is kept, giving "For-Mode".
  std::string out(keyword);
  bool start = true;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z' && !start) c = static_cast<char>(c + 32);
    // Set after the letter is handled, so that it applies to the next character.
    start = c == '-';
  }
  return out;
}

// The keyword that a line of no kind was probably meant to start with, or
// nothing. Only the first word counts (letters and hyphens), and only when
// the line looks like a script line: fields follow, or the word stands
// alone, or it is hyphenated like most keywords. Prose in comments rarely
// passes both tests.
std::string ResemblesKeyword(const std::string& line) {
  // Trimming first makes the word begin at index 0, so indented lines are judged like any other.
  const std::string t = Trimmed(line);
  size_t n = 0;
  while (n < t.size() && ((t[n] >= 'A' && t[n] <= 'Z') || (t[n] >= 'a' && t[n] <= 'z') || t[n] == '-')) ++n;
  // With one or two letters, a single edit would already reach unrelated words.
  if (n < 3) return std::string();
  const std::string word = Upper(t.substr(0, n));
  const std::string rest = t.substr(n);
  // The first two tests look for fields after the word, the third for a word standing alone, the
  // last for a hyphen inside the word itself. One of them is enough.
  const bool looks_like_script = rest.find('{') != std::string::npos || rest.find(',') != std::string::npos ||
                                 Trimmed(rest).empty() || word.find('-') != std::string::npos;
  if (!looks_like_script) return std::string();
  // Short words get one edit and longer ones two. "FRAGMNT" has seven letters, so two edits are
  // allowed, and it is one edit from "FRAGMENT".
  const int allowed = word.size() <= 5 ? 1 : 2;
  std::string best;
  // Starting one above the limit lets the strict comparison below enforce the limit and the search
  // for the minimum at once.
  int best_distance = allowed + 1;
  for (int kind = 1; kind < kLineKindCount; ++kind) {
    const std::string keyword(ScriptKeyword(kind));
    const int d = EditDistance(word, keyword);
    // Distance 0 is left out because an exactly spelt keyword needs no suggestion. On a tie the
    // keyword with the lower kind number stays.
    if (d >= 1 && d < best_distance) {
      best_distance = d;
      best = keyword;
    }
  }
  return best;
}

// ---- names the script defines -------------------------------------------

struct Names {
  // The lists keep the spelling of the source where they can and may hold duplicates; lookups go
  // through ContainsNoCase. CheckNames also relies on the spelling, since it compares state names
  // exactly.
  std::vector<std::string> Modes, Procedures, States, Collections, Facts, Objects, Patterns;
  // Set when some action defines a name of that kind that is known only at run time. From then on
  // a missing name proves nothing, so the checks for that kind stay silent.
  bool DynamicStates = false, DynamicCollections = false, DynamicFacts = false;
};

// Facts that an EXTRACT template sets: its ^Extr{NAME} placeholders.
void ExtractPlaceholders(std::string_view word, std::vector<std::string>& out) {
  // Upper-casing lets one search find "^Extr{" in any letter case. The collected names come out in
  // capitals too, which is harmless because facts are looked up without regard to case.
  const std::string upper = Upper(word);
  size_t at = 0;
  while ((at = upper.find("^EXTR{", at)) != std::string::npos) {
    // The 6 is the length of "^EXTR{". In "^Extr{who}" the token starts at 0 and the brace closes
    // at 9, so the name is the 3 characters from 6: "WHO".
    const size_t close = upper.find('}', at + 6);
    if (close == std::string::npos) break;
    out.push_back(Trimmed(upper.substr(at + 6, close - at - 6)));
    // Resuming at the closing brace moves the search past this placeholder; without it the same
    // one would be found for ever.
    at = close;
  }
}

// Names come from two sources: the lines that declare them, then the actions that create them
// while the brain runs. An action counts wherever it stands in the script, because the order of
// execution is not known here.
Names CollectNames(const LintModel& m) {
  Names n;
  for (const LintMode& mode : m.Modes) n.Modes.push_back(mode.Name);
  for (const LintProcedure& p : m.Procedures)
    if (!p.Name.empty()) n.Procedures.push_back(p.Name);
  for (const LintName& s : m.States) n.States.push_back(s.Name);
  for (const LintCollection& c : m.Collections) n.Collections.push_back(c.Name);
  for (const LintName& f : m.Facts) n.Facts.push_back(f.Name);
  // Facts handed to the linter from outside count as set, so tokens that read them are not
  // reported.
  for (const auto& given : m.GivenFacts) n.Facts.push_back(given.first);
  for (const LintName& o : m.ObjectNames) n.Objects.push_back(o.Name);
  // EXTRACT fragments set facts as well, so their placeholders are collected beside the Fact
  // lines.
  for (const LintPattern& p : m.Patterns) {
    if (!p.Name.empty()) n.Patterns.push_back(p.Name);
    for (const LintFragment& f : p.Fragments)
      if (f.Type == kFragExtract) ExtractPlaceholders(f.Word, n.Facts);
  }
  // A computed name cannot be listed, so it raises the flag for its kind; a plain one is trimmed
  // so that later comparisons match.
  auto define = [](std::vector<std::string>& list, bool& dynamic, const std::string& name) {
    if (IsDynamic(name)) dynamic = true;
    else list.push_back(Trimmed(name));
  };
  for (const LintModel::ActionRef& ref : m.Actions()) {
    const LintAction& a = *ref.Action;
    switch (a.Type) {
      case kRespStateChange: define(n.States, n.DynamicStates, a.Name); break;
      case kRespAssignment: define(n.Facts, n.DynamicFacts, a.Name); break;
      case kTaskAddToCollection:
      case kTaskLoadCollection:
      case kTaskWordsToCollection: define(n.Collections, n.DynamicCollections, a.Name); break;
      case kTaskParseCollection:
      // The collection these two tasks create is in Value. Their Name is the one they work from,
      // which CheckNames looks up, so it must not count as a definition here.
      case kTaskMergeCollection: define(n.Collections, n.DynamicCollections, a.Value); break;
      // Self-authoring and Make Code can add anything at run time.
      case kTaskMakeCode:
        // All three kinds are marked at once, which silences the missing-name findings for states,
        // collections and facts in the whole model.
        n.DynamicStates = n.DynamicCollections = n.DynamicFacts = true;
        break;
      default: break;
    }
  }
  return n;
}

// ---- the checks ----------------------------------------------------------

void CheckHeader(const LintModel& m, LintReport& report) {
  for (const LintFile& f : m.Files) {
    // The first line that holds anything (the writer may put an empty line
    // before the header).
    size_t first = 0;
    while (first < f.Lines.size() && TrimView(f.Lines[first].Text).empty()) ++first;
    // A file that could not be read, or that holds nothing but blank lines, has no first line to
    // judge.
    if (!f.Readable || first == f.Lines.size()) continue;
    if (EqualNoCase(Trimmed(f.Lines[first].Text), kHeaderLine)) continue;
    // The index counts from 0 and places count from 1, hence the added one here and in the checks
    // below.
    Warn(report, {f.Name, static_cast<int>(first) + 1},
         std::string("the file does not begin with the header line \"") + kHeaderLine +
             "\"; the engine reads it all the same, but tools and people tell a brain file by its header: put it "
             "on the first line");
  }
}

void CheckLineEnds(const LintModel& m, LintReport& report) {
  for (const LintFile& f : m.Files) {
    // Both kinds of line end must be present. A file with LF alone, or with CR LF throughout, is
    // consistent and is passed over.
    if (!f.HasCr || f.LoneLfLines == 0 || f.CrLfLines == 0) continue;
    Warn(report, {f.Name, f.FirstLoneLfLine},
         "this file mixes CR LF line ends with " + std::to_string(f.LoneLfLines) +
             " lone LF" + (f.LoneLfLines == 1 ? "" : "s") +
             "; a file holding any CR is read with CR line ends, so a lone LF stays inside its line and the lines "
             "it separates read as one (this one holds the first); save the file with one kind of line end");
  }
}

void CheckKeywords(const LintModel& m, LintReport& report) {
  for (const LintFile& f : m.Files)
    for (size_t i = 0; i < f.Lines.size(); ++i) {
      const LintLine& line = f.Lines[i];
      // Members of a collection are free text, so a member that happens to look like a keyword is
      // no mistake.
      if (line.Kind != kLineNone || line.InCollection) continue;
      const std::string keyword = ResemblesKeyword(line.Text);
      if (!keyword.empty())
        Warn(report, {f.Name, static_cast<int>(i) + 1},
             "this line has no keyword and is skipped; did you mean " + Quote(Pretty(keyword)) + "?");
    }
}

// A type field holding a brace is text that an unpaired brace pushed out of
// its field: the braces check says so, and that is the mistake to mend.
bool SpilledField(const std::string& type_text) { return type_text.find_first_of("{}") != std::string::npos; }

void CheckTypes(const LintModel& m, LintReport& report) {
  // Both lists start at index 1, so the name at index 0 is not offered as a suggestion. They are
  // built once, before the loops that use them.
  std::vector<std::string> fragment_types, response_types;
  for (int i = 1; i < kFragmentTypeCount; ++i) fragment_types.push_back(FragmentTypeName(i));
  for (int i = 1; i < kResponseTypeCount; ++i) response_types.push_back(ResponseTypeName(i));
  for (const LintPattern& p : m.Patterns)
    for (const LintFragment& f : p.Fragments)
      if (f.Type == kFragNone && Upper(Trimmed(f.TypeText)) != "NONE" && !SpilledField(f.TypeText))
        Warn(report, f.Place, "unknown fragment type " + Quote(Trimmed(f.TypeText)) +
                                  " (read as \"None\", which always scores 0)" +
                                  DidYouMean(Trimmed(f.TypeText), fragment_types));
  for (const LintModel::ActionRef& ref : m.Actions()) {
    const LintAction& a = *ref.Action;
    // The type alone cannot tell a deliberate "None" from a misspelling, since both end up as the
    // same value. The text as written decides, and only text other than "None" is reported.
    if (a.Type == kRespNone && Upper(Trimmed(a.TypeText)) != "NONE" && !SpilledField(a.TypeText))
      Warn(report, a.Place, std::string("unknown ") + (a.IsTask ? "task" : "response") + " type " +
                                Quote(Trimmed(a.TypeText)) + " (read as \"None\", which does nothing)" +
                                DidYouMean(Trimmed(a.TypeText), response_types));
  }
}

// A brace field cannot hold an unpaired brace: a "}" too many closes the
// field early and the rest of the text spills into the next field.
void CheckBraces(const LintModel& m, LintReport& report) {
  for (const LintFile& f : m.Files)
    for (size_t i = 0; i < f.Lines.size(); ++i) {
      const LintLine& line = f.Lines[i];
      // Lines of these kinds are left out of the brace count, so braces in them are not reported.
      if (line.Kind == kLineNone || line.Kind == kLineEndCollection || line.Kind == kLineAutoName ||
          line.Kind == kLineForStep)
        continue;
      // Counts the braces still open. For "{a}}" it goes 1, 0, and the last brace finds 0 and is
      // stray.
      int depth = 0;
      bool stray = false;
      for (char c : line.Text) {
        if (c == '{') ++depth;
        else if (c == '}') {
          // The depth is not taken below 0, so a stray "}" cannot cancel a "{" that comes later on
          // the line.
          if (depth == 0) stray = true;
          else --depth;
        }
      }
      const LintPlace place{f.Name, static_cast<int>(i) + 1};
      // At most one finding per line, and the stray brace comes first: "a}b{c" is both stray and
      // unclosed, but is reported as stray.
      if (stray)
        Warn(report, place,
             "this line has a \"}\" that closes no \"{\": a field cannot hold an unpaired brace, so the field "
             "before it ends early and the rest of the line is read as the next fields; remove the brace or pair "
             "it with a \"{\"");
      else if (depth > 0)
        Warn(report, place,
             "a \"{\" on this line is never closed: a field cannot hold an unpaired brace, so the field runs to "
             "the end of the line and the fields after it are empty; close it with \"}\"");
    }
}

void CheckCollectionsEnded(const LintModel& m, LintReport& report) {
  for (const LintFile& f : m.Files) {
    // Holds the line number of the collection still open, counted from 1, so 0 can stand for none.
    int open = 0;
    for (size_t i = 0; i < f.Lines.size(); ++i) {
      // A member that reads like Start-Collection must not replace the line where the collection
      // really began. This relies on the End-Collection line itself not being marked as a member,
      // otherwise open would never return to 0.
      if (f.Lines[i].InCollection) continue;
      if (f.Lines[i].Kind == kLineStartCollection) open = static_cast<int>(i) + 1;
      if (f.Lines[i].Kind == kLineEndCollection) open = 0;
    }
    if (open > 0)
      Warn(report, {f.Name, open},
           "this collection is never ended: every later line of the file became one of its members");
  }
}

void CheckIncludes(const LintModel& m, LintReport& report) {
  for (const LintFile& f : m.Files)
    for (size_t i = 0; i < f.Lines.size(); ++i) {
      if (f.Lines[i].Kind != kLineInclude || f.Lines[i].InCollection) continue;
      // What follows the keyword; the path is its first brace field.
      std::string_view rest = StripKeywordView(f.Lines[i].Text);
      const std::string path = TakeBraceField(rest);
      // The test runs against the directory the linter is started in, so the same script can pass
      // in one directory and be reported in another.
      if (!FileExists(path))
        Warn(report, {f.Name, static_cast<int>(i) + 1},
             "INCLUDE of " + Quote(path) +
                 ", which does not exist (names are taken against the current directory); nothing is read");
    }
}

void CheckTaskLists(const LintModel& m, LintReport& report) {
  for (const LintPattern& p : m.Patterns)
    for (const LintResponse& r : p.Responses) {
      const int type = r.Response.Type;
      // These three steer the order of tasks in a list, so they mean nothing as the response
      // itself.
      if (type == kTaskSetLabel || type == kTaskGoto || type == kTaskBranchIf)
        Warn(report, r.Response.Place,
             Quote(ResponseTypeName(type)) + " works only as a task; as a response it says \"UNKNOWN RESPONSE TYPE!\"");
      // One finding, placed at the first task, stands for all the tasks under this response.
      if (!r.Tasks.empty() && type != kRespTaskList)
        Warn(report, r.Tasks[0].Place,
             "the response on line " + std::to_string(r.Response.Place.Line) + " is of type " +
                 Quote(ResponseTypeName(type)) + "; only a \"Task List\" response runs its tasks");
      // Labels are gathered before any jump is looked at, so a jump may go to a label further down
      // as well as back. The list is made anew for each response, because a label counts only
      // inside its own task list.
      std::vector<std::string> labels;
      for (const LintAction& t : r.Tasks)
        if (t.Type == kTaskSetLabel) labels.push_back(t.Name);
      for (const LintAction& t : r.Tasks) {
        if (t.Type != kTaskGoto && t.Type != kTaskBranchIf) continue;
        if (IsDynamic(t.Name)) continue;  // known only when it runs
        // Tested before the lookup, so that such a label gives this reason and not that of a
        // missing one, even if a Set Label spells it the same way.
        if (t.Name.find('=') != std::string::npos) {
          Warn(report, t.Place, "the label " + Quote(t.Name) + " holds \"=\" and can never be jumped to");
          continue;
        }
        if (!ContainsNoCase(labels, t.Name))
          Warn(report, t.Place,
               "no Set Label of this task list (the response on line " + std::to_string(r.Response.Place.Line) +
                   ") defines the label " + Quote(t.Name));
      }
    }
}

// The procedure a Goto Step most likely moves: the step pattern's own, or
// the one a Start Proc or Call Proc of the same task list started.
const LintProcedure* GotoStepTarget(const LintModel& m, const LintPattern& p, const LintResponse& r,
                                    const LintAction& goto_step) {
  // Stays null when nothing tells which procedure is active. The caller then accepts a step of any
  // procedure.
  const LintProcedure* target = nullptr;
  if (p.IsStep)
    for (const LintProcedure& proc : m.Procedures)
      if (EqualNoCase(proc.Name, p.Procedure)) target = &proc;
  // Later starts overwrite earlier ones, and both overwrite the step pattern's own procedure. With
  // Start Proc {A}, Start Proc {B}, Goto Step {x}, the step is looked for in B.
  for (const LintAction& t : r.Tasks) {
    // Compares addresses, so a task must be passed by reference into r.Tasks. A copy would never
    // match, and starts that come after the Goto Step would count as well.
    if (&t == &goto_step) break;
    if ((t.Type == kTaskStartProc || t.Type == kTaskCallProc) && !IsDynamic(t.Name))
      for (const LintProcedure& proc : m.Procedures)
        if (EqualNoCase(proc.Name, Trimmed(t.Name))) target = &proc;
  }
  return target;
}

void CheckNames(const LintModel& m, LintReport& report) {
  // Gathered once for the whole model, since a name may be used in an earlier line than the one
  // that defines it.
  const Names n = CollectNames(m);
  // Shared test for all kinds of names: silent when the name is computed or defined in any letter
  // case. Otherwise it reports the caller's message with the closest defined name added.
  auto check = [&](const LintPlace& place, const std::string& raw, const std::vector<std::string>& defined,
                   const std::string& missing) {
    const std::string name = Trimmed(raw);
    if (IsDynamic(name) || ContainsNoCase(defined, name)) return;
    Warn(report, place, missing + DidYouMean(name, defined));
  };
  // Steps of every procedure together, for a Goto Step whose procedure cannot be told.
  std::vector<std::string> all_steps;
  for (const LintProcedure& proc : m.Procedures)
    for (const LintStep& s : proc.Steps) all_steps.push_back(s.Name);

  for (const LintPattern& p : m.Patterns) {
    for (const LintFragment& f : p.Fragments) {
      const std::string what = "this " + FragmentTypeName(f.Type) + " fragment";
      // Fragments are judged only while every collection is known by name; one computed name is
      // enough to skip the test. The state test below works the same way.
      if ((f.Type == kFragInCollection || f.Type == kFragInCollectionSub) && !n.DynamicCollections)
        check(f.Place, f.Name, n.Collections,
              what + " names the collection " + Quote(Trimmed(f.Name)) +
                  ", which no Start-Collection line or task makes: it always fails (scores minus its penalty)");
      if (f.Type == kFragStateMatch && !n.DynamicStates)
        check(f.Place, f.Name, n.States,
              what + " names the state " + Quote(Trimmed(f.Name)) +
                  ", which no State line or State Change registers: it always fails (scores minus its penalty)");
    }
    for (const LintStateResponse& s : p.StateResponses) {
      // Either side being computed makes the comparison meaningless, the registered names or the
      // one asked for.
      if (n.DynamicStates || IsDynamic(s.State)) continue;
      // State responses compare the state's name exactly, in the letter
      // case of its first registration. "Normal" and the State lines are
      // registered when the file is read, before any State Change runs, so
      // the first of those that matches decides; otherwise any spelling a
      // State Change uses may come first.
      auto declared = std::find_if(m.States.begin(), m.States.end(),
                                   [&](const LintName& st) { return EqualNoCase(st.Name, s.State); });
      // A declared state settles the matter, whatever spelling a State Change uses later. With
      // State {Angry}, For-State {angry} is found without regard to case but differs exactly, so
      // it is reported with "Angry" as the spelling to use.
      if (declared != m.States.end() && declared->Name != s.State) {
        Warn(report, s.Place,
             "For-State {" + s.State + "} never applies: the state is registered as " + Quote(declared->Name) +
                 ", and state responses compare letter case; write For-State {" + declared->Name + "}");
        continue;
      }
      // Reached when the declared spelling is the same, or when only State Changes name the state.
      // Any one of their spellings that matches exactly is enough.
      auto exact = std::find(n.States.begin(), n.States.end(), s.State);
      if (exact != n.States.end()) continue;
      // No exact match, so a name that differs only in case is the likelier mistake and gets its
      // own message before the state is called unregistered.
      auto folded = std::find_if(n.States.begin(), n.States.end(),
                                 [&](const std::string& st) { return EqualNoCase(st, s.State); });
      if (folded != n.States.end())
        Warn(report, s.Place,
             "For-State {" + s.State + "} never applies: the state is registered as " + Quote(*folded) +
                 ", and state responses compare letter case; write For-State {" + *folded + "}");
      else
        Warn(report, s.Place,
             "For-State names the state " + Quote(s.State) +
                 ", which no State line or State Change registers: these responses never apply" +
                 DidYouMean(s.State, n.States));
    }
    for (const LintResponse& r : p.Responses) {
      std::vector<const LintAction*> actions{&r.Response};
      // Addresses, not copies: GotoStepTarget recognises the Goto Step by its address in r.Tasks.
      for (const LintAction& t : r.Tasks) actions.push_back(&t);
      for (const LintAction* a : actions) {
        const std::string name = Trimmed(a->Name);
        const std::string kind = Quote(ResponseTypeName(a->Type));
        switch (a->Type) {
          case kTaskStartProc:
            check(a->Place, a->Name, n.Procedures,
                  kind + " names the procedure " + Quote(name) +
                      ", which no Procedure line defines: it stops the active procedure and starts none");
            break;
          case kTaskCallProc:
            check(a->Place, a->Name, n.Procedures,
                  kind + " names the procedure " + Quote(name) +
                      ", which no Procedure line defines: it stops the active procedure and starts none");
            break;
          case kRespModeChange:
            check(a->Place, a->Name, n.Modes,
                  kind + " names the mode " + Quote(name) +
                      ", which no Mode line defines: the current mode stays as it is");
            break;
          case kTaskGotoStep: {
            // Leaves before the procedure is searched for, as a computed step name cannot be
            // compared with any list.
            if (IsDynamic(name)) break;
            const LintProcedure* proc = GotoStepTarget(m, p, r, *a);
            if (proc) {
              // Only this procedure's steps are candidates, so a step of the same name elsewhere
              // does not hide the mistake, and the suggestion names a step that can be reached.
              std::vector<std::string> steps;
              for (const LintStep& s : proc->Steps) steps.push_back(s.Name);
              check(a->Place, a->Name, steps,
                    kind + ": the procedure " + Quote(proc->Name) + " has no step " + Quote(name) +
                        ", so the procedure stays at the step it is at");
            } else {
              // Weaker test: it reports only a step that no procedure has at all.
              check(a->Place, a->Name, all_steps,
                    kind + ": no procedure has a step " + Quote(name) + ", so nothing moves");
            }
            break;
          }
          case kTaskDoResponseFor: {
            // When names are given automatically, a pattern may bear one that is not in
            // n.Patterns, so a missing name proves nothing.
            if (IsDynamic(name) || m.HasAutoNames) break;
            if (ContainsNoCase(n.Patterns, name)) break;
            // The name exists but belongs to something other than a pattern. Calling it undefined
            // would mislead, so this case has its own message.
            if (ContainsNoCase(n.Objects, name))
              Warn(report, a->Place,
                   kind + " names " + Quote(name) +
                       ", which is no pattern or step pattern (a Name-Object line names another object): nothing "
                       "fires; name the pattern with a Name-Object line right after its For-Mode line");
            else
              check(a->Place, a->Name, n.Patterns,
                    kind + " names " + Quote(name) +
                        ", which no Name-Object line gives to a pattern: nothing fires");
            break;
          }
          // These tasks need a collection that already exists under Name. For Parse and Merge the
          // target in Value is not tested, since CollectNames takes it as a definition.
          case kTaskRemoveFromCollection:
          case kTaskSaveCollection:
          case kTaskClearCollection:
          case kTaskSetUnsorted:
          case kTaskParseCollection:
          case kTaskMergeCollection:
            if (!n.DynamicCollections)
              check(a->Place, a->Name, n.Collections,
                    kind + " names the collection " + Quote(name) +
                        ", which no Start-Collection line or task makes: it does nothing");
            break;
          default: break;
        }
      }
    }
  }
}

// ---- expansion tokens ----------------------------------------------------

struct Marker {
  // Used both to recognise a token, in any letter case, and as the spelling shown in suggestions,
  // so it is written the way authors write it.
  const char* Word;  // as written, without "^" and the brace
  // False means that the braces must be empty, as in ^State{}.
  bool TakesArgument;
};
// "Extr" is left out on purpose: it has a meaning only in an EXTRACT template, where CheckTokensIn
// lets it pass before this table is searched. Anywhere else it is reported as no token.
const Marker kMarkers[] = {
    {"Fact", true},     {"SysFact", true},  {"Member", true},   {"MemberSub", true}, {"Members", true},
    {"MemberX", true},  {"MemberZ", true},  {"State", false},   {"Remain", false},   {"Input", true},
    {"LastOut", true},  {"LastPat", false}, {"LastSPat", false}, {"LastFrag", false}, {"LastResp", false},
    {"LastTask", false}, {"LastKnow", false}, {"AutoName", false}, {"Add", true},     {"Sub", true},
    {"Mul", true},      {"Div", true},
};

// The tests go from general to particular and each finding ends the work on that token: unknown
// word, missing brace, unwanted argument, and only then the names inside the argument. The caller
// says whether the text is an EXTRACT template.
void CheckTokensIn(const std::string& text, const LintPlace& place, bool extract_template, const Names& n,
                   LintReport& report) {
  std::vector<std::string> words;
  for (const Marker& mk : kMarkers) words.push_back(mk.Word);
  for (const LintToken& tk : TokensIn(text)) {
    const std::string& word = tk.Word;
    const size_t at = tk.At, close = tk.Close;
    const std::string token = "^" + word + "{";
    if (extract_template && EqualNoCase(word, "Extr")) continue;
    const Marker* marker = nullptr;
    for (const Marker& mk : kMarkers)
      if (EqualNoCase(word, mk.Word)) marker = &mk;
    if (!marker) {
      Warn(report, place,
           Quote(token) + " is no expansion token, so it is spoken as it stands" + DidYouMean(word, words));
      continue;
    }
    // Must come before the text up to the closing brace is cut out below, because close holds no
    // usable position here.
    if (close == std::string::npos) {
      Warn(report, place, "the token " + Quote(token) + " is never closed with \"}\", so it is spoken as it stands");
      continue;
    }
    const std::string& argument = tk.Argument;
    if (!marker->TakesArgument) {
      if (!argument.empty())
        Warn(report, place,
             "the token ^" + std::string(marker->Word) + "{} takes nothing between its braces, so " +
                 Quote(text.substr(at, close - at + 1)) + " is spoken as it stands; write ^" + marker->Word + "{}");
      continue;
    }
    // An argument with a token inside it is known only when it is expanded, so the names in it are
    // not looked up.
    if (IsDynamic(argument)) continue;
    const std::string w = Upper(word);
    // Fills up with the collections that the argument names; it stays empty for tokens that name
    // none, and the loop below then does nothing.
    std::vector<std::string> collections;
    if (w == "MEMBERSUB" || w == "MEMBERS") {
      collections.push_back(argument);
    } else if (w == "MEMBER" || w == "MEMBERX") {
      // The collection is the part before the bar: "colours|red" gives "colours". Without a bar
      // find returns npos, and substr then takes the whole argument.
      collections.push_back(argument.substr(0, argument.find('|')));
    } else if (w == "MEMBERZ") {
      // This token names a collection on each side of the bar, so "a|b" is looked up as "a" and as
      // "b". Without a bar there is just the one.
      const size_t bar = argument.find('|');
      collections.push_back(argument.substr(0, bar));
      if (bar != std::string::npos) collections.push_back(argument.substr(bar + 1));
    }
    for (const std::string& c : collections) {
      // Each name is tested by itself, so one token can give two findings.
      if (n.DynamicCollections || ContainsNoCase(n.Collections, c)) continue;
      Warn(report, place,
           "^" + std::string(marker->Word) + "{" + argument + "} names the collection " + Quote(c) +
               ", which no Start-Collection line or task makes: it gives the empty text" +
               DidYouMean(c, n.Collections));
    }
    // Facts an EXTRACT template sets are in n.Facts as well, and so are those given from outside.
    if (w == "FACT" && !n.DynamicFacts && !ContainsNoCase(n.Facts, Trimmed(argument)))
      Warn(report, place,
           "^Fact{" + argument + "} names a fact that no Fact line, Assignment or EXTRACT template sets: it reads "
           "\"#\" unless the host sets it" + DidYouMean(Trimmed(argument), n.Facts));
  }
}

void CheckTokens(const LintModel& m, LintReport& report) {
  // Definitions are collected for the whole model before any text is scanned, so a fact may be set
  // after the line that reads it.
  const Names n = CollectNames(m);
  for (const LintPattern& p : m.Patterns) {
    for (const LintFragment& f : p.Fragments) {
      // The texts that the fragment expands before its test.
      if (f.Type == kFragExternal || f.Type == kFragAnd || f.Type == kFragOr || f.Type == kFragNot ||
          f.Type == kFragCustom || f.Type == kFragCustomSub || f.Type == kFragOutMatch || f.Type == kFragExtract)
        CheckTokensIn(f.Word, f.Place, f.Type == kFragExtract, n, report);
      // Which of Word, Value and Name is scanned depends on the type, and an external fragment has
      // all three scanned. Fields left out here may hold a "^" without being reported.
      if (f.Type == kFragDataMatch || f.Type == kFragExternal) CheckTokensIn(f.Value, f.Place, false, n, report);
      if (f.Type == kFragStateMatch || f.Type == kFragExternal) CheckTokensIn(f.Name, f.Place, false, n, report);
    }
    for (const LintResponse& r : p.Responses) {
      std::vector<const LintAction*> actions{&r.Response};
      for (const LintAction& t : r.Tasks) actions.push_back(&t);
      for (const LintAction* a : actions) {
        CheckTokensIn(a->Text, a->Place, false, n, report);
        // The Name of an Action response is passed over; its Text and Value are still scanned.
        if (a->Type != kRespAction) CheckTokensIn(a->Name, a->Place, false, n, report);
        CheckTokensIn(a->Value, a->Place, false, n, report);
      }
    }
  }
  // Step prompts are texts with tokens too, but they belong to procedures and are not reached
  // through the patterns above.
  for (const LintProcedure& proc : m.Procedures)
    for (const LintStep& s : proc.Steps) CheckTokensIn(s.Prompt, s.Place, false, n, report);
}

// ---- scores --------------------------------------------------------------

void CheckZeroFragments(const LintModel& m, LintReport& report) {
  for (const LintPattern& p : m.Patterns)
    for (const LintFragment& f : p.Fragments) {
      // One value other than 0 is enough to let the fragment change the score, so both must be 0.
      // Types with a score of their own are passed over.
      if (!ScoresOnlyBonusAndPenalty(f.Type) || f.Bonus != 0 || f.Penalty != 0) continue;
      const std::string type = FragmentTypeName(f.Type);
      std::string effect = "so it never changes the score and cannot decide whether the pattern answers";
      // An EXTRACT fragment with zeros still has a use, so the message must not call it without
      // effect.
      if (f.Type == kFragExtract) effect = "so it still copies facts when it matches, but never changes the score";
      Warn(report, f.Place,
           "this " + type + " fragment has bonus 0 and penalty 0; its type scores only its bonus (when the test "
           "holds) or minus its penalty (when not), " + effect + "; give it a bonus and a penalty, e.g. Fragment " +
           type + ",100,100, ... (only AND, OR and NOT have scores of their own)");
    }
}

void CheckThresholds(const LintModel& m, LintReport& report) {
  // Equal bounds are fine: they name a single hit count. For "Threshold 5,2" the advice swaps the
  // two and gives "Threshold 2,5".
  for (const LintPattern& p : m.Patterns)
    for (const LintThreshold& t : p.Thresholds)
      if (t.From > t.To)
        Warn(report, t.Place,
             "Threshold " + std::to_string(t.From) + "," + std::to_string(t.To) +
                 " is an empty range (from is above to): its responses never answer; write the lower hit count "
                 "first, e.g. Threshold " + std::to_string(t.To) + "," + std::to_string(t.From));
}

// "1 minute" -> days, for the advice on a Volition text that is no number.
std::optional<double> DaysFor(const std::string& text) {
  double amount = 0;
  // Room for the 31 characters the format below admits and the ending zero; the two numbers must
  // change together.
  char unit[32] = {0};
  // Both parts must be there. "1" alone or "soon" converts fewer than two items and gives nothing,
  // and the caller falls back on its general advice.
  if (std::sscanf(text.c_str(), " %lf %31s", &amount, unit) != 2) return std::nullopt;
  std::string u = Upper(unit);
  // Drops a plural S, so "minutes" becomes "MINUTE" and "days" becomes "DAY". The length test
  // keeps the unit "s" from being emptied.
  if (!u.empty() && u.back() == 'S' && u.size() > 3) u.pop_back();
  if (u == "S" || u == "SEC" || u == "SECOND") return amount / 86400;
  if (u == "MIN" || u == "MINUTE") return amount / 1440;
  if (u == "H" || u == "HOUR" || u == "HR") return amount / 24;
  if (u == "D" || u == "DAY") return amount;
  if (u == "WEEK") return amount * 7;
  return std::nullopt;
}

// A delay in days as the reader takes it in any locale: a whole number, or
// six significant digits and a power of ten, so that no decimal separator
// is needed (FormatDays(1.0 / 1440) -> "694444E-9", FormatDays(7) -> "7").
std::string FormatDays(double days) {
  // Written as a negation so that a NaN is caught along with 0 and negative values. These and very
  // large delays give one day, which also keeps the conversion to an integer below in range.
  if (!(days > 0) || days >= 1e9) return "1";
  if (days == std::floor(days)) return std::to_string(static_cast<long long>(days));
  // Picks the power of ten that leaves six digits before the point. For 1/1440 = 0.000694444 the
  // logarithm rounds down to -4, so the exponent is -9 and the mantissa 694444.
  int exponent = static_cast<int>(std::floor(std::log10(days))) - 5;
  long long mantissa = std::llround(days / std::pow(10.0, exponent));
  // 0.9999999 gives exponent -6 and rounds to 1000000, which has seven digits; it becomes 100000
  // with exponent -5.
  if (mantissa >= 1000000) {  // rounding reached the next power of ten
    mantissa /= 10;
    ++exponent;
  }
  // Trailing zeros move into the exponent: half a day is 500000 with -6 and ends as "5E-1".
  // Stopping at 0 keeps whole results in plain digits.
  while (mantissa % 10 == 0 && exponent < 0) {
    mantissa /= 10;
    ++exponent;
  }
  // Large fractional delays end up here, rounded to six digits: 1234567.5 has mantissa 123457 and
  // exponent 1, and is written "1234570".
  if (exponent >= 0) return std::to_string(mantissa * static_cast<long long>(std::pow(10.0, exponent)));
  return std::to_string(mantissa) + "E" + std::to_string(exponent);
}

void CheckVolition(const LintModel& m, LintReport& report) {
  for (const LintPattern& p : m.Patterns)
    for (const LintFragment& f : p.Fragments) {
      // Step patterns are passed over; the advice is meant for patterns of a mode.
      if (f.Type != kFragVolition || p.IsStep) continue;
      if (ReadVolitionDelay(f.Word) != kNoVolitionDelay) continue;
      std::string advice = "for one minute write 694444E-9, for an hour 416667E-7, for a day 1";
      // When the text reads as an amount and a unit, the advice converts exactly that: "2 hours"
      // is 2/24 of a day and gives "833333E-7".
      if (const std::optional<double> days = DaysFor(Trimmed(f.Word)))
        advice = "for " + Trimmed(f.Word) + " write " + FormatDays(*days);
      Warn(report, f.Place,
           "the Volition delay " + Quote(f.Word) +
               " is no number, so the pattern never speaks by itself; the delay is a number of days: " + advice);
    }
}

void CheckFallback(const LintModel& m, LintReport& report) {
  // A Do-Before fragment anywhere in the model silences the finding about an empty starting mode,
  // because the claim that every input gets the same answer may then not hold.
  bool do_before = false;
  for (const LintPattern& p : m.Patterns)
    for (const LintFragment& f : p.Fragments)
      if (f.Type == kFragDoBefore) do_before = true;
  for (size_t i = 0; i < m.Modes.size(); ++i) {
    const LintMode& mode = m.Modes[i];
    if (mode.Patterns.empty()) {
      // The first mode is where the conversation starts.
      bool others = false;
      for (const LintMode& other : m.Modes) others = others || !other.Patterns.empty();
      // Only the first mode matters here, and only if another mode has patterns. A brain with no
      // patterns at all gets no finding from this check.
      if (i == 0 && others && !do_before) {
        // The search cannot fail, as others has just shown that some mode has patterns; without
        // that test the dereference would be invalid.
        const LintMode& first = *std::find_if(m.Modes.begin(), m.Modes.end(),
                                              [](const LintMode& x) { return !x.Patterns.empty(); });
        Warn(report, first.Place.Line ? first.Place : LintPlace{m.Files.empty() ? "" : m.Files[0].Name, 0},
             "the conversation starts in the mode " + Quote(mode.Name) +
                 ", which has no patterns, so every input is answered \"Sorry, I can't answer you because I don't "
                 "know anything at all yet...\"; put patterns before the first Mode line (they go to " +
                 Quote(mode.Name) + "), or switch modes from there");
      }
      continue;
    }
    bool fallback = false;
    for (int pi : mode.Patterns) {
      // Equal bounds mean that the input cannot move the pattern's score, so it is always there to
      // answer. No bounds at all means that nothing can be concluded, and the pattern does not
      // count as a fallback.
      const std::optional<ScoreRange> b = ScoreBounds(m.Patterns[static_cast<size_t>(pi)]);
      if (b && b->Low == b->High) fallback = true;
    }
    if (fallback) continue;
    // Index 0 exists, since modes without patterns were dealt with above. It also lends its place
    // when the mode has none of its own.
    const LintPattern& first = m.Patterns[static_cast<size_t>(mode.Patterns[0])];
    Warn(report, mode.Place.Line ? mode.Place : first.Place,
         "the mode " + Quote(mode.Name) +
             " has no fallback pattern: an input that none of its patterns expects is answered by whichever scores "
             "least badly (there is no minimum score); add a pattern without fragments, For-Mode 0,0, as the "
             "mode's first pattern: it answers what nothing else claims");
  }
}

// The common-sense lookup opens three files whose names begin with the
// folder text as it stands (a folder is written with its "/"), taken
// against the current directory as every name the engine opens. A folder
// given as ^Fact{NAME} is the fact's value, from --fact or else the last
// Fact line, unless an Assignment may change it; any other computed folder
// is known only when the brain runs.
bool LookupDatabaseAt(const std::string& folder) {
  // All three must exist; a folder with one missing counts as having no database.
  for (const char* file : {"Words.str", "LWData.str", "WordIndex.idx"})
    if (!FileExists(folder + file)) return false;
  return true;
}

void CheckLookupFolders(const LintModel& m, LintReport& report) {
  const Names n = CollectNames(m);
  for (const LintModel::ActionRef& ref : m.Actions()) {
    const LintAction& a = *ref.Action;
    if (a.Type != kTaskAskLorewell) continue;
    // The second string tells the reader where a folder taken from a fact was found; it stays
    // empty when the folder is written out in the action.
    std::string folder = a.Value, from;
    if (IsDynamic(folder)) {
      const std::string t = Trimmed(folder);
      // Accepts a text that is one ^Fact{NAME} token and nothing more. A second "^" after the
      // first means nesting or a further token, and such a folder is left unjudged. The text is
      // not empty here, as it holds at least a "^".
      if (Upper(t.substr(0, 6)) != "^FACT{" || t.back() != '}' || IsDynamic(t.substr(1))) continue;
      // Cuts off the 6 characters of "^Fact{" and the closing brace, 7 in all: "^Fact{DIR}" has 10
      // characters, which leaves the 3 of "DIR".
      const std::string fact = Trimmed(t.substr(6, t.size() - 7));
      bool known = false;
      // The loop does not stop at a match, so the last of several values given for one fact wins.
      for (const auto& [name, value] : m.GivenFacts)
        if (EqualNoCase(name, fact)) folder = value, known = true, from = " (the fact " + fact + ", as given)";
      // A value given from outside takes precedence, so the Fact lines are read only when there is
      // none. Here too the last match wins.
      if (!known)
        for (const LintName& f : m.Facts)
          if (EqualNoCase(f.Name, fact))
            folder = f.Value, known = true, from = " (the fact " + fact + ", set on line " +
                                                   std::to_string(f.Place.Line) + ")";
      // Without a value there is no folder to test, and with a computed Assignment any fact may
      // change before the question is asked.
      if (!known || n.DynamicFacts) continue;
      // One Assignment to this fact anywhere in the model is enough to make its value uncertain,
      // whether or not it runs before this action.
      bool assigned = false;
      for (const LintModel::ActionRef& other : m.Actions())
        assigned = assigned || (other.Action->Type == kRespAssignment && EqualNoCase(Trimmed(other.Action->Name), fact));
      if (assigned) continue;
    }
    if (LookupDatabaseAt(folder)) continue;
    std::string mend = "build one there with velmor lorewell build, or name the folder where one is";
    // Tries the commonest slip first. With the folder "data" the files looked for are
    // "dataWords.str" and so on; if they are found under "data/", the missing slash is the whole
    // mistake and no other advice is given.
    if (!folder.empty() && folder.back() != '/' && LookupDatabaseAt(folder + "/"))
      mend = "the folder text begins the file names as it stands: write " + Quote(folder + "/") + ", with its \"/\"";
    else if (!from.empty())
      mend += " (velmor chat, ask, test and check take --fact NAME=DIR/)";
    Warn(report, a.Place,
         "Ask Lorewell reads its common-sense database from " + Quote(folder) + from +
             ", and there is none there (Words.str, LWData.str and WordIndex.idx, taken against the current "
             "directory): every question gets an empty answer; " + mend);
  }
}

// A procedure takes every input until a response moves it on; a step
// with no way out keeps the conversation for ever.
void CheckStepWayOut(const LintModel& m, LintReport& report) {
  for (const LintProcedure& proc : m.Procedures)
    for (const LintStep& step : proc.Steps) {
      // Asks whether a way out exists at all, not whether it can be reached. A step without
      // patterns has none and is reported too.
      bool way_out = false;
      for (int pi : step.Patterns)
        for (const LintResponse& r : m.Patterns[static_cast<size_t>(pi)].Responses) {
          std::vector<const LintAction*> actions{&r.Response};
          // Tasks under any other type of response do not run, so a Goto Step among them is no way
          // out.
          if (r.Response.Type == kRespTaskList)
            for (const LintAction& t : r.Tasks) actions.push_back(&t);
          for (const LintAction* a : actions)
            if (a->Type == kTaskGotoStep || a->Type == kTaskHaltProc || a->Type == kTaskStartProc ||
                a->Type == kTaskCallProc || a->Type == kTaskProcReturn || a->Type == kTaskSubmitThis ||
                a->Type == kTaskDoResponseFor || a->Type == kTaskSelfModify)
              way_out = true;
        }
      if (way_out) continue;
      Warn(report, step.Place,
           "no step pattern of the step " + Quote(step.Name) +
               " leaves it (Goto Step, Halt Proc, Start Proc, Call Proc or Proc Return): once there, every input "
               "goes to this step for ever; give one of its step patterns a way out");
    }
}

// How many edits a name may be from a candidate to be suggested.
int Allowed(size_t length) { return length <= 4 ? 1 : length <= 8 ? 2 : 3; }

}  // namespace

// Counts insertions, deletions, replacements and swaps of two neighbouring characters, each as one
// edit: "STPE" and "STEP" are 1 apart, not 2. Letter case counts, so callers put both sides in the
// same case first.
int EditDistance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
  // row and column stand for the empty prefix, so empty input needs no special case.
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  // Reaching an empty prefix takes one deletion per character; the next line does the same for
  // insertions.
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i)
    for (size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // The three ways to end: drop a character of a, add one of b, or match or replace the last
      // pair. The cells read were all filled earlier, which is why both indexes run upwards.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // The last two characters are the same pair in reverse order, so one swap after the prefixes
      // two shorter may be cheaper. The index tests keep i - 2 and j - 2 from going below 0.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

// Returns a text that begins with a blank, or the empty text, so callers can append it to a
// message without a test.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& candidates) {
  const std::string upper = Upper(name);
  std::string best;
  // The limit grows with the length of the name as written. "Colrs" has five letters and may be
  // two edits away, so "Colors" at distance 1 is offered.
  int best_distance = Allowed(name.size()) + 1;
  for (const std::string& c : candidates) {
    // An empty candidate must not become best, because an empty best stands for no suggestion
    // below.
    if (c.empty()) continue;
    // Both sides are upper-cased for the comparison, but the suggestion keeps the candidate's own
    // spelling. The first of several equally close candidates wins.
    const int d = EditDistance(upper, Upper(c));
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best.empty() ? std::string() : " (did you mean " + Quote(best) + "?)";
}

// The order of the table is the order of the findings in the report. The first column serves as
// the code of a finding and as the name that selects a check, so each must stay unique. The table
// is built on the first call and kept for the life of the program, so the reference stays valid.
const std::vector<LintCheck>& LintChecks() {
  static const std::vector<LintCheck> checks = {
      {"header", "a file that does not begin with the header line", CheckHeader},
      {"line-ends", "a file mixing CR LF line ends with lone LFs", CheckLineEnds},
      {"keyword", "a line of no kind that looks like a misspelt keyword", CheckKeywords},
      {"type", "an unknown fragment, response or task type (read as \"None\")", CheckTypes},
      {"braces", "an unpaired brace in a line's fields", CheckBraces},
      {"collection-end", "a collection never ended", CheckCollectionsEnded},
      {"include", "an INCLUDE of a file that does not exist", CheckIncludes},
      {"task-list", "tasks that never run, labels no Set Label defines, control tasks used as responses",
       CheckTaskLists},
      {"name", "procedures, modes, steps, states, collections and objects named but never defined", CheckNames},
      {"token", "expansion tokens that do not exist, or name missing collections or facts never set",
       CheckTokens},
      {"zero-fragment", "a fragment with bonus and penalty 0 on a type that scores only those", CheckZeroFragments},
      {"threshold", "a threshold whose range is empty", CheckThresholds},
      {"volition", "a Volition delay that is no number of days", CheckVolition},
      {"shadowed", "a pattern that an earlier one always outscores", [](const LintModel& m, LintReport& r) { FindShadowedPatterns(m, r); }},
      {"fallback", "a mode without a pattern for what nothing else claims", CheckFallback},
      {"step-exit", "a procedure step that nothing leaves", CheckStepWayOut},
      {"lookup", "an Ask Lorewell whose common-sense database is not where it looks", CheckLookupFolders},
  };
  return checks;
}

// An empty name runs every check. A name that is not in the table runs none and gives an empty
// report, which looks the same as a script without findings.
LintReport RunLintChecks(const LintModel& model, std::string_view only) {
  LintReport report;
  for (const LintCheck& c : LintChecks()) {
    if (!only.empty() && only != c.Name) continue;
    // Marks where this check's findings will begin, so that the loop after the call stamps those
    // and leaves earlier ones alone. Checks must therefore append at the end.
    const size_t first = report.size();
    c.Run(model, report);
    for (size_t i = first; i < report.size(); ++i) report[i].Code = c.Name;
  }
  return report;
}

// Gives the empty text for a message it does not know, so a caller can tell that there is no hint
// to show.
std::string ReaderErrorHint(std::string_view message) {
  // Blanks around the message are dropped because the comparison below is for the whole text.
  const std::string m = Trimmed(message);
  struct Hint {
    const char* Message;
    const char* Text;
  };
  // The first column must equal the reader's message letter for letter, case included. If a
  // message is reworded there and not here, its hint silently disappears.
  static const Hint kHints[] = {
      {"Mode Error In Line",
       "A Response belongs to the For-Mode pattern, For-Step, Threshold or For-State above it, and none came "
       "before it in this file (or since the last End-Collection); the line was skipped. Put it under the "
       "For-Mode line of its pattern."},
      {"No Current Clause In Line",
       "A Fragment, Threshold or For-State line belongs to the pattern of a For-Mode line above it (in a "
       "procedure, a Fragment to the step pattern of a For-Step line), and there is none yet; the line was "
       "skipped. Start the pattern with a For-Mode line first."},
      {"No Current Step Clause In Line",
       "A Response after For-Step belongs to that step pattern, which was not made; the line was skipped."},
      {"No Current Threshold In Line",
       "A Response after a Threshold line belongs to that threshold, which was not made; the line was skipped."},
      {"No Current State Response In Line",
       "A Response after a For-State line belongs to that state response, which was not made; the line was "
       "skipped."},
      {"No Current Procedure In Line",
       "A Step belongs to the procedure above it, and no Procedure line came before it; the line was skipped. "
       "Write Procedure {name} first."},
      {"No Current Step In Line",
       "A For-Step belongs to the Step above it, and no Step line came before it; the line was skipped. Write "
       "Step {name},{prompt} first."},
      {"No Current Response In Line",
       "A Task belongs to the Response line above it (a \"Task List\" response), and none came before it; the "
       "line was skipped. Write the response first."},
      {"Can Not Add Threshold To a Procedure Step In Line",
       "Step patterns have no hit counts, so a Threshold after For-Step is refused until a For-Mode line starts "
       "a pattern of a mode again."},
      {"Can Not Add State Responses To a Procedure Step In Line",
       "Step patterns have no state responses, so a For-State after For-Step is refused until a For-Mode line "
       "starts a pattern of a mode again."},
      {"No Current Mode In Line",
       "The brain has no mode left to add the pattern to; write a Mode line first."},
  };
  for (const Hint& h : kHints)
    if (m == h.Message) return h.Text;
  return std::string();
}

}  // namespace velmor
