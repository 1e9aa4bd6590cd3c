// The brain author's functions of the multi-brain interface: reading a
// script again into a running brain while keeping its conversation
// (velmor_reload). Checking a script is in lint_api.cc.
#include <memory>
#include <string>
#include <vector>

#include "api/brain_handle.h"
#include "api/model_handle.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "script/conversation_move.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "velmor/velmor_brain.h"

extern "C" {

VELMOR_EXPORT velmor_status velmor_reload(velmor_brain* brain, const char* path) {
  using namespace velmor;
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
    BrainClass* old = h.Brain.get();
    if (!old) return velmor_load(&h, path);  // nothing to keep
    const std::string name = path ? path : "";
    // A file that cannot be read, or is no brain, leaves the brain and its
    // conversation as they were. The script of the model the brain
    // converses over is read into a new version of the model, which
    // conversations begun from now on get too; the brain's conversation
    // moves over to it.
    int problems = 0;
    std::unique_ptr<BrainClass> fresh;
    if (velmor_model* model = h.Model; model && name == model->Path) {
      velmor_status status = VELMOR_OK;
      std::shared_ptr<const BrainModel> version =
          ReadModel(name, {h.DiagnosticFn, h.DiagnosticUser, h.MessageFn, h.MessageUser}, status);
      if (!version) return status;
      {
        std::lock_guard<std::mutex> lock(model->Lock);
        model->Current = version;
      }
      problems = status == VELMOR_ERROR_SCRIPT ? 1 : 0;
      fresh = NewHandleBrain(h, version);
    } else {
      velmor_status failure = VELMOR_OK;
      fresh = ReadHandleBrain(h, name, problems, failure);
      if (!fresh) return failure;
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
