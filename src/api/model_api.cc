// The shared-model functions of the multi-brain interface (velmor_brain.h):
// loading a model, its references and identity, reloading it, and starting
// a conversation over it on a handle. No exception leaves a function.
#include <memory>
#include <new>
#include <string>

#include "api/brain_handle.h"
#include "api/model_handle.h"
#include "api/script_shape.h"
#include "api/text_out.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/brain_model.h"
#include "platform/messages.h"
#include "script/model_publish.h"
#include "script/script_reader.h"
#include "velmor/velmor_brain.h"

namespace velmor {

velmor_model* RetainModel(velmor_model* model) {
  if (model) model->Refs.fetch_add(1, std::memory_order_relaxed);
  return model;
}

void ReleaseModel(velmor_model* model) {
  if (model && model->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete model;
}

std::shared_ptr<const BrainModel> ReadModel(const std::string& path, const ModelReport& report,
                                            velmor_status& status) {
  // A brain of its own reads the script, then gives its model up. Its
  // generator starts from one seed, so that the names AUTO-NAME lines draw
  // are the same for every load of the same bytes: a model is a function
  // of what it was read from.
  auto show = [report](const std::string& text) {
    if (report.Message) report.Message(report.MessageUser, text.c_str());
    else DefaultMessageHandler(text);
  };
  // A file that is no brain at all is refused as velmor_load refuses it.
  if (const ScriptShape shape = ScriptFileShape(path); shape != ScriptShape::kScript) {
    show(NotABrainMessage(path, shape));
    status = VELMOR_ERROR_FORMAT;
    return nullptr;
  }
  BrainClass builder;
  builder.Random.Seed(0);
  builder.Engine->ShowMessage = show;
  builder.Engine->OnDiagnostic = [report](const ScriptDiagnostic& d) {
    SendDiagnosticTo(report.Diagnostic, report.DiagnosticUser, d);
  };
  builder.Engine->DiagnosticsOnly = report.Diagnostic != nullptr;
  int problems = 0;
  bool read = false;
  {
    ReadProblems counted(builder, true);
    read = ReadScriptFile(builder, path);
    problems = counted.Count();
  }
  if (!read) {
    status = VELMOR_ERROR_FILE;
    return nullptr;
  }
  status = problems > 0 ? VELMOR_ERROR_SCRIPT : VELMOR_OK;
  return PublishModel(builder, path);
}

}  // namespace velmor

using namespace velmor;

extern "C" {

VELMOR_EXPORT velmor_model* velmor_model_load(const char* path, velmor_diagnostic_fn diagnostics,
                                              velmor_message_fn messages, void* user, velmor_status* status) {
  velmor_status result = VELMOR_ERROR_ARGUMENT;
  velmor_model* model = nullptr;
  try {
    auto made = std::make_unique<velmor_model>();
    made->Path = Text(path);
    made->DiagnosticFn = diagnostics;
    made->MessageFn = messages;
    made->User = user;
    made->Current = ReadModel(made->Path, {diagnostics, user, messages, user}, result);
    if (made->Current) model = made.release();
  } catch (const std::bad_alloc&) {
    result = VELMOR_ERROR_NOMEM;
  } catch (...) {
    result = VELMOR_ERROR_ARGUMENT;
  }
  if (status) *status = result;
  return model;
}

VELMOR_EXPORT velmor_model* velmor_model_retain(velmor_model* model) { return RetainModel(model); }

VELMOR_EXPORT void velmor_model_release(velmor_model* model) { ReleaseModel(model); }

VELMOR_EXPORT size_t velmor_model_identity(velmor_model* model, char* buffer, size_t size) {
  std::string identity;
  if (model) {
    if (std::shared_ptr<const BrainModel> v = model->Version()) identity = v->Identity;
  }
  return CopyBounded(identity, buffer, size);
}

VELMOR_EXPORT size_t velmor_brain_identity(velmor_brain* brain, char* buffer, size_t size) {
  std::string identity;
  OnBrain(brain, [&](velmor_brain&, BrainClass& b) { identity = b.Identity(); });
  return CopyBounded(identity, buffer, size);
}

VELMOR_EXPORT velmor_status velmor_model_reload(velmor_model* model) {
  if (!model) return VELMOR_ERROR_ARGUMENT;
  try {
    velmor_status status = VELMOR_ERROR_ARGUMENT;
    std::shared_ptr<const BrainModel> fresh =
        ReadModel(model->Path, {model->DiagnosticFn, model->User, model->MessageFn, model->User}, status);
    if (!fresh) return status;
    std::lock_guard<std::mutex> lock(model->Lock);
    model->Current = std::move(fresh);
    return status;
  } catch (const std::bad_alloc&) {
    return VELMOR_ERROR_NOMEM;
  } catch (...) {
    return VELMOR_ERROR_FILE;
  }
}

VELMOR_EXPORT velmor_status velmor_load_model(velmor_brain* brain, velmor_model* model) {
  if (!model) return VELMOR_ERROR_ARGUMENT;
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
    BrainClass* now = ReplaceBrain(h, NewHandleBrain(h, model->Version()), model);
    if (!now) return VELMOR_ERROR_ARGUMENT;  // a callback freed the handle
    now->RunInitializeClauses();
    return VELMOR_OK;
  });
}

VELMOR_EXPORT velmor_brain* velmor_new_conversation(velmor_model* model) {
  if (!model) return nullptr;
  velmor_brain* brain = velmor_new();
  if (!brain) return nullptr;
  if (velmor_load_model(brain, model) != VELMOR_OK) {
    velmor_free(brain);
    return nullptr;
  }
  return brain;
}

}  // extern "C"
