// velmor_snapshot_save and velmor_snapshot_load: a handle's brain with its
// conversation, written to and read back from a snapshot file or a text
// (script/snapshot.h has the format); velmor_evict, which frees a handle
// whose conversation goes on from its snapshot.
#include <memory>
#include <string>
#include <vector>

#include "api/brain_handle.h"
#include "api/model_handle.h"
#include "engine/engine_support.h"
#include "platform/files.h"
#include "script/conversation_record.h"
#include "script/snapshot.h"
#include "velmor/velmor_brain.h"

using namespace velmor;

namespace {

// Restores h from a snapshot text into a fresh instance first, so that a
// snapshot refused leaves the handle's brain as it was: a whole-brain
// snapshot into a brain of its own, a conversation record into a
// conversation over model (the handle's when the host names none).
// Restoring is all or nothing: the engine never writes a script with
// errors, so a whole-brain snapshot whose script part has them was
// damaged, and half a brain would go on answering as if it were whole.
velmor_status Restore(velmor_brain& h, const std::string& text, const std::string& name, velmor_model* model) {
  if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
  const int version = SnapshotVersion(text);
  if (version == 0) return VELMOR_ERROR_FORMAT;
  if (version > kConversationRecordVersion) return VELMOR_ERROR_VERSION;
  std::unique_ptr<BrainClass> fresh;
  bool awake = false;
  std::vector<std::string> lost;
  if (version == 1) {
    model = nullptr;
    fresh = NewHandleBrain(h);
    const SnapshotRead read = ReadSnapshotText(text, *fresh, name);
    if (read.Result == SnapshotResult::Damaged) return VELMOR_ERROR_SCRIPT;
    if (read.Result != SnapshotResult::Ok) return VELMOR_ERROR_FORMAT;
    awake = read.WasAwake;
  } else {
    if (!model) return VELMOR_ERROR_OTHER_BRAIN;  // a record of a shared model, and none to restore it over
    fresh = NewHandleBrain(h, model->Version());
    RecordRead read = ReadConversationRecord(text, *fresh);
    switch (read.Result) {
      case RecordResult::Ok:
      case RecordResult::Moved:
        break;
      case RecordResult::OtherBrain: return VELMOR_ERROR_OTHER_BRAIN;
      case RecordResult::Version: return VELMOR_ERROR_VERSION;
      case RecordResult::Format: return VELMOR_ERROR_FORMAT;
      default: return VELMOR_ERROR_CORRUPT;
    }
    awake = read.WasAwake;
    lost = std::move(read.Lost);
  }
  // The conversation held so far ends, as with velmor_load; the restored
  // one goes on where it was, so its Initialize clauses do not run again.
  BrainClass* now = ReplaceBrain(h, std::move(fresh), model);
  if (!now) return VELMOR_ERROR_ARGUMENT;  // a callback freed the handle
  if (awake) now->ResumeVolition();
  for (const std::string& text_lost : lost) ShowHandleMessage(h, text_lost);
  return VELMOR_OK;
}

}  // namespace

extern "C" {

VELMOR_EXPORT velmor_status velmor_snapshot_save(velmor_brain* brain, const char* path) {
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    BrainClass* b = h.Brain.get();
    if (!b || !path || !*path) return VELMOR_ERROR_ARGUMENT;
    if (WriteSnapshotFile(*b, path) == SnapshotResult::Ok) return VELMOR_OK;
    ShowHandleMessage(h, std::string("Could not write file: ") + path);
    return VELMOR_ERROR_WRITE;
  });
}

VELMOR_EXPORT velmor_status velmor_snapshot_load(velmor_brain* brain, const char* path) {
  if (!path || !*path) return VELMOR_ERROR_ARGUMENT;
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    std::string text;
    if (!FileExists(path) || !ReadWholeFile(path, text)) return VELMOR_ERROR_FILE;
    return Restore(h, text, path, h.Model);
  });
}

VELMOR_EXPORT velmor_status velmor_snapshot_text(velmor_brain* brain, void (*fn)(void* user, const char* text),
                                                 void* user) {
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    BrainClass* b = h.Brain.get();
    if (!b || !fn) return VELMOR_ERROR_ARGUMENT;
    const std::string text = WriteSnapshotText(*b);
    if (text.find('\0') != std::string::npos) return VELMOR_ERROR_WRITE;
    fn(user, text.c_str());
    return VELMOR_OK;
  });
}

VELMOR_EXPORT velmor_status velmor_snapshot_load_text(velmor_brain* brain, const char* text, const char* name) {
  if (!text) return VELMOR_ERROR_ARGUMENT;
  const std::string source = name && *name ? name : "snapshot";
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT,
                                 [&](velmor_brain& h) { return Restore(h, text, source, h.Model); });
}

VELMOR_EXPORT velmor_status velmor_model_restore(velmor_brain* brain, velmor_model* model, const char* data,
                                                 size_t size) {
  if (!model || (!data && size > 0)) return VELMOR_ERROR_ARGUMENT;
  const std::string text = data ? std::string(data, size) : std::string();
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT,
                                 [&](velmor_brain& h) { return Restore(h, text, "snapshot", model); });
}

VELMOR_EXPORT void velmor_evict(velmor_brain* brain) {
  OnHandle(brain, [](velmor_brain& h) {
    if (h.FreePending) return;
    h.FreePending = true;  // freed when the outermost call on it returns
    RetireBrain(h);        // no Finalize clauses: the conversation goes on elsewhere
  });
}

}  // extern "C"
