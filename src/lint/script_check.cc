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

ScriptCheckResult CheckScript(const std::string& file, const CheckSource& source) {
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
      f.Code = "reader";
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
      f.Code = "reader";
      findings.push_back(std::move(f));
    };
    EngineCall call(brain);
    if (source.Text) {
      size_t at = 0;
      result.Readable = ReadScriptSource(brain, file, [&](char* buffer, size_t size) -> long {
        const size_t n = std::min(size, source.Text->size() - at);
        std::copy_n(source.Text->data() + at, n, buffer);
        at += n;
        return static_cast<long>(n);
      });
    } else {
      result.Readable = ReadScriptFile(brain, file);
    }
  }
  if (!result.Readable) {
    findings.clear();
    return result;
  }
  LintModel model = BuildLintModel(file, source.Text);
  model.GivenFacts = source.Facts;
  // A file that is no brain at all (a program, random bytes) reads without
  // a single error; an empty one builds nothing. Either is said once, in
  // place of what the checks would make of its bytes.
  switch (ShapeOf(model.Files.empty() ? LintFile{} : model.Files[0])) {
    case ScriptShape::kEmpty: {
      LintFinding f;
      f.Place = LintPlace{file, 0};
      f.IsError = true;
      f.Message = "the file is empty: a brain has at least its header line";
      f.Code = "reader";
      findings.push_back(std::move(f));
      break;
    }
    case ScriptShape::kNoScript: {
      LintFinding f;
      f.Place = LintPlace{file, 1};
      f.Message =
          "this does not look like a brain: no header line (\"Velmor 9.0 Velmor-Language File\") and no script "
          "line";
      f.Code = "header";
      findings.push_back(std::move(f));
      break;
    }
    case ScriptShape::kScript:
      for (LintFinding& f : RunLintChecks(model)) findings.push_back(std::move(f));
      break;
  }

  // Findings of each file in line order, files in the order first met.
  std::stable_sort(findings.begin(), findings.end(),
                   [&](const LintFinding& a, const LintFinding& b) { return PlaceBefore(model, a.Place, b.Place); });
  for (const LintFinding& f : findings) (f.IsError ? result.Errors : result.Warnings)++;
  return result;
}

}  // namespace velmor
