// The brain's procedure controls: starting a procedure, moving to a step,
// halting (the call stack of Call Proc and Proc Return is in brain.cc).
#include "model/brain.h"

#include "engine/turn.h"
#include "model/procedure.h"

namespace velmor {

// A turn of its own, on this conversation: a shared model's procedure
// belongs to no brain.
void BrainClass::ActivateProc(const std::string& name) {
  TurnContext turn(*this);
  ActivateProc(turn, name);
}

void BrainClass::ActivateProc(TurnContext& turn, const std::string& name) {
  CurrentProc = Procs().IndexOf(name);
  if (ProcClass* proc = CurrentProcObject()) proc->Start(turn);
}

void BrainClass::GotoProcStep(const std::string& step_name) {
  ProcClass* proc = CurrentProcObject();
  if (proc && proc->StepNames.IndexOf(step_name) >= 0) SetCurrentStep(*proc, step_name);
}

void BrainClass::HaltProc() { CurrentProc = -1; }

}  // namespace velmor
