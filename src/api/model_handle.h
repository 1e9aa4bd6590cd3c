// The model handle behind velmor_model (velmor_brain.h): a reference-counted
// name for a shared brain model, which follows its script through reloads.
// A handle holds the model's current version; conversations (velmor_brain
// handles over it) hold the version they began with, and a reference to the
// handle itself, so the handle lives as long as the host or a conversation
// holds it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "model/brain_model.h"
#include "velmor/velmor_brain.h"

struct velmor_model {
  std::atomic<long> Refs{1};
  std::mutex Lock;  // guards Current, and nothing else: never held across a call into the engine
  std::shared_ptr<const velmor::BrainModel> Current;
  std::string Path;  // the script, as it was named to the load
  // Where velmor_model_reload reports, as given to velmor_model_load.
  velmor_diagnostic_fn DiagnosticFn = nullptr;
  velmor_message_fn MessageFn = nullptr;
  void* User = nullptr;

  std::shared_ptr<const velmor::BrainModel> Version() {
    std::lock_guard<std::mutex> lock(Lock);
    return Current;
  }
};

namespace velmor {

velmor_model* RetainModel(velmor_model* model);
void ReleaseModel(velmor_model* model);

// Where a read into a new model reports: each script error to diagnostic
// (or, when it is null, as two messages), every other problem to message
// (standard error when it is null).
struct ModelReport {
  velmor_diagnostic_fn Diagnostic = nullptr;
  void* DiagnosticUser = nullptr;
  velmor_message_fn Message = nullptr;
  void* MessageUser = nullptr;
};

// Reads the script at path into a new model version. status: VELMOR_OK,
// VELMOR_ERROR_SCRIPT (the version holds what the other lines built) or
// VELMOR_ERROR_FILE (null: the file could not be read).
std::shared_ptr<const BrainModel> ReadModel(const std::string& path, const ModelReport& report,
                                            velmor_status& status);

}  // namespace velmor
