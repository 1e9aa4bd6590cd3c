// EngineCallState: what the engine calls running on one brain share, in
// one place: how deeply calls, cycles, responses and expansions nest, the
// work budgets of the outermost call, the expander's counters, and the
// objects detached while calls run, and the script reader's scratch state. EngineCall (model/brain.h) opens and
// closes a call: the outermost one starts the budgets afresh and, when it
// returns, destroys what was detached meanwhile.
//
// The brain owns its state (BrainClass::Engine); a turn (engine/turn.h)
// carries it to everything that answers one input. None of it is part of
// the model: between calls it is zero and empty, but for what the last
// read left in the reader's state, which the next read resets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/model_object.h"
#include "model/reader_state.h"

namespace velmor {

struct EngineCallState {
  int BusyDepth = 0;      // engine calls running on this brain
  int CycleDepth = 0;     // conversation cycles running, nested
  int ResponseDepth = 0;  // responses executing, nested
  int ExpandDepth = 0;    // ExpandText calls running, nested (any route)
  // The work of the outermost engine call running, nested calls included
  // (see kMaxCallCycles, kMaxCallResponses, kMaxCallTaskSteps,
  // kMaxCallExpandBytes).
  long CallCycles = 0;
  long CallResponses = 0;
  long CallTaskSteps = 0;
  size_t CallExpandBytes = 0;
  uint64_t CallFuel = 0;  // fuel burnt so far (see kDefaultCallFuel)
  // The work of the outermost ExpandText call running, reset when one
  // starts: tokens replaced and bytes their values inserted, nested calls
  // included (see the limits in expand/expand.h).
  int ExpandReplacements = 0;
  size_t ExpandInsertedBytes = 0;
  // Detached objects waiting for the outermost engine call to return.
  std::vector<std::unique_ptr<ModelObject>> Graveyard;
  // The script reader's shared state: meaningful only while a read runs
  // (every read resets it first), and per brain, so that brains in one
  // process never share it.
  ReaderState Reader;

  // Zero for the work of a new outermost call.
  void ResetBudgets() {
    CallCycles = 0;
    CallResponses = 0;
    CallTaskSteps = 0;
    CallExpandBytes = 0;
    CallFuel = 0;
  }
};

}  // namespace velmor
