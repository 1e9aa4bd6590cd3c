// Collecting the names of a script from the linter's model: the lines that
// make modes, states, procedures, steps, collections, facts and object
// names, and every field and token that names one of them.
#include "lint/lint_symbols.h"

#include <algorithm>

#include "lint/lint_tokens.h"
#include "model/fragment_types.h"
#include "model/response_types.h"
#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {
namespace {

// Every name passes as text through one filter, Add, which appends it to a single shared list.
// Fragment and Action first scan their text fields for tokens, then let the type decide which
// field is itself a name and whether it is defined or used. CollectSymbols walks the model's
// definitions, then all the patterns, and sorts the list at the end, so the order of the walk
// shows only among symbols of one line.
class Collector {
 public:
  std::vector<LintSymbol> Symbols;

  void Add(SymbolKind kind, const std::string& raw, const LintPlace& place, bool definition,
           const std::string& scope = {}) {
    const std::string name = Trim(raw);
    // A name with a caret is known only once expanded, and a line of 0 means nothing in a file to
    // point at, as for a new brain's mode "Default".
    if (name.empty() || name.find('^') != std::string::npos || place.Line <= 0) return;
    Symbols.push_back(LintSymbol{kind, name, scope, place, definition});
  }

  // The facts and collections that a text's tokens read.
  void Tokens(const std::string& text, const LintPlace& place) {
    // Nested tokens come as entries of their own: in ^FACT{^FACT{x}} the outer argument is dropped
    // by Add for its caret, and the inner one gives "x".
    for (const LintToken& t : TokensIn(text)) {
      if (t.Close == std::string::npos) continue;
      const std::string w = AsciiUpper(t.Word);
      if (w == "FACT") {
        Add(SymbolKind::Fact, t.Argument, place, false);
      } else if (w == "MEMBER" || w == "MEMBERX" || w == "MEMBERSUB" || w == "MEMBERS") {
        // Only the part before the bar names a collection; without a bar, find gives npos and
        // substr takes the whole argument.
        Add(SymbolKind::Collection, t.Argument.substr(0, t.Argument.find('|')), place, false);
      } else if (w == "MEMBERZ") {
        // Here both sides of the bar name collections, so "A|B" gives two uses.
        const size_t bar = t.Argument.find('|');
        Add(SymbolKind::Collection, t.Argument.substr(0, bar), place, false);
        if (bar != std::string::npos) Add(SymbolKind::Collection, t.Argument.substr(bar + 1), place, false);
      }
    }
  }

  void Action(const LintAction& a, const LintPattern& p) {
    Tokens(a.Text, a.Place);
    Tokens(a.Name, a.Place);
    Tokens(a.Value, a.Place);
    switch (a.Type) {
      case kRespModeChange: Add(SymbolKind::Mode, a.Name, a.Place, false); break;
      // Changing to a state counts as defining it, just as a STATE line does.
      case kRespStateChange: Add(SymbolKind::State, a.Name, a.Place, true); break;
      case kRespAssignment: Add(SymbolKind::Fact, a.Name, a.Place, true); break;
      case kTaskStartProc:
      case kTaskCallProc: Add(SymbolKind::Procedure, a.Name, a.Place, false); break;
      // A step name is scoped to the procedure its pattern belongs to; from a mode's pattern no
      // procedure is known, so the scope stays empty.
      case kTaskGotoStep: Add(SymbolKind::Step, a.Name, a.Place, false, p.IsStep ? p.Procedure : ""); break;
      case kTaskAddToCollection:
      case kTaskLoadCollection:
      case kTaskWordsToCollection: Add(SymbolKind::Collection, a.Name, a.Place, true); break;
      case kTaskRemoveFromCollection:
      case kTaskSaveCollection:
      case kTaskClearCollection:
      case kTaskSetUnsorted: Add(SymbolKind::Collection, a.Name, a.Place, false); break;
      // These read the collection in Name and fill the one in Value, hence a use and a definition.
      case kTaskParseCollection:
      case kTaskMergeCollection:
        Add(SymbolKind::Collection, a.Name, a.Place, false);
        Add(SymbolKind::Collection, a.Value, a.Place, true);
        break;
      case kTaskMakeCode: Add(SymbolKind::Collection, a.Text, a.Place, false); break;
      case kTaskDoResponseFor: Add(SymbolKind::Object, a.Name, a.Place, false); break;
      case kTaskSelfModify:
      case kTaskDeleteObject: Add(SymbolKind::Object, a.Text, a.Place, false); break;
      default: break;
    }
  }

