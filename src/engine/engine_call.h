// The engine-call boundary. Every entry into a brain's model (an export, a
// volition tick, a read, a write, a turn of the conversation) is an engine
// call, or part of the one running. The outermost EngineCall owns the
// call's state; the calls nested in it share that state through the
// brain's EngineSupport::Call. When the outermost call returns, the state
// goes with it: the budgets start afresh with the next call, and the
// objects detached meanwhile are destroyed.
//
// A turn (engine/turn.h) carries the state to everything that answers one
// input. None of it is part of the model.
//
// One level up, a library handle keeps the brains it replaced while calls
// ran on them until its own outermost call returns (api/brain_handle.h):
// a handle's call spans several brains (a load from a callback swaps the
// brain under the call), so its boundary cannot be any one brain's.
//
// The limits of one call, each with the one thing it bounds that nothing
// else does (each is defined, with the whole of its rule, where named):
// - the fuel (kDefaultCallFuel, below): the time of any work;
// - nesting depths: the stack. kMaxCycleNesting and kMaxResponseNesting
//   here, kMaxExpandNesting (expand/expand.h), kMaxIncludeDepth
//   (script/script_reader.h);
// - kMaxCallCycles, kMaxCallResponses, kMaxCallTaskSteps (model/task.h):
//   how many texts one call can hand the host. Each cycle, response and
//   task step may say one, and the call's reply holds them all; the fuel
//   counts their bytes, not their number, and would let a chain of small
//   texts queue millions. (kMaxCallTaskSteps is also the step limit of one
//   run of a task list, which the language defines.)
// - kMaxExpandReplacements and kMaxExpandInsertedBytes (expand/expand.h):
//   what one text expands to, and so its memory: the language leaves the
//   end of a value that reproduces its own token to the engine;
// - kMaxCallExpandReplacements and kMaxCallInputExpandFuel
//   (expand/expand.h): what a token typed in the input can make scoring do,
//   a small share of the fuel, so that a user cannot make every reply
//   cost a full call's fuel;
// - the reader's kMaxLoadFiles and kMaxLoadBytes (script/script_reader.h):
//   files opened and read, which the fuel charges but never cuts short;
// - the self-authoring limits (brain/authoring_limits.h): what a brain
//   adds to itself over its life, not in one call.
// What all the expansions of a call insert together has no limit of its
// own: the fuel charges every byte inserted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/model_object.h"
#include "model/reader_state.h"

