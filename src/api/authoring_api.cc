// The brain author's functions of the multi-brain interface: checking a
// script without a brain (velmor_check), and reading a script again into a
// running brain while keeping its conversation (velmor_reload).
#include <memory>
#include <string>
#include <vector>

#include "api/brain_handle.h"
#include "api/model_handle.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "lint/script_check.h"
#include "script/conversation_move.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"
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

VELMOR_EXPORT velmor_status velmor_reload(velmor_brain* brain, const char* path) {
  using namespace velmor;
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
    BrainClass* old = h.Brain.get();
    if (!old) return velmor_load(&h, path);  // nothing to keep
    const std::string name = path ? path : "";
    // A file that cannot be read leaves the brain and its conversation as
    // they were. The script of the model the brain converses over is read
    // into a new version of the model, which conversations begun from now
    // on get too; the brain's conversation moves over to it.
    int problems = 0;
    std::unique_ptr<BrainClass> fresh;
    if (velmor_model* model = h.Model; model && name == model->Path) {
      velmor_status status = VELMOR_OK;
      std::shared_ptr<const BrainModel> version =
          ReadModel(name, {h.DiagnosticFn, h.DiagnosticUser, h.MessageFn, h.MessageUser}, status);
      if (!version) return VELMOR_ERROR_FILE;
      {
        std::lock_guard<std::mutex> lock(model->Lock);
        model->Current = version;
      }
      problems = status == VELMOR_ERROR_SCRIPT ? 1 : 0;
      fresh = NewHandleBrain(h, version);
    } else {
      fresh = ReadHandleBrain(h, name, problems);
      if (!fresh) return VELMOR_ERROR_FILE;
    }
    if (h.FreePending || h.Brain.get() != old) return VELMOR_ERROR_ARGUMENT;  // a callback changed the handle
    // The conversation goes on: no Finalize or Initialize clauses run, and
    // an awake brain stays awake.
    std::vector<std::string> lost;
    MoveConversation(Summarize(*old), *fresh, "Reload", lost);
    const bool awake = old->VolitionTimer.Enabled();
    BrainClass* now = fresh.get();
    const bool own_model = !fresh->Model;
    InstallBrain(h, std::move(fresh));
    if (own_model) SetHandleModel(h, nullptr);
    ApplySettings(h);  // callbacks and options set by callbacks during the read
    if (awake) {
      const double last_input = now->LastInput;
      now->Wakeup();
      now->LastInput = last_input;
    }
    for (const std::string& text : lost) ShowHandleMessage(h, text);
    return problems > 0 ? VELMOR_ERROR_SCRIPT : VELMOR_OK;
  });
}

}  // extern "C"
