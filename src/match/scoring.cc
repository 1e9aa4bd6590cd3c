// Shared parts of scoring: the input prepared for each pattern.
#include "match/scoring.h"

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "text/text_utils.h"

namespace velmor {

namespace {

// Whether a fragment of the list may change the brain when it is scored:
// EXTRACT sets facts, and an External library may call back into the
// engine. The other types only read.
template <class T>
bool MayChangeTheBrain(const T* owner) {
  if (!owner) return false;
  for (const auto& f : owner->Fragments)
    if (f->Relation == kFragExtract || f->Relation == kFragExternal) return true;
  return false;
}

}  // namespace

// Nothing the last expansion read can have changed since it was made (or
// last served) for the pattern or step pattern scored last, whose
// fragments are all that has run since, unless a response, a task step or
// a cycle ran. With an observer, every pattern expands the input itself.
bool InputExpansionServesNext(const TurnContext& turn) {
  const EngineCallState& call = turn.Call;
  const void* last = turn.Pattern() ? static_cast<const void*>(turn.Pattern()) : turn.StepPattern();
  return turn.LastExpansion.Record.Reusable && !turn.Observer && last && last == turn.LastExpansion.For &&
         turn.LastExpansion.NothingRanSince(call) && !MayChangeTheBrain(turn.Pattern()) &&
         !MayChangeTheBrain(turn.StepPattern());
}

void PrepareInput(TurnContext& turn, PatternClass* pattern, StepPatternClass* step_pattern) {
  const bool served = InputExpansionServesNext(turn);  // reads turn.Pattern(): before it is replaced
  if (step_pattern) turn.WorkOn(step_pattern);
  else turn.WorkOn(pattern);
  // Once the call's expansion budget, or the one of the input, is spent
  // the input's expansion is the identity (and charges nothing), so an
  // input with a caret is from then on prepared once, like one without.
  if (MayHoldToken(turn.Input) && !CallExpandBudgetSpent(turn.Call) && !InputExpandBudgetSpent(turn.Call)) {
    // An expansion that another pattern would make again exactly (no
    // value in it depends on the pattern) is counted and charged again,
    // not made again: a long input holding a token is then copied once,
    // not once per pattern. Its text, upper-cased form and filter stand.
    const bool same = served && ReplayInputExpansion(turn, turn.LastExpansion.Record);
    if (!same) {
      turn.Prepared.SetExpansion(ExpandInput(turn, &turn.LastExpansion.Record));
      turn.LastExpansion.NoteMade(turn.Call);
    } else {
      turn.Prepared.KeepExpansion();
    }
    turn.LastExpansion.For = pattern ? static_cast<const void*>(pattern) : step_pattern;
    // A pattern without fragments reads nothing of the input, and the next
    // pattern prepares it afresh: the upper-cased form, which may be large
    // (a token that reproduces itself fills the text up to the budgets),
    // is not made for it. The next preparation sets it in every branch
    // below, as PreparedOnce is never set while the input is expanded.
    const bool reads_input = !pattern || !pattern->Fragments.empty() || step_pattern;
    const bool plain = turn.Brain.Engine->PlainExpansion;
    if (reads_input || plain) {
      // The filter of letter pairs is made from Upper alone: when the
      // expansion upper-cases to what the last pattern's did (a long
      // input holding a token that every pattern expands alike), it
      // stands, and is not made again for every pattern.
      if (!(same && turn.Prepared.UpperIsOfExpansion())) turn.Prepared.UpperTheExpansion(plain);
    } else {
      turn.Prepared.ClearUpper();
    }
    // The fragments expand the expanded input once more (as its own
    // context) while it holds a caret: that too is the input, and ends
    // with its budget.
    turn.Prepared.SetHasCaret(MayHoldToken(turn.Prepared.Expansion()) && !CallExpandBudgetSpent(turn.Call) &&
                              !InputExpandBudgetSpent(turn.Call));
  } else if (!turn.Prepared.PreparedOnce()) {
    turn.Prepared.PrepareOnce();
  }
}

}  // namespace velmor
