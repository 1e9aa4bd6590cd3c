// velmor_snapshot_save and velmor_snapshot_load: a handle's brain with its
// conversation, written to and read back from a snapshot file
// (script/snapshot.h has the format), and the same as bytes
// (velmor_snapshot_write, velmor_snapshot_read); velmor_evict, which frees
// a handle whose conversation goes on from its snapshot.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "api/brain_handle.h"
#include "engine/engine_support.h"
#include "script/snapshot.h"
#include "velmor/velmor_brain.h"

using namespace velmor;

namespace {

// Restores h from a snapshot that read gives (a file or bytes) into a
// fresh instance first: one that is missing or no snapshot leaves the
// brain as it was.
template <class Read>
velmor_status RestoreSnapshot(velmor_brain& h, Read read_into) {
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
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending || !path || !*path) return VELMOR_ERROR_ARGUMENT;
    return RestoreSnapshot(h, [&](BrainClass& fresh) { return ReadSnapshotFile(path, fresh); });
  });
}

VELMOR_EXPORT size_t velmor_snapshot_write(velmor_brain* brain, char* buffer, size_t size) {
  std::string text;
  OnHandle(brain, [&](velmor_brain& h) {
    if (BrainClass* b = h.Brain.get()) text = WriteSnapshotText(*b);
  });
  // Bytes, not a text: copied whole even past a NUL a script may hold.
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

VELMOR_EXPORT velmor_status velmor_snapshot_read(velmor_brain* brain, const char* data, size_t size) {
  return OnHandle<velmor_status>(brain, VELMOR_ERROR_ARGUMENT, [&](velmor_brain& h) {
    if (h.FreePending || (!data && size > 0)) return VELMOR_ERROR_ARGUMENT;
    const std::string text = data ? std::string(data, size) : std::string();
    return RestoreSnapshot(h, [&](BrainClass& fresh) { return ReadSnapshotText(text, fresh, "(snapshot bytes)"); });
  });
}

VELMOR_EXPORT void velmor_evict(velmor_brain* brain) {
  OnHandle(brain, [](velmor_brain& h) {
    if (h.FreePending) return;
    h.FreePending = true;  // freed when the outermost call on it returns
    RetireBrain(h);        // no Finalize clauses: the conversation goes on elsewhere
  });
}

}  // extern "C"
