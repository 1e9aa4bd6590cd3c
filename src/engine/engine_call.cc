// The engine-call boundary: opening and closing a call on a brain.
#include "engine/engine_call.h"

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
  // The brain lets go of the state first: an object destroyed with the
  // graveyard finds no call running, and anything it detaches dies at once.
  engine_.Call = nullptr;
  own_.reset();
}

}  // namespace velmor
