// The brain handle behind the multi-brain interface (velmor_brain.h), and
// the call guard every function of that interface and of the classic exports
// runs under. A handle holds one engine instance at a time; loading replaces
// it, and an instance replaced while calls still run on it is kept until the
// outermost call on the handle returns.
//
// A new function of the interface runs its body through OnHandle or OnBrain
// (lock, exceptions, retired instances and deferred frees are handled
// there), makes a new instance with NewHandleBrain and puts it in place with
// InstallBrain.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "model/brain.h"
#include "engine/engine_support.h"
#include "engine/read_problems.h"
#include "engine/score_observer.h"
#include "velmor/velmor_brain.h"

struct velmor_brain {
  velmor_brain() = default;
  ~velmor_brain();
  velmor_brain(const velmor_brain&) = delete;
  velmor_brain& operator=(const velmor_brain&) = delete;

  // Serialises every call on this handle and every tick of its timer.
  // Recursive, so that a callback can call back in. A stopping timer never
  // waits for it for ever: the tick polls it with try_lock and the stop flag
  // (actions/volition.cc), not a timed wait. The classic brain's handle
  // points Lock at the library lock instead (see library_state.h).
  std::recursive_timed_mutex OwnLock;
  std::recursive_timed_mutex* Lock = &OwnLock;

  std::unique_ptr<velmor::BrainClass> Brain;  // null only for the classic brain
  // The model handle the brain converses over (velmor_load_model), held
  // with a reference of its own; null for a brain whose model is its own.
  velmor_model* Model = nullptr;
  // Instances replaced or finalized while a call still ran on them.
  std::vector<std::unique_ptr<velmor::BrainClass>> Retired;
  int CallDepth = 0;         // calls and ticks running on this handle, nested
  // How the outermost call running ends, and how the host's last one
  // ended: VELMOR_ERROR_NOMEM when memory ran out in it, VELMOR_ERROR_FUEL
  // when its fuel did (velmor_last_status; ticks leave LastStatus alone).
  velmor_status CallStatus = VELMOR_OK;
  velmor_status LastStatus = VELMOR_OK;
  bool FreePending = false;  // velmor_free ran inside a call: free at its end
  bool InTick = false;       // the outermost call is a volition tick

  velmor_output_fn OutputFn = nullptr;
  void* OutputUser = nullptr;
  velmor_message_fn MessageFn = nullptr;
  void* MessageUser = nullptr;
  velmor_diagnostic_fn DiagnosticFn = nullptr;
  void* DiagnosticUser = nullptr;
  velmor_trace_fn TraceFn = nullptr;
  void* TraceUser = nullptr;

  bool FullScan = false;
  bool NativeCode = true;
  int64_t Fuel = 0;
  int64_t AuthorBytes = 0;  // VELMOR_OPTION_AUTHOR_BYTES; 0 the default
  // velmor_seed: every instance the handle loads later starts from it too.
  bool Seeded = false;
  uint32_t Seed = 0;

  // The texts the last velmor_reply or velmor_take_output collected.
  std::vector<std::string> LastTexts;
  // Turns the core's observer hooks into trace events; installed on the
  // brain only while a trace callback is set.
  velmor::ScoreObserver Tracer;
};

namespace velmor {

// One call on a handle: holds its lock for its whole duration and, when the
// outermost call ends, destroys the instances retired meanwhile. Set
// free_now tells the caller to destroy the handle once the lock is released
// (velmor_free ran inside the call).
class HandleCall {
 public:
  HandleCall(velmor_brain& handle, bool& free_now);
  ~HandleCall();
  HandleCall(const HandleCall&) = delete;
  HandleCall& operator=(const HandleCall&) = delete;

