// Procedures, steps and step patterns: how they answer an input.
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

StepPatternClass::StepPatternClass() : ModelObject(ObjectKind::StepPattern) {}
StepPatternClass::~StepPatternClass() = default;

BrainClass* StepPatternClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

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

void StepPatternClass::Fire(TurnContext& turn) {
  if (Responses.empty()) return;
  BrainClass& brain = turn.Brain;
  turn.Pattern = nullptr;
  turn.StepPattern = this;
  const int pick = brain.Random.Below(static_cast<int>(Responses.size()));
  ResponseClass* response = Responses[static_cast<size_t>(pick)].get();
  if (turn.Observer) turn.Observer->StepPatternFired(*this);
  response->ResolveToString(turn);
  brain.LastSPat = Name;
}

std::string StepPatternClass::RemainingText(TurnContext& turn, const std::string& text) {
  return RemoveFragmentWords(turn, Fragments, text, false);
}

// ---- Steps --------------------------------------------------------------------

StepClass::StepClass() : ModelObject(ObjectKind::Step) {}
StepClass::~StepClass() = default;

BrainClass* StepClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

void StepClass::AddStepPattern(std::unique_ptr<StepPatternClass> step_pattern) {
  StepPatternClass* sp = Adopt(this, StepPatterns, std::move(step_pattern));
  if (!sp) return;
  if (BrainClass* brain = Brain()) {
    brain->LastSPat = sp->Name;
    brain->Register(sp->Name, sp);
  }
}

void StepClass::Respond(TurnContext& turn) {
  if (turn.Observer) turn.Observer->StepRespond(*this);
  StepPatternClass* best = BestScoring(StepPatterns, turn);
  if (best) {
    if (!turn.Brain.IsGone(best)) turn.Brain.Live(best)->Fire(turn);
  } else {
    turn.Brain.Output(kNoStepPatternsReply);
  }
}

// ---- Procedures -------------------------------------------------------------

void SpeakPrompt(TurnContext& turn, const StepClass* step, const std::string& prompt) {
  if (step && turn.Observer) turn.Observer->Prompt(*step, prompt);
  turn.Brain.Output(prompt);
}

ProcClass::ProcClass() : ModelObject(ObjectKind::Proc) {}
ProcClass::~ProcClass() = default;

StepClass* ProcClass::FindStep(const std::string& name) const {
  const int i = StepNames.IndexOf(name);
  if (i < 0 || i >= static_cast<int>(Steps.size())) return nullptr;
  return Steps[static_cast<size_t>(i)].get();
}

void ProcClass::AddStep(const std::string& step_name, std::unique_ptr<StepClass> step) {
  if (step_name.empty() || !step) return;
  step->Owner = this;
  if (Detached) step->Detached = true;
  StepClass* raw = step.get();
  // A step defined again keeps the later definition in the earlier place;
  // the step names and the start step stay as they were.
  const bool is_new = StepNames.IndexOf(step_name) < 0;
  if (is_new) raw->StepName = step_name;
  ReplaceOrAppend(StepNames, Steps, step_name, std::move(step), Brain());
  if (is_new && Steps.size() == 1) StartStep = step_name;
  if (BrainClass* brain = Brain()) brain->Register(raw->Name, raw);
}

void ProcClass::Respond(TurnContext& turn) {
  BrainClass* brain = &turn.Brain;
  if (StepClass* step = FindStep(brain->CurrentStepOf(*this))) step->Respond(turn);
  else brain->Output("There is a problem with the procedure " + ProcName + ".  There is not a current step!");
  // The step's response may have changed this procedure, which a
  // conversation over a shared model does on a copy of its own: the
  // prompt comes from the procedure as the conversation has it now. One
  // taken out of the model is at no step any more.
  ProcClass* now = brain->Live(this);
  if (!now) return;
  if (brain->CurrentProc != -1 && brain->Procs().Names().IndexOf(now->ProcName) == brain->CurrentProc) {
    const std::string prompt = now->CurrentStepPrompt(turn);
    SpeakPrompt(turn, now->FindStep(brain->CurrentStepOf(*now)), prompt);
  }
}

std::string ProcClass::CurrentStepPrompt(TurnContext& turn) {
  StepClass* step = FindStep(turn.Brain.CurrentStepOf(*this));
  if (!step) return std::string();
  if (!MayHoldToken(step->Prompt)) return step->Prompt;
  const NameList& inputs = turn.Brain.InputStack;
  const std::string newest = inputs.Empty() ? std::string() : inputs[0];
  TurnContext prompt_turn(turn, newest);
  return ExpandText(prompt_turn, step->Prompt, newest);
}

void ProcClass::Start() {
  BrainClass* brain = Brain();
  if (!brain) return;
  TurnContext turn(*brain);
  Start(turn);
}

void ProcClass::Start(TurnContext& turn) {
  BrainClass& brain = turn.Brain;
  brain.SetCurrentStep(*this, FindStep(StartStep) ? StartStep : std::string());
  const std::string prompt = brain.CurrentStepOf(*this).empty() ? std::string() : CurrentStepPrompt(turn);
  SpeakPrompt(turn, FindStep(brain.CurrentStepOf(*this)), prompt);
}

}  // namespace velmor
