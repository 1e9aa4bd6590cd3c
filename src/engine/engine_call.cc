// The engine-call boundary: opening and closing a call on a brain, and the
// one place where the call's fuel is counted.
#include "engine/engine_call.h"

#include <cstdint>

#include "engine/engine_support.h"
#include "model/brain.h"

namespace velmor {

EngineCall::EngineCall(BrainClass& brain) : engine_(*brain.Engine), state_(engine_.Call) {
  if (!state_) {
    own_.emplace();
    state_ = &*own_;
    engine_.Call = state_;
  }
}

EngineCall::~EngineCall() {
  if (!own_) return;
  const uint64_t limit = engine_.Fuel > 0 ? static_cast<uint64_t>(engine_.Fuel) : kDefaultCallFuel;
  if (own_->CallFuel >= limit) engine_.FuelRanOut = true;
  // The brain lets go of the state first: an object destroyed with the
  // graveyard finds no call running, and anything it detaches dies at once.
  engine_.Call = nullptr;
  own_.reset();
}

uint64_t BrainClass::CallFuelLimit() const {
  const uint64_t limit = Engine->Fuel > 0 ? static_cast<uint64_t>(Engine->Fuel) : kDefaultCallFuel;
  const EngineCallState* call = Engine->Call;
  return call && call->InputFuelCeiling < limit ? call->InputFuelCeiling : limit;
}

// The one place where fuel is counted (see kDefaultCallFuel).
bool BrainClass::ChargeFuel(uint64_t units) {
  EngineCallState* call = Engine->Call;
  if (!call) return true;
  call->CallFuel = units > UINT64_MAX - call->CallFuel ? UINT64_MAX : call->CallFuel + units;
  return call->CallFuel < CallFuelLimit();
}

bool BrainClass::FuelSpent() const {
  const EngineCallState* call = Engine->Call;
  return call && call->CallFuel >= CallFuelLimit();
}

uint64_t BrainClass::CallFuel() const { return Engine->Call ? Engine->Call->CallFuel : 0; }

bool BrainClass::SetFuelLimit(int64_t value) {
  if (value < 0) return false;
  Engine->Fuel = value;
  return true;
}

}  // namespace velmor
