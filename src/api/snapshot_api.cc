// velmor_snapshot_save and velmor_snapshot_load: a handle's brain with its
// conversation, written to and read back from a snapshot file or a text
// (script/snapshot.h has the format); velmor_evict, which frees a handle
// whose conversation goes on from its snapshot.
#include <string>

#include "api/brain_handle.h"
#include "engine/engine_support.h"
#include "script/snapshot.h"
#include "velmor/velmor_brain.h"

using namespace velmor;

namespace {

// Reads a snapshot into a fresh instance first (read fills it), so that a
// text that is missing or no snapshot leaves the handle's brain as it was.
template <class Read>
velmor_status LoadSnapshot(velmor_brain* brain, Read read_into) {
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;
    std::unique_ptr<BrainClass> fresh = NewHandleBrain(h);
    int problems = 0;
    SnapshotRead read;
    {
      ReadProblems counted(*fresh, false);
      read = read_into(*fresh);
      problems = counted.Count();
    }
    if (read.Result == SnapshotResult::File) return VELMOR_ERROR_FILE;
    if (read.Result == SnapshotResult::Format) return VELMOR_ERROR_FORMAT;
    // The conversation held so far ends, as with velmor_load; the restored
    // one goes on where it was, so its Initialize clauses do not run again.
    if (BrainClass* old = h.Brain.get()) old->RunFinalizeClauses();
    if (h.FreePending) return VELMOR_ERROR_ARGUMENT;  // a callback freed the handle
    BrainClass* now = fresh.get();
    InstallBrain(h, std::move(fresh));
    if (read.WasAwake) ResumeVolition(*now);
    return problems > 0 ? VELMOR_ERROR_SCRIPT : VELMOR_OK;
  });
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
  return LoadSnapshot(brain, [&](BrainClass& fresh) { return ReadSnapshotFile(path, fresh); });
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
  return LoadSnapshot(brain, [&](BrainClass& fresh) { return ReadSnapshotText(text, fresh, source); });
}

VELMOR_EXPORT void velmor_evict(velmor_brain* brain) {
  OnHandle(brain, [](velmor_brain& h) {
    if (h.FreePending) return;
    h.FreePending = true;  // freed when the outermost call on it returns
    RetireBrain(h);        // no Finalize clauses: the conversation goes on elsewhere
  });
}

}  // extern "C"
