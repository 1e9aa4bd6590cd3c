// The engine-call boundary: opening and closing a call on a brain.
#include "engine/engine_call.h"

#include "model/brain.h"

namespace velmor {

EngineCall::EngineCall(BrainClass& brain) : state_(*brain.Engine) {
  if (state_.BusyDepth++ == 0) state_.ResetBudgets();
}

EngineCall::~EngineCall() {
  if (--state_.BusyDepth == 0) {
    state_.ResetBudgets();
    state_.Graveyard.clear();
  }
}

}  // namespace velmor
