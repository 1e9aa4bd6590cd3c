// TurnContext: one turn of the engine, passed down by reference through
// everything that answers one input: scoring, firing, responses, task
// actions and expansion. The conversation cycle opens one per input; the
// other entries into the model (a volition tick, the start-up and shut-down
// clauses, Do Response For, a direct call of a model operation) open their
// own. A nested cycle (Submit This) is a turn of its own, opened from the
// turn whose task runs it, as are Do Response For and a step's prompt there:
// the observer is read once, when the outermost turn opens, and passed on.
//
// A turn has two sides. What the turn is: the input, its prepared forms
// (PreparedInput, made by match/scoring.h's PrepareInput), the pattern or
// step pattern whose fragments score or whose response runs (so that
// nothing below has to find it by walking owner pointers), the last
// expansion of the input and the fragments' scratch room. And the engine
// call's accounting: the call it runs in, whose state (depths, budgets,
// fuel) every level of the turn shares, and the observer.
//
// A turn lives on the stack of the call that opened it; the brain, the
// input and the observer must outlive it. A turn is an engine call, or part
// of the one running: objects detached during it live until the outermost
// call returns.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/prepared_input.h"
#include "model/brain.h"
#include "text/text_utils.h"

namespace velmor {

class PatternClass;
class StepPatternClass;
class ScoreObserver;

// What one expansion of the input did (expand/expand.h, ExpandInput).
struct InputExpansionRecord {
  // Made in full, from values that are the same for every pattern of a
  // scoring pass while no fragment changes the brain (facts, the stacks,
  // the state, arithmetic; not "^Remain{}", "^LastFrag{}", random picks,
  // the system facts or the member caches).
  bool Reusable = false;
  int Replacements = 0;
  size_t Inserted = 0;
  uint64_t Fuel = 0;
};

// The last expansion of a turn's input (match/scoring.cc), and what could
// have changed the brain since: the pattern or step pattern it was made
// (or last served) for, whose fragments have run since, and the call's
// counts of responses, task steps and cycles when it was made.
struct InputExpansionMemo {
  InputExpansionRecord Record;
  const void* For = nullptr;
  // The call's counts as they stand now, when an expansion was just made.
  void NoteMade(const EngineCallState& call) {
    responses_ = call.CallResponses;
    task_steps_ = call.CallTaskSteps;
    cycles_ = call.CallCycles;
  }
  // No response, task step or cycle ran in call since it was made.
  bool NothingRanSince(const EngineCallState& call) const {
    return call.CallResponses == responses_ && call.CallTaskSteps == task_steps_ && call.CallCycles == cycles_;
  }

 private:
  long responses_ = 0, task_steps_ = 0, cycles_ = 0;
};

// Room that the fragments scored in a turn share (match/fragment.cc): for
// the word searches that reject occurrences, and the last output
// upper-cased, kept with the text it was made from so that a change of
// the output is seen.
class FragmentScratch {
 public:
  WordSearchScratch Search;
  // AsciiUpper(output), made again only when output changed.
  const std::string& UpperOfLastOutput(const std::string& output) {
    if (!last_output_valid_ || last_output_ != output) {
      last_output_ = output;
      last_output_upper_ = AsciiUpper(output);
      last_output_valid_ = true;
    }
    return last_output_upper_;
  }

 private:
  std::string last_output_;
  std::string last_output_upper_;
  bool last_output_valid_ = false;
};

class TurnContext {
  // First, so that it opens before and closes after everything else: a
  // turn is always inside an engine call, its own when no other runs.
  EngineCall call_;
  const std::string no_input_;  // the input of a turn that answers none

 public:
  TurnContext(BrainClass& brain, const std::string& input, PatternClass* pattern = nullptr,
              StepPatternClass* step_pattern = nullptr)
      : call_(brain),
        Brain(brain),
        Call(call_.State()),
        Observer(brain.Engine->Observer),
        Input(input),
        Prepared(input),
        pattern_(pattern),
        step_pattern_(pattern ? nullptr : step_pattern) {}
  // A turn that answers no input: a volition tick, a clause run, Do
  // Response For.
  explicit TurnContext(BrainClass& brain) : TurnContext(brain, no_input_) {}
  // A turn of its own inside outer, in its call and seen by its observer,
  // working on no pattern yet: a nested cycle (Submit This), Do Response
  // For from a task, a step's prompt.
  TurnContext(TurnContext& outer, const std::string& input)
      : call_(outer.Brain),
        Brain(outer.Brain),
        Call(call_.State()),
        Observer(outer.Observer),
        Input(input),
        Prepared(input) {}
  explicit TurnContext(TurnContext& outer) : TurnContext(outer, no_input_) {}
  // The input is referred to, never copied: it must outlive the turn.
  TurnContext(BrainClass&, std::string&&, PatternClass* = nullptr, StepPatternClass* = nullptr) = delete;
  TurnContext(TurnContext&, std::string&&) = delete;
  TurnContext(const TurnContext&) = delete;
  TurnContext& operator=(const TurnContext&) = delete;

  // ---- The engine call's accounting ------------------------------------------
  BrainClass& Brain;
  // The nesting depths, budgets and fuel of the engine call the turn runs
  // in.
  EngineCallState& Call;
  // Sees the scoring passes of this turn; may be null. Not owned.
  ScoreObserver* const Observer;

  // ---- What the turn is ------------------------------------------------------
  // The input being answered; empty for volition, clauses and Do Response
  // For.
  const std::string& Input;
  // The input as the fragments of the pattern or step pattern worked on
  // see it: expanded once with that context when Input holds a caret, else
  // Input itself, prepared once for the whole turn. Set by PrepareInput
  // (match/scoring.h).
  PreparedInput Prepared;
  // The last expansion of Input, and what could have changed since.
  InputExpansionMemo LastExpansion;
  FragmentScratch Scratch;

  // What is worked on: a pattern or a step pattern, at most one of them;
  // the context of "^Remain{}". Not owned.
  PatternClass* Pattern() const { return pattern_; }
  StepPatternClass* StepPattern() const { return step_pattern_; }
  void WorkOn(PatternClass* pattern) {
    pattern_ = pattern;
    step_pattern_ = nullptr;
  }
  void WorkOn(StepPatternClass* step_pattern) {
    pattern_ = nullptr;
    step_pattern_ = step_pattern;
  }

 private:
  PatternClass* pattern_ = nullptr;
  StepPatternClass* step_pattern_ = nullptr;
};

}  // namespace velmor