namespace velmor {

class BrainClass;
struct EngineSupport;

// The most conversation cycles that may run nested inside one another
// ("Submit This" feeding an input that fires the same response again
// recurses without end otherwise). A cycle that would go deeper is not
// started: its input is not even stacked.
inline constexpr int kMaxCycleNesting = 64;
// The most responses that may execute nested inside one another ("Do
// Response For" a pattern whose response does the same, Submit This chains).
// A response that would go deeper is not executed. Each cycle level holds at
// least one response level, so this must leave room for a full cycle chain.
inline constexpr int kMaxResponseNesting = 128;
static_assert(kMaxResponseNesting >= 2 * kMaxCycleNesting);
// What one outermost engine call (an export, a volition tick, a read) may
// do in all, nested cycles and responses included. The nesting bounds limit
// how deep a chain goes, not how wide it spreads: two Do-Before patterns
// that both submit their input, or a host callback that answers every
// output with two more inputs, double the cycles at every level of a
// 64-deep chain, and each may queue a text for the call's reply. Past
// either limit no further cycle is started (its input is not stacked) or
// no further response is executed until the call returns. (Task steps have
// a budget of their own, kMaxCallTaskSteps.)
inline constexpr long kMaxCallCycles = 10000;
inline constexpr long kMaxCallResponses = 100000;

// Fuel: the work budget of one outermost engine call. The bounds above
// count events, not work: a task step may copy a megabyte and a cycle may
// score ten thousand fragments against a long input. Every operation
// charges the fuel with its cost, in one place (BrainClass::ChargeFuel),
// in units of about one byte scanned, copied or compared; members visited,
// objects created and the fixed cost of a cycle, response or task step are
// charged at the weights below. Past the limit the call winds down as at
// the other budgets: no further cycle starts, no response runs, every task
// list ends at its next step, an expansion outside a running response
// leaves its text as it stands, and a scoring pass stops where it is (a
// pattern scored in part is not chosen; the best one so far fires). Reads and saves of files
// are charged but never cut short. kDefaultCallFuel ends a call after about
// a second of work on a current machine; a brain may set its own limit
// (EngineSupport::Fuel).
inline constexpr uint64_t kDefaultCallFuel = uint64_t{1} << 30;
inline constexpr uint64_t kFuelPerCycle = 1000;
inline constexpr uint64_t kFuelPerResponse = 200;
inline constexpr uint64_t kFuelPerTaskStep = 200;
inline constexpr uint64_t kFuelPerToken = 50;    // one token replaced
inline constexpr uint64_t kFuelPerFragment = 50;  // one fragment scored
inline constexpr uint64_t kFuelPerMember = 100;   // one member visited, moved or hashed
inline constexpr uint64_t kFuelPerObject = 500;   // one model object created
inline constexpr uint64_t kFuelPerFile = 5000;    // one file opened
inline constexpr uint64_t kFuelPerSave = 2000000;  // one file saved and synced

// What the engine calls running on one brain share: how deeply cycles,
// responses and expansions nest, the work budgets of the outermost call,
// the expander's counters, the objects detached while the call runs, and
// the script reader's scratch state.
struct EngineCallState {
  int CycleDepth = 0;     // conversation cycles running, nested
  int ResponseDepth = 0;  // responses executing, nested
  int ExpandDepth = 0;    // ExpandText calls running, nested (any route)
  // The work of the outermost engine call, nested calls included (see
  // kMaxCallCycles, kMaxCallResponses, kMaxCallTaskSteps).
  long CallCycles = 0;
  long CallResponses = 0;
  long CallTaskSteps = 0;
  // Tokens replaced by the expansions that scoring started (see
  // kMaxCallExpandReplacements), and how deeply scoring passes nest (a
  // pattern or step pattern being scored).
  long CallExpandReplacements = 0;
  // The fuel that the expansions of the input burnt (see
  // kMaxCallInputExpandFuel): the ones finished, and while one runs
  // (InputExpandDepth above 0) what the call burnt since
  // InputExpandFuelFrom.
  uint64_t CallInputExpandFuel = 0;
  uint64_t InputExpandFuelFrom = 0;
  int InputExpandDepth = 0;
  // While the input is expanded, the call's fuel at which its budget ends
  // (set by the expander; no ceiling otherwise): the call's fuel limit is
  // then no higher, so that a value which searches a collection or a text
  // stops there, as it stops when the call's fuel runs out, instead of
  // finishing a search of any size.
  uint64_t InputFuelCeiling = UINT64_MAX;
  // The expansion of the input running replaced a token whose value may
  // differ from pattern to pattern (see InputExpansionRecord).
  bool InputExpandImpure = false;
  int ScoringDepth = 0;
  uint64_t CallFuel = 0;  // fuel burnt so far (see kDefaultCallFuel)
  // The work of the outermost ExpandText call running, reset when one
  // starts: tokens replaced and bytes their values inserted, nested calls
  // included (see the limits in expand/expand.h).
  int ExpandReplacements = 0;
  size_t ExpandInsertedBytes = 0;
  // Detached objects, kept alive until the outermost call returns.
  std::vector<std::unique_ptr<ModelObject>> Graveyard;
  // The compiled scans (match/scan_layout.h) whose pass runs in this call:
  // a pass that reaches the same one again takes the plain scan instead, so
  // that a layout is never rebuilt under the pass that reads it. Kept per
  // call, since a layout of a shared model serves many calls at once.
  std::vector<const void*> LayoutsRunning;
  // The script reader's shared state (model/reader_state.h): meaningful
  // only while a read runs, which resets it first; per call and so per
  // brain, so that brains in one process never share it.
  ReaderState Reader;
};

// Marks one engine call on a brain for its lifetime. The outermost call
// owns the state; when it ends, the objects detached during it are
// destroyed. Nested calls only join it.
class EngineCall {
 public:
  explicit EngineCall(BrainClass& brain);
  ~EngineCall();
  EngineCall(const EngineCall&) = delete;
  EngineCall& operator=(const EngineCall&) = delete;

  // The state of the call this one is part of.
  EngineCallState& State() const { return *state_; }

 private:
  EngineSupport& engine_;
  std::optional<EngineCallState> own_;  // set in the outermost call only
  EngineCallState* state_;
};

// Counts one level of a nesting depth (cycles, responses, expansions) for
// as long as it lives, also when it ends by an exception: a count left
// behind would make the nesting bound refuse everything later.
class DepthLevel {
 public:
  explicit DepthLevel(int& depth) : depth_(depth) { ++depth_; }
  ~DepthLevel() { --depth_; }
  DepthLevel(const DepthLevel&) = delete;
  DepthLevel& operator=(const DepthLevel&) = delete;

 private:
  int& depth_;
};

}  // namespace velmor
