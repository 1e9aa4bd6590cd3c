// Procedures, steps and step patterns: adding children, and scoring.
#include "model/procedure.h"

#include "brain/owned_lists.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "engine/score_observer.h"
#include "match/score_kernel.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/fragment.h"
#include "model/response.h"
#include "text/text_utils.h"

namespace velmor {
// ---- Step patterns -----------------------------------------------------------

void StepPatternClass::AddFragment(std::unique_ptr<WordFragmentClass> fragment) {
  WordFragmentClass* f = Adopt(this, Fragments, std::move(fragment));
  if (!f) return;
  if (BrainClass* brain = Brain()) {
    brain->LastFrag = f->Name;
    brain->Register(f->Name, f);
  }
}

void StepPatternClass::AddResponse(std::unique_ptr<ResponseClass> response) {
  ResponseClass* r = Adopt(this, Responses, std::move(response));
  if (!r) return;
  if (BrainClass* brain = Brain()) {
    brain->LastResp = r->Name;
    brain->Register(r->Name, r);
  }
}

int32_t StepPatternClass::Score(TurnContext& turn) {
  DepthLevel scoring(turn.Call.ScoringDepth);
  PrepareInput(turn, nullptr, this);
  ScoreTally tally;  // a step pattern has no order rule: its sum alone
  ScoreObserver* observer = turn.Observer;
  for (size_t i = 0; i < Fragments.size(); ++i) {
    if (turn.Brain.FuelSpent()) return kNoScore;  // scored in part: cannot be chosen
    const int32_t s = Fragments[i]->Evaluate(turn, tally.Position);
    tally.Add(s);
    if (observer) observer->StepFragment(*this, *Fragments[i], s);
  }
  if (observer) observer->StepPatternScored(*this, tally.Sum());
  return tally.Sum();
}

// ---- Steps --------------------------------------------------------------------

void StepClass::AddStepPattern(std::unique_ptr<StepPatternClass> step_pattern) {
  StepPatternClass* sp = Adopt(this, StepPatterns, std::move(step_pattern));
  if (!sp) return;
  if (BrainClass* brain = Brain()) {
    brain->LastSPat = sp->Name;
    brain->Register(sp->Name, sp);
  }
}

// ---- Procedures -------------------------------------------------------------

void ProcClass::AddStep(const std::string& step_name, std::unique_ptr<StepClass> step) {
  if (step_name.empty() || !step) return;
  step->Owner = this;
  if (Detached) step->Detached = true;
  // Taken before the move below, which leaves step null.
  StepClass* raw = step.get();
  // A step defined again keeps the later definition in the earlier place;
  // the step names and the start step stay as they were.
  const bool is_new = StepNames.IndexOf(step_name) < 0;
  if (is_new) raw->StepName = step_name;
  ReplaceOrAppend(StepNames, Steps, step_name, std::move(step), Brain());
  // The size is read after the append, so only the first step added to an empty procedure becomes
  // the start step.
  if (is_new && Steps.size() == 1) StartStep = step_name;
  if (BrainClass* brain = Brain()) brain->Register(raw->Name, raw);
}

}  // namespace velmor
