// Patterns: adding fragments with their marking effects and the other
// children, and scoring with the order bonus.
#include "model/pattern.h"

#include "brain/owned_lists.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "expand/numbers.h"
#include "engine/score_observer.h"
#include "match/pattern_index.h"
#include "match/score_kernel.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern_children.h"
#include "model/response.h"
#include "text/text_utils.h"

namespace velmor {

// Builds patterns up from their children and scores them against a turn's input. Each Add method
// hands ownership to the pattern through Adopt, then registers the child by name when the pattern
// can reach a brain; a fragment also sets the flags and lists that its type calls for. Score later
// walks the fragments in the order they were added and combines their scores in a ScoreTally.
double ReadVolitionDelay(const std::string& text) {
  double value = 0;
  return ReadDecimal(text, value) ? value : kNoVolitionDelay;
}

void PatternClass::AddFragment(std::unique_ptr<WordFragmentClass> fragment) {
  WordFragmentClass* f = Adopt(this, Fragments, std::move(fragment));
  if (!f) return;
  if (f->Relation == kFragInitialize) HasInitialize = true;
  if (f->Relation == kFragFinalize) HasFinalize = true;
  if (f->Relation == kFragVolition) HasVolition = true;
  BrainClass* brain = Brain();
  // The pattern's own flag is set even without an Owner; KnowledgeClass::AddPattern then passes it
  // on to the mode and its owner when the pattern joins one.
  if (f->Relation == kFragVolition) {
    if (Owner) {
      Owner->HasVolition = true;
      if (brain) brain->HasVolition = true;
    }
    SetVolitionWhen(ReadVolitionDelay(f->WordFrag));
  }
  // A detached pattern stays out of these lists. They hold plain pointers, one entry per such
  // fragment, while the pattern remains owned elsewhere.
  if (brain && !Detached) {
    if (f->Relation == kFragDoBefore) brain->DoBeforePatterns.push_back(this);
    if (f->Relation == kFragDoAfter) brain->DoAfterPatterns.push_back(this);
  }
  if (brain) {
    brain->LastFrag = f->Name;
    brain->Register(f->Name, f);
  }
  // Comes last, when the fragment is already in Fragments and the pattern's flags are up to date.
  NoteFragmentAdded(*this);  // pattern index
}

void PatternClass::AddResponse(std::unique_ptr<ResponseClass> response) {
  ResponseClass* r = Adopt(this, Responses, std::move(response));
  if (!r) return;
  if (BrainClass* brain = Brain()) {
    brain->LastResp = r->Name;
    brain->Register(r->Name, r);
  }
}

void PatternClass::AddThreshold(std::unique_ptr<ThresholdClass> threshold) {
  if (!threshold) return;
  ThresholdClass* t = Adopt(this, ThresholdList(), std::move(threshold));
  BrainClass* brain = Brain();
  if (t && brain) brain->Register(t->Name, t);
}

void PatternClass::AddStateResponse(std::unique_ptr<StateClass> state_response) {
  if (!state_response) return;
  StateClass* s = Adopt(this, StateResponseList(), std::move(state_response));
  BrainClass* brain = Brain();
  if (s && brain) brain->Register(s->Name, s);
}

int32_t PatternClass::Score(TurnContext& turn) {
  DepthLevel scoring(turn.Call.ScoringDepth);
  // Must come before the loop, as Evaluate reads the input from turn.Prepared.
  PrepareInput(turn, this, nullptr);
  ScoreObserver* observer = turn.Observer;
  ScoreTally tally;
  // Fragments cannot be removed while the pass runs (no token deletes),
  // but an External library could call back in; index and re-check.
  for (size_t i = 0; i < Fragments.size(); ++i) {
    // Out of fuel part-way: a pattern scored in part cannot be chosen.
    if (turn.Brain.FuelSpent()) return kNoScore;
    // Evaluate updates tally.Position before Add takes the score, so the two calls must keep this
    // order. If the second of three fragments spends the last fuel, the third is not run: the
    // pattern gives kNoScore and the observer gets no PatternScored. Fuel that runs out on the
    // last fragment still leaves a full total.
    const int32_t s = Fragments[i]->Evaluate(turn, tally.Position);
    tally.Add(s);
    if (observer) observer->Fragment(*this, *Fragments[i], s);
  }
  const int32_t total = tally.Total(OrderBonus, OrderPenalty);
  if (observer) observer->PatternScored(*this, total, tally.InOrder());
  return total;
}

}  // namespace velmor