 private:
  velmor_brain& h_;
  bool& free_now_;
  std::unique_lock<std::recursive_timed_mutex> lock_;
};

// Destroys a handle that velmor_new made, once velmor_free has run inside
// a call on it (the classic handle is never freed). Out of line, so that
// no caller of OnHandle is compiled with a delete of a handle it did not
// allocate.
void DeleteFreedHandle(velmor_brain* handle);

// Memory ran out in a call on handle: the call's status says so, and the
// handle's message handler is told (under the handle's lock, as every
// callback runs). Never throws.
void ReportOutOfMemory(velmor_brain& handle) noexcept;

// Runs body(handle) under a HandleCall; returns what body returned, or
// fallback for a null handle or an exception. No exception goes further:
// memory running out ends the call with ReportOutOfMemory (and a function
// returning a status returns VELMOR_ERROR_NOMEM); any other exception (a
// host callback that threw) ends it silently.
template <class Result, class Body>
Result OnHandle(velmor_brain* handle, Result fallback, Body body) {
  if (!handle) return fallback;
  bool free_now = false;
  Result result = fallback;
  try {
    HandleCall call(*handle, free_now);
    try {
      result = body(*handle);
    } catch (const std::bad_alloc&) {
      ReportOutOfMemory(*handle);
      if constexpr (std::is_same_v<Result, velmor_status>) result = VELMOR_ERROR_NOMEM;
    }
  } catch (...) {
  }
  if (free_now) DeleteFreedHandle(handle);
  return result;
}

template <class Body>
void OnHandle(velmor_brain* handle, Body body) {
  OnHandle<int>(handle, 0, [&](velmor_brain& h) {
    body(h);
    return 0;
  });
}

// Runs body(handle, brain) on the handle's current instance; fallback when
// the handle is null or holds no instance (freed, or classic without one).
// A body uses the brain it is given, not handle.Brain: a callback may put
// another instance in place meanwhile, and the given one lives until the
// outermost call returns.
template <class Result, class Body>
Result OnBrain(velmor_brain* handle, Result fallback, Body body) {
  return OnHandle<Result>(handle, fallback, [&](velmor_brain& h) -> Result {
    BrainClass* b = h.Brain.get();
    return b ? body(h, *b) : fallback;
  });
}

template <class Body>
void OnBrain(velmor_brain* handle, Body body) {
  OnBrain<int>(handle, 0, [&](velmor_brain& h, BrainClass& b) {
    body(h, b);
    return 0;
  });
}

// A text argument: a null pointer reads as the empty text.
inline std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

// A fresh engine instance wired to the handle: messages, diagnostics, trace,
// options, and volition ticks under the handle's lock. Its output goes to
// the handle's output callback when one is set, else it is queued. With a
// model, a conversation over it; else a brain whose model is its own.
std::unique_ptr<BrainClass> NewHandleBrain(velmor_brain& handle,
                                           std::shared_ptr<const BrainModel> model = nullptr);
// Makes model (may be null) the model handle the handle converses over,
// holding a reference to it and letting go of the one it held.
void SetHandleModel(velmor_brain& handle, velmor_model* model);
// Replaces the handle's conversation by fresh (a load, a restore): the old
// one's Finalize clauses run first; then fresh is installed, conversing
// over model (null: a brain of its own), with the handle's settings. Null
// when a callback of those clauses freed the handle (fresh is dropped).
BrainClass* ReplaceBrain(velmor_brain& handle, std::unique_ptr<BrainClass> fresh, velmor_model* model);
// Sends a script error to a host's diagnostic callback (nothing when fn is
// null).
void SendDiagnosticTo(velmor_diagnostic_fn fn, void* user, const ScriptDiagnostic& d);

// Reads the script file name into a fresh instance (NewHandleBrain), so
// that a file that cannot be read leaves the handle's brain as it was: the
// instance, or null with failure set: VELMOR_ERROR_FILE when the file could
// not be read, VELMOR_ERROR_FORMAT when it is no brain at all (empty, or
// with neither a header nor a script line; the message handler is told).
// problems counts the read's diagnostics and messages (engine/read_problems.h).
std::unique_ptr<BrainClass> ReadHandleBrain(velmor_brain& handle, const std::string& name, int& problems,
                                            velmor_status& failure);

// Routes the current instance's output as the handle's callback says.
void ApplyOutputRoute(velmor_brain& handle);
// Installs or removes the tracer on the current instance.
void ApplyTrace(velmor_brain& handle);
// Both, and the diagnostic route and the options (not the seed).
void ApplySettings(velmor_brain& handle);
// Puts a new instance in place; the old one is retired (its timer stopped).
void InstallBrain(velmor_brain& handle, std::unique_ptr<BrainClass> brain);
// Stops the current instance's timer and retires it; no instance remains.
void RetireBrain(velmor_brain& handle);
// Sends a text to the handle's message handler, or to standard error.
void ShowHandleMessage(velmor_brain& handle, const std::string& text);
// Takes the queued output as the handle's last texts, joined by two blanks.
std::string TakeQueued(velmor_brain& handle, BrainClass& brain);
// What velmor_take_output and VelmorTakeOutput give: the queued output
// joined; the queue is emptied only when the whole text fits the buffer, so
// that a host that measured first, or retries with a larger buffer, loses
// nothing.
std::string TakeOutputIfItFits(velmor_brain& handle, BrainClass& brain, const char* buffer, size_t size);
// Builds the tracer's hooks (model_walk.cc).
void BuildTracer(velmor_brain& handle);

}  // namespace velmor
