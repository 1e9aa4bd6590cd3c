// The handle's call guard and the wiring of an engine instance to its
// handle: messages, diagnostics, output, trace, options and volition ticks.
#include "api/brain_handle.h"

#include <thread>
#include <utility>

#include "api/model_handle.h"
#include "api/script_shape.h"
#include "api/text_out.h"
#include "engine/engine_support.h"
#include "match/pattern_index.h"
#include "platform/messages.h"
#include "script/script_reader.h"

namespace velmor {

HandleCall::HandleCall(velmor_brain& handle, bool& free_now)
    : h_(handle), free_now_(free_now), lock_(*handle.Lock) {
  if (h_.CallDepth++ == 0) h_.CallStatus = VELMOR_OK;
}

HandleCall::~HandleCall() {
  if (--h_.CallDepth != 0) return;
  // The fuel is the engine call's; the brain keeps whether its last one
  // ran out until the handle's call has read it.
  bool fuel_ran_out = false;
  if (h_.Brain) fuel_ran_out = std::exchange(h_.Brain->Engine->FuelRanOut, false);
  if (h_.CallStatus == VELMOR_OK && fuel_ran_out) h_.CallStatus = VELMOR_ERROR_FUEL;
  if (!h_.InTick) h_.LastStatus = h_.CallStatus;
  h_.InTick = false;
  if (!h_.Retired.empty()) {
    // Moved out first: destroying an instance may run code that calls back in.
    auto retired = std::move(h_.Retired);
    h_.Retired.clear();
    try {
      retired.clear();
    } catch (...) {
    }
  }
  if (h_.FreePending) free_now_ = true;
}

void ShowHandleMessage(velmor_brain& handle, const std::string& text) {
  if (handle.MessageFn) handle.MessageFn(handle.MessageUser, text.c_str());
  else DefaultMessageHandler(text);
}

void DeleteFreedHandle(velmor_brain* handle) { delete handle; }

void ReportOutOfMemory(velmor_brain& handle) noexcept {
  handle.CallStatus = VELMOR_ERROR_NOMEM;
  // The text is static, so that telling the host needs no memory of its
  // own; a handler that fails or throws changes nothing.
  static const char kText[] = "Out of memory: the call ended early (what it did until then stays)";
  try {
    if (handle.MessageFn) handle.MessageFn(handle.MessageUser, kText);
    else DefaultMessageHandler(kText);
  } catch (...) {
  }
}

namespace {

void SendDiagnostic(velmor_brain& h, const ScriptDiagnostic& d) { SendDiagnosticTo(h.DiagnosticFn, h.DiagnosticUser, d); }

// A tick runs as a call of its own on the handle (the timer already holds
// the handle's lock), so that an instance replaced or freed from inside the
// tick's callbacks is destroyed only once the tick is over.
void RunTick(velmor_brain* h, BrainClass& brain) {
  bool free_now = false;
  try {
    HandleCall call(*h, free_now);
    if (h->CallDepth == 1) h->InTick = true;
    try {
      brain.VolitionTick();
    } catch (const std::bad_alloc&) {
      ReportOutOfMemory(*h);
    }
  } catch (...) {
  }
  if (free_now) {
    // velmor_free ran inside this tick. The timer still holds the handle's
    // lock until this returns, so the handle is destroyed by a thread that
    // first waits for that lock to be released.
    std::thread([h] {
      { std::lock_guard<std::recursive_timed_mutex> wait(*h->Lock); }
      delete h;
    }).detach();
  }
}

}  // namespace

void SendDiagnosticTo(velmor_diagnostic_fn fn, void* user, const ScriptDiagnostic& d) {
  if (!fn) return;
  const std::string message = d.Message + std::to_string(d.Line);
  velmor_diagnostic out{};
  out.file = d.File.c_str();
  out.line = d.Line;
  out.severity = VELMOR_SEVERITY_ERROR;
  out.message = message.c_str();
  out.line_text = d.LineText.c_str();
  out.hint = "";
  fn(user, &out);
}

BrainClass* ReplaceBrain(velmor_brain& h, std::unique_ptr<BrainClass> fresh, velmor_model* model) {
  if (BrainClass* old = h.Brain.get()) old->RunFinalizeClauses();
  if (h.FreePending) return nullptr;
  BrainClass* now = fresh.get();
  InstallBrain(h, std::move(fresh));
  SetHandleModel(h, model);
  ApplySettings(h);  // callbacks and options set by callbacks meanwhile
  return now;
}

void SetHandleModel(velmor_brain& handle, velmor_model* model) {
  if (handle.Model == model) return;
  RetainModel(model);
  ReleaseModel(handle.Model);
  handle.Model = model;
}

std::unique_ptr<BrainClass> NewHandleBrain(velmor_brain& handle, std::shared_ptr<const BrainModel> model) {
  velmor_brain* h = &handle;
  auto brain = model ? std::make_unique<BrainClass>(std::move(model)) : std::make_unique<BrainClass>();
  brain->Engine->ShowMessage = [h](const std::string& text) { ShowHandleMessage(*h, text); };
  brain->Engine->OnDiagnostic = [h](const ScriptDiagnostic& d) { SendDiagnostic(*h, d); };
  brain->Engine->DiagnosticsOnly = h->DiagnosticFn != nullptr;
  brain->Engine->FullScan = h->FullScan;
  brain->Engine->NativeCode = h->NativeCode;
  brain->Engine->Fuel = h->Fuel;
  brain->Engine->MaxAuthoredBytes = static_cast<uint64_t>(h->AuthorBytes);
  brain->Engine->TickLock = h->Lock;
  brain->Engine->TickWrapper = [h](BrainClass& b) { RunTick(h, b); };
  brain->Engine->Observer = h->TraceFn ? &h->Tracer : nullptr;
  if (h->Seeded) brain->Random.Seed(h->Seed);
  if (h->OutputFn)
    brain->OutputProc = [h](const std::string& text) {
      if (h->OutputFn) h->OutputFn(h->OutputUser, text.c_str());
    };
  return brain;
}

std::unique_ptr<BrainClass> ReadHandleBrain(velmor_brain& handle, const std::string& name, int& problems,
                                            velmor_status& failure) {
  problems = 0;
  failure = VELMOR_ERROR_FILE;
  const ScriptShape shape = ScriptFileShape(name);
  if (shape != ScriptShape::kScript) {
    ShowHandleMessage(handle, NotABrainMessage(name, shape));
    failure = VELMOR_ERROR_FORMAT;
    return nullptr;
  }
  std::unique_ptr<BrainClass> fresh = NewHandleBrain(handle);
  bool read = false;
  {
    ReadProblems counted(*fresh, true);
    read = ReadScriptFile(*fresh, name);
    problems = counted.Count();
  }
  if (!read) fresh.reset();
  // Its indexes are built now, so that the first reply does not wait.
  else PrepareIndexes(*fresh);
  return fresh;
}

void ApplyOutputRoute(velmor_brain& h) {
  if (!h.Brain) return;
  velmor_brain* p = &h;
  if (h.OutputFn)
    h.Brain->OutputProc = [p](const std::string& text) {
      if (p->OutputFn) p->OutputFn(p->OutputUser, text.c_str());
    };
  else h.Brain->OutputProc = nullptr;
}

void ApplyTrace(velmor_brain& h) {
  if (h.Brain) h.Brain->Engine->Observer = h.TraceFn ? &h.Tracer : nullptr;
}

void ApplySettings(velmor_brain& h) {
  ApplyOutputRoute(h);
  ApplyTrace(h);
  if (!h.Brain) return;
  h.Brain->Engine->DiagnosticsOnly = h.DiagnosticFn != nullptr;
  h.Brain->Engine->FullScan = h.FullScan;
  h.Brain->Engine->NativeCode = h.NativeCode;
  h.Brain->Engine->Fuel = h.Fuel;
  h.Brain->Engine->MaxAuthoredBytes = static_cast<uint64_t>(h.AuthorBytes);
}

void InstallBrain(velmor_brain& h, std::unique_ptr<BrainClass> brain) {
  RetireBrain(h);
  h.Brain = std::move(brain);
}

std::string TakeQueued(velmor_brain& h, BrainClass& b) {
  std::string joined = JoinTexts(b.OutputList);
  h.LastTexts.clear();
  for (const auto& entry : b.OutputList.Entries()) h.LastTexts.push_back(entry.Text);
  b.OutputList.Clear();
  return joined;
}

std::string TakeOutputIfItFits(velmor_brain& h, BrainClass& b, const char* buffer, size_t size) {
  std::string joined = JoinTexts(b.OutputList);
  if (buffer && size > CLength(joined)) TakeQueued(h, b);
  return joined;
}

void RetireBrain(velmor_brain& h) {
  if (!h.Brain) return;
  h.Brain->VolitionTimer.Disable();
  h.Retired.push_back(std::move(h.Brain));
}


}  // namespace velmor

velmor_brain::~velmor_brain() { velmor::ReleaseModel(Model); }
