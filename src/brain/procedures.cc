// The brain's procedure controls: starting a procedure, moving to a step,
// halting (the call stack of Call Proc and Proc Return is in brain.cc).
#include "model/brain.h"

#include "model/procedure.h"

namespace velmor {

void BrainClass::GotoProcStep(const std::string& step_name) {
  ProcClass* proc = CurrentProcObject();
  if (proc && proc->StepNames.IndexOf(step_name) >= 0) SetCurrentStep(*proc, step_name);
}

void BrainClass::HaltProc() { CurrentProc = -1; }

}  // namespace velmor
