// The brain operations behind actions: firing a named pattern ("Do
// Response For"), starting and returning from procedures (Start Proc, Call
// Proc, Proc Return), and calling a library function ("CallDLL").
#include <cstring>
#include <vector>

#include "actions/firing.h"
#include "engine/score_observer.h"
#include "engine/turn.h"
#include "model/brain.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "platform/dynamic_library.h"
#include "velmor/velmor.h"

namespace velmor {
namespace {

// The result buffer a CallDLL function may write: 511 characters and a NUL.
constexpr size_t kCallResultSize = 512;
// Room behind the buffer that a function overrunning its contract writes
// into instead of the engine's memory; never read.
constexpr size_t kCallResultSlack = 64 * 1024;

using CallFunction = int32_t(VELMOR_CALL*)(const char*, char*);

}  // namespace

namespace {

// Fires the pattern or step pattern named object_name, in its own turn.
void FireNamed(TurnContext& turn, const std::string& object_name) {
  ModelObject* object = turn.Brain.FindNamed(object_name);
  if (!object) return;
  if (object->Kind != ObjectKind::Pattern && object->Kind != ObjectKind::StepPattern) return;
  if (turn.Observer) turn.Observer->Direct(*object);
  if (object->Kind == ObjectKind::Pattern) FirePattern(turn, *static_cast<PatternClass*>(object));
  else FireStepPattern(turn, *static_cast<StepPatternClass*>(object));
}

}  // namespace

void BrainClass::DoResponseFor(const std::string& object_name) {
  TurnContext turn(*this);
  FireNamed(turn, object_name);
}

void BrainClass::DoResponseFor(TurnContext& outer, const std::string& object_name) {
  TurnContext turn(outer);
  FireNamed(turn, object_name);
}

// Starting a procedure and returning to a calling one speak the prompt
// of the step they arrive at.
// A turn of its own, on this conversation: a shared model's procedure
// belongs to no brain.
void BrainClass::ActivateProc(const std::string& name) {
  TurnContext turn(*this);
  ActivateProc(turn, name);
}

void BrainClass::ActivateProc(TurnContext& turn, const std::string& name) {
  CurrentProc = Procs().IndexOf(name);
  if (ProcClass* proc = CurrentProcObject()) StartProc(turn, *proc);
}

void BrainClass::ProcReturn() {
  TurnContext turn(*this);
  ProcReturn(turn);
}

void BrainClass::ProcReturn(TurnContext& turn) {
  if (CallStack.empty()) return;
  const ProcCall call = std::move(CallStack.back());
  CallStack.pop_back();
  const std::string& proc_name = call.Proc;
  const std::string& step_name = call.Step;
  CurrentProc = Procs().IndexOf(proc_name);
  ProcClass* proc = CurrentProcObject();
  if (!proc) {
    CurrentProc = -1;
    return;
  }
  SetCurrentStep(*proc, step_name);
  if (StepClass* step = proc->FindStep(step_name)) SpeakPrompt(turn, step, step->Prompt);
}

void BrainClass::CallDLL(const std::string& library, const std::string& function, const std::string& argument) {
  if (!NativeCodeAllowed("CallDLL")) return;
  try {
    void* module = Libraries.FindOrOpen(library);
    if (!module) return;
    auto fn = reinterpret_cast<CallFunction>(FindLibrarySymbol(module, function));
    if (!fn) return;
    std::vector<char> buffer(kCallResultSize + kCallResultSlack, '\0');
    const int32_t n = fn(argument.c_str(), buffer.data());
    if (n <= 0) return;
    const size_t len = strnlen(buffer.data(), kCallResultSize);
    AddFact(function, std::string(buffer.data(), len < static_cast<size_t>(n) ? len : static_cast<size_t>(n)));
  } catch (...) {
  }
}

}  // namespace velmor
