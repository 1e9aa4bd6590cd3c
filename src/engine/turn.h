// TurnContext: one turn of the engine, passed down by reference through
// everything that answers one input: scoring, firing, responses, task
// actions and expansion. The conversation cycle opens one per input; the
// other entries into the model (a volition tick, the start-up and shut-down
// clauses, Do Response For, a direct call of a model operation) open their
// own. A nested cycle (Submit This) is a turn of its own, opened from the
// turn whose task runs it, as are Do Response For and a step's prompt there:
// the observer is read once, when the outermost turn opens, and passed on.
//
// The turn also says what is being worked on, the pattern or step pattern
// whose fragments score or whose response runs, so that nothing below has
// to find it by walking owner pointers; and it holds the input as the
// fragments of that pattern see it, prepared once (match/scoring.h).
//
// A turn lives on the stack of the call that opened it; the brain, the
// input and the observer must outlive it. A turn is an engine call, or part
// of the one running: objects detached during it live until the outermost
// call returns. It carries the state of that call (depths and budgets),
// which every level of the turn shares.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "platform/case_fold.h"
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
        Input(input),
        Observer(brain.Engine->Observer),
        Pattern(pattern),
        StepPattern(step_pattern) {}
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
        Input(input),
        Observer(outer.Observer),
        Pattern(nullptr),
        StepPattern(nullptr) {}
  explicit TurnContext(TurnContext& outer) : TurnContext(outer, no_input_) {}
  // The input is referred to, never copied: it must outlive the turn.
  TurnContext(BrainClass&, std::string&&, PatternClass* = nullptr, StepPatternClass* = nullptr) = delete;
  TurnContext(TurnContext&, std::string&&) = delete;
  TurnContext(const TurnContext&) = delete;
  TurnContext& operator=(const TurnContext&) = delete;

  BrainClass& Brain;
  // The nesting depths and budgets of the engine call the turn runs in.
  EngineCallState& Call;
  // The input being answered; empty for volition, clauses and Do Response
  // For.
  const std::string& Input;
  // Sees the scoring passes of this turn; may be null. Not owned.
  ScoreObserver* const Observer;
  // What is worked on: a pattern or a step pattern (at most one is set);
  // the context of "^Remain{}". Not owned.
  PatternClass* Pattern;
  StepPatternClass* StepPattern;

  // The input as the fragments of Pattern or StepPattern see it: expanded
  // once with that context when Input holds a caret, else Input itself;
  // Upper is its ASCII upper-cased form. An input without a caret is
  // prepared once for the whole turn. Set by PrepareInput (match/scoring.h).
  const std::string* Expanded = &Input;
  std::string Upper;
  bool HasCaret = false;        // Expanded still holds a caret
  bool PreparedOnce = false;    // Input holds no caret and Upper is set
  std::string ExpandedStorage;  // the expansion, when Input holds a caret
  // Upper is the upper-cased ExpandedStorage (whoever sets Upper sets it).
  bool UpperIsOfExpansion = false;
  // The last expansion of Input (match/scoring.cc), and what could have
  // changed the brain since: the pattern or step pattern it was made for,
  // whose fragments have run since, and the call's counts of responses,
  // task steps and cycles when it was made.
  InputExpansionRecord InputRecord;
  const void* InputRecordFor = nullptr;
  long InputRecordResponses = 0, InputRecordTaskSteps = 0, InputRecordCycles = 0;

  // Whether the folded pair (a, b) may occur side by side in Upper, folded
  // (a filter: false means it surely does not). A word of two bytes or more
  // whose first two folded bytes fail it cannot be found in Upper, which
  // answers most word tests of a full scan without a search. Built on first
  // use; whoever sets Upper clears UpperPairsBuilt.
  bool UpperMayHoldPair(unsigned char a, unsigned char b) {
    if (!UpperPairsBuilt) BuildUpperPairs();
    const unsigned bit = PairBit(a, b);
    return (UpperPairs[bit >> 6] >> (bit & 63)) & 1;
  }
  bool UpperPairsBuilt = false;

  // Shared by the fragments scored in the turn (match/fragment.cc): room for
  // the word searches that reject occurrences, and the last output
  // upper-cased, kept with the text it was made from so that a change of
  // the output is seen.
  WordSearchScratch SearchScratch;
  std::string LastOutput;
  std::string LastOutputUpper;
  bool LastOutputValid = false;

 private:
  // Letters and digits get bits of their own; other bytes may share one.
  static unsigned PairBit(unsigned char a, unsigned char b) { return ((a & 63u) << 6) | (b & 63u); }
  void BuildUpperPairs() {
    std::memset(UpperPairs, 0, sizeof UpperPairs);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(Upper.data());
    for (size_t i = 1; i < Upper.size(); ++i) {
      const unsigned bit = PairBit(UpperTable[t[i - 1]], UpperTable[t[i]]);
      UpperPairs[bit >> 6] |= uint64_t{1} << (bit & 63);
    }
    UpperPairsBuilt = true;
  }
  uint64_t UpperPairs[64];
};

}  // namespace velmor