  void Fragment(const LintFragment& f) {
    Tokens(f.Word, f.Place);
    Tokens(f.Name, f.Place);
    Tokens(f.Value, f.Place);
    switch (f.Type) {
      case kFragStateMatch: Add(SymbolKind::State, f.Name, f.Place, false); break;
      case kFragDataMatch: Add(SymbolKind::Fact, f.Name, f.Place, false); break;
      case kFragInCollection:
      case kFragInCollectionSub: Add(SymbolKind::Collection, f.Name, f.Place, false); break;
      case kFragExtract: {
        // The search runs on an upper-cased copy to ignore case, while the name is cut from the
        // original at the same offsets: in "my ^extr{Name}" the caret is at 3 and the brace at 13,
        // so 4 characters from 9 give "Name".
        const std::string upper = AsciiUpper(f.Word);
        for (size_t at = upper.find("^EXTR{"); at != std::string::npos; at = upper.find("^EXTR{", at + 1)) {
          const size_t close = f.Word.find('}', at);
          // With no closing brace after this one, no later placeholder can have one either.
          if (close == std::string::npos) break;
          Add(SymbolKind::Fact, f.Word.substr(at + 6, close - at - 6), f.Place, true);
        }
        break;
      }
      default: break;
    }
  }
};

}  // namespace

std::vector<LintSymbol> CollectSymbols(const LintModel& m) {
  Collector c;
  for (const LintMode& mode : m.Modes) {
    c.Add(SymbolKind::Mode, mode.Name, mode.Place, true);
    for (int pi : mode.Patterns) {
      const LintPattern& p = m.Patterns[static_cast<size_t>(pi)];
      // Pushed directly because Add would drop an unnamed pattern, which still belongs in the
      // outline; the line test is therefore repeated here.
      if (p.Place.Line > 0) c.Symbols.push_back(LintSymbol{SymbolKind::Pattern, p.Name, mode.Name, p.Place, true});
    }
  }
  for (const LintName& s : m.States) c.Add(SymbolKind::State, s.Name, s.Place, true);
  for (const LintName& f : m.Facts) c.Add(SymbolKind::Fact, f.Name, f.Place, true);
  for (const LintName& o : m.ObjectNames) c.Add(SymbolKind::Object, o.Name, o.Place, true);
  for (const LintCollection& col : m.Collections) c.Add(SymbolKind::Collection, col.Name, col.Place, true);
  for (const LintProcedure& proc : m.Procedures) {
    c.Add(SymbolKind::Procedure, proc.Name, proc.Place, true);
    for (const LintStep& step : proc.Steps) {
      c.Add(SymbolKind::Step, step.Name, step.Place, true, proc.Name);
      c.Tokens(step.Prompt, step.Place);
      for (int pi : step.Patterns) {
        const LintPattern& p = m.Patterns[static_cast<size_t>(pi)];
        c.Symbols.push_back(LintSymbol{SymbolKind::Pattern, p.Name, proc.Name + "/" + step.Name, p.Place, true});
      }
    }
  }
  for (const LintPattern& p : m.Patterns) {
    for (const LintFragment& f : p.Fragments) c.Fragment(f);
    for (const LintStateResponse& s : p.StateResponses) c.Add(SymbolKind::State, s.State, s.Place, false);
    for (const LintResponse& r : p.Responses) {
      c.Action(r.Response, p);
      for (const LintAction& t : r.Tasks) c.Action(t, p);
    }
  }
  // Places compare by file and line alone; stability keeps symbols of one line in the order they
  // were added.
  std::stable_sort(c.Symbols.begin(), c.Symbols.end(),
                   [&](const LintSymbol& a, const LintSymbol& b) { return PlaceBefore(m, a.Place, b.Place); });
  // A member of a local is not moved by a plain return, so the move is spelled out to avoid
  // copying the list.
  return std::move(c.Symbols);
}

}  // namespace velmor
