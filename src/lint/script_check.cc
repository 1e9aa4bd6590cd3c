// Reads a script as loading would, collecting what the reader reports, then
// lints it and puts the findings of each file in line order.
#include "lint/script_check.h"

#include <algorithm>
#include <memory>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "script/script_reader.h"

namespace velmor {

ScriptCheckResult CheckScript(const std::string& file) {
  ScriptCheckResult result;

  LintReport& findings = result.Findings;
  {
    BrainClass brain;
    // The reader reports a line error once as data and then shows it as two
    // messages (the text with the number, then the line): those two are
    // dropped; any other message (an INCLUDE refused, a failed read) is an
    // error of the whole file.
    std::string shown_text, shown_line;
    int pending = 0;
    brain.Engine->OnDiagnostic = [&](const ScriptDiagnostic& d) {
      LintFinding f;
      f.Place = LintPlace{d.File.empty() ? file : d.File, d.Line};
      f.IsError = true;
      // The reader's text as the chat shows it, with its number
      // ("Mode Error In Line 12").
      f.Message = d.Message + std::to_string(d.Line);
      f.LineText = d.LineText;
      f.Hint = ReaderErrorHint(d.Message);
      findings.push_back(std::move(f));
      shown_text = d.Message + std::to_string(d.Line);
      shown_line = d.LineText;
      pending = 2;
    };
    brain.Engine->ShowMessage = [&](const std::string& text) {
      if (pending > 0 && (text == shown_text || text == shown_line)) {
        --pending;
        return;
      }
      pending = 0;
      LintFinding f;
      f.Place = LintPlace{file, 0};
      f.IsError = true;
      f.Message = text;
      findings.push_back(std::move(f));
    };
    EngineCall call(brain);
    result.Readable = ReadScriptFile(brain, file);
  }
  if (!result.Readable) {
    findings.clear();
    return result;
  }
  const LintModel model = BuildLintModel(file);
  // A file that is no brain at all (a program, random bytes) reads without
  // a single error; an empty one builds nothing. Either is said once, in
  // place of what the checks would make of its bytes.
  switch (ShapeOf(model.Files.empty() ? LintFile{} : model.Files[0])) {
    case ScriptShape::kEmpty: {
      LintFinding f;
      f.Place = LintPlace{file, 0};
      f.IsError = true;
      f.Message = "the file is empty: a brain has at least its header line";
      findings.push_back(std::move(f));
      break;
    }
    case ScriptShape::kNoScript: {
      LintFinding f;
      f.Place = LintPlace{file, 1};
      f.Message =
          "this does not look like a brain: no header line (\"Velmor 9.0 Velmor-Language File\") and no script "
          "line";
      findings.push_back(std::move(f));
      break;
    }
    case ScriptShape::kScript:
      for (LintFinding& f : RunLintChecks(model)) findings.push_back(std::move(f));
      break;
  }

  // Findings of each file in line order, files in the order first met.
  std::vector<std::string> order;
  for (const LintFile& f : model.Files) order.push_back(f.Name);
  auto rank = [&](const std::string& name) {
    const auto at = std::find(order.begin(), order.end(), name);
    return at == order.end() ? order.size() : static_cast<size_t>(at - order.begin());
  };
  std::stable_sort(findings.begin(), findings.end(), [&](const LintFinding& a, const LintFinding& b) {
    const size_t ra = rank(a.Place.File), rb = rank(b.Place.File);
    if (ra != rb) return ra < rb;
    return a.Place.Line < b.Place.Line;
  });
  for (const LintFinding& f : findings) (f.IsError ? result.Errors : result.Warnings)++;
  return result;
}

}  // namespace velmor
