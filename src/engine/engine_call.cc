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

// The one place where fuel is counted (see kDefaultCallFuel).
bool BrainClass::ChargeFuel(uint64_t units) {
  EngineCallState& e = *Engine;
  if (e.BusyDepth == 0) return true;
  e.CallFuel = units > UINT64_MAX - e.CallFuel ? UINT64_MAX : e.CallFuel + units;
  return e.CallFuel < CallFuelLimit();
}

bool BrainClass::FuelSpent() const { return Engine->BusyDepth > 0 && Engine->CallFuel >= CallFuelLimit(); }

uint64_t BrainClass::CallFuel() const { return Engine->CallFuel; }

}  // namespace velmor
