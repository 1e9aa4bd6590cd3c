// The brain's procedure controls: moving to a step, halting. Starting a
// procedure and returning to a calling one speak a prompt, and are in
// actions/brain_actions.cc; the call stack's push is in brain.cc.
#include "model/brain.h"

#include "model/procedure.h"

namespace velmor {

void BrainClass::GotoProcStep(const std::string& step_name) {
  ProcClass* proc = CurrentProcObject();
  if (proc && proc->StepNames.IndexOf(step_name) >= 0) SetCurrentStep(*proc, step_name);
}

void BrainClass::HaltProc() { CurrentProc = -1; }

}  // namespace velmor
