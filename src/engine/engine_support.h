// EngineSupport: what a brain needs to run that is neither its model nor
// its conversation. The brain owns one (BrainClass::Engine) and holds it
// through one pointer; hosts (the library's handles, the velmor program,
// tests) set it up, and the engine only reads it.
//
// The state of an engine call is not kept here: the outermost call on the
// brain owns it (engine/engine_call.h), and Call points at it while that
// call runs, so that calls nested in it (and objects detached meanwhile)
// find it.
#pragma once

namespace velmor {

struct EngineCallState;

struct EngineSupport {
  // The state of the outermost engine call running on the brain; null when
  // none runs. Set and cleared by EngineCall only.
  EngineCallState* Call = nullptr;
};

}  // namespace velmor
