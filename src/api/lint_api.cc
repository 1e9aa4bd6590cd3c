// The C interface of the checks for tools: velmor_lint (findings with the
// name of their check, on a file or on the text an editor holds) and
// velmor_symbols (every definition and use of a name).
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "lint/lint_symbols.h"
#include "lint/script_check.h"
#include "velmor/velmor_brain.h"

namespace {

// The returned source points into held rather than owning the text, so held belongs to the caller
// and must outlive the check that reads it. A null text leaves source.Text unset, while an empty
// but non-null text still counts as text.
velmor::CheckSource SourceOf(const char* text, size_t size, const char* const* facts, std::string& held) {
  velmor::CheckSource source;
  if (text) {
    held.assign(text, size);
    source.Text = &held;
  }
  // facts is an array closed by a null pointer; a null array gives no facts.
  for (const char* const* f = facts; f && *f; ++f) {
    const std::string pair = *f;
    const size_t eq = pair.find('=');
    // Splits at the first '=' only: "a=b=c" becomes "a" and "b=c". An entry without '=' is skipped
    // silently.
    if (eq != std::string::npos) source.Facts.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
  }
  return source;
}

}  // namespace

VELMOR_EXPORT velmor_status velmor_lint(const char* path, const char* text, size_t size, const char* const* facts,
                                        velmor_finding_fn fn, void* user, int* errors, int* warnings) {
  // Cleared before the first return, so a call that fails early leaves zeros in the counts.
  if (errors) *errors = 0;
  if (warnings) *warnings = 0;
  if (!path) return VELMOR_ERROR_FILE;
  try {
    std::string held;
    const velmor::ScriptCheckResult result = velmor::CheckScript(path, SourceOf(text, size, facts, held));
    if (!result.Readable) return VELMOR_ERROR_FILE;
    if (errors) *errors = result.Errors;
    if (warnings) *warnings = result.Warnings;
    if (fn)
      for (const velmor::LintFinding& f : result.Findings) {
        // The strings are borrowed from result and last only until this function returns; a
        // callback that keeps them must copy them.
        velmor_finding d{};
        d.file = f.Place.File.c_str();
        d.line = f.Place.Line;
        d.severity = f.IsError ? VELMOR_SEVERITY_ERROR : VELMOR_SEVERITY_WARNING;
        d.code = f.Code.c_str();
        d.message = f.Message.c_str();
        d.line_text = f.LineText.c_str();
        d.hint = f.Hint.c_str();
        fn(user, &d);
      }
    // Findings do not change the status: a readable script with errors also ends here, and the
    // counts tell the difference.
    return VELMOR_OK;
  } catch (const std::bad_alloc&) {
    return VELMOR_ERROR_NOMEM;
  } catch (...) {
    return VELMOR_ERROR_FILE;
  }
}

// velmor_check is velmor_lint of the file, its findings given as diagnostics.
VELMOR_EXPORT velmor_status velmor_check(const char* path, velmor_diagnostic_fn fn, void* user, int* errors,
                                         int* warnings) {
  // A lambda without captures converts to a plain function pointer, so callback and user travel
  // together through the void* argument. The struct can live on the stack because velmor_lint
  // makes its calls before it returns.
  struct Target {
    velmor_diagnostic_fn fn;
    void* user;
  } target{fn, user};
  return velmor_lint(
      path ? path : "", nullptr, 0, nullptr,
      [](void* to, const velmor_finding* f) {
        const Target& t = *static_cast<const Target*>(to);
        // velmor_lint sees a non-null callback here, so a null fn has to be caught in the lambda.
        if (!t.fn) return;
        velmor_diagnostic d{};
        d.file = f->file;
        d.line = f->line;
        d.severity = f->severity;
        d.message = f->message;
        d.line_text = f->line_text;
        d.hint = f->hint;
        t.fn(t.user, &d);
      },
      &target, errors, warnings);
}

VELMOR_EXPORT velmor_status velmor_symbols(const char* path, const char* text, size_t size, velmor_symbol_fn fn,
                                           void* user) {
  if (!path) return VELMOR_ERROR_FILE;
  try {
    std::string held;
    if (text) held.assign(text, size);
    const velmor::LintModel model = velmor::BuildLintModel(path, text ? &held : nullptr);
    // Only the first file of the model decides the status; another unreadable one does not fail
    // the call.
    if (model.Files.empty() || !model.Files[0].Readable) return VELMOR_ERROR_FILE;
    if (fn)
      for (const velmor::LintSymbol& s : velmor::CollectSymbols(model)) {
        velmor_symbol out{};
        // A plain cast: the numeric values of both enums must stay in step.
        out.kind = static_cast<velmor_symbol_kind>(s.Kind);
        out.name = s.Name.c_str();
        out.scope = s.Scope.c_str();
        out.file = s.Place.File.c_str();
        out.line = s.Place.Line;
        out.definition = s.Definition ? 1 : 0;
        fn(user, &out);
      }
    return VELMOR_OK;
  } catch (const std::bad_alloc&) {
    return VELMOR_ERROR_NOMEM;
  } catch (...) {
    return VELMOR_ERROR_FILE;
  }
}
