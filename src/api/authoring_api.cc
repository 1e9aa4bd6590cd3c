// The brain author's functions of the multi-brain interface: checking a
// script without a brain (velmor_check), and reading a script again into a
// running brain while keeping its conversation (velmor_reload).
#include <string>

#include "lint/script_check.h"
#include "velmor/velmor_brain.h"

extern "C" {

VELMOR_EXPORT velmor_status velmor_check(const char* path, velmor_diagnostic_fn fn, void* user, int* errors,
                                         int* warnings) {
  if (errors) *errors = 0;
  if (warnings) *warnings = 0;
  try {
    const velmor::ScriptCheckResult result = velmor::CheckScript(path ? path : "");
    if (!result.Readable) return VELMOR_ERROR_FILE;
    if (errors) *errors = result.Errors;
    if (warnings) *warnings = result.Warnings;
    if (fn) {
      for (const velmor::LintFinding& f : result.Findings) {
        velmor_diagnostic d{};
        d.file = f.Place.File.c_str();
        d.line = f.Place.Line;
        d.severity = f.IsError ? VELMOR_SEVERITY_ERROR : VELMOR_SEVERITY_WARNING;
        d.message = f.Message.c_str();
        d.line_text = f.LineText.c_str();
        d.hint = f.Hint.c_str();
        fn(user, &d);
      }
    }
    return VELMOR_OK;
  } catch (...) {
    return VELMOR_ERROR_FILE;
  }
}

}  // extern "C"
