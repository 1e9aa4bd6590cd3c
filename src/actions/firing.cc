// Firing patterns and step patterns, answering in a mode, a step or a
// procedure, the walks of a mode's clauses and volition, and prompts.
#include "actions/firing.h"

#include <vector>

#include "engine/engine_support.h"
#include "engine/score_observer.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "match/route.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "text/text_utils.h"

namespace velmor {

// ---- Patterns and modes -------------------------------------------------------

void FirePattern(TurnContext& turn, PatternClass& pattern) {
  BrainClass* brain = &turn.Brain;
  turn.WorkOn(&pattern);
  const int32_t hits = WrapAdd(brain->HitCount(pattern), 1);
  brain->SetHitCount(pattern, hits);
  OwnedList<ResponseClass>* chosen = &pattern.Responses;
  for (auto& t : pattern.Thresholds())
    if (t->HitFrom <= hits && hits <= t->HitTo) chosen = &t->Responses;
  const std::string state = brain->GetCurrentState();
  for (auto& s : pattern.StateResponses())
    if (s->StateName == state) chosen = &s->Responses;
  if (chosen->empty()) return;
  ResponseClass* response = (*chosen)[static_cast<size_t>(brain->Random.Below(static_cast<int>(chosen->size())))].get();
  if (turn.Observer) turn.Observer->PatternFired(pattern);
  response->ResolveToString(turn);
  // The response may have detached this pattern; it stays alive until the
  // outermost call returns, so its name can still be read.
  brain->LastPat = pattern.Name;
}

void RespondInMode(TurnContext& turn, KnowledgeClass& mode) {
  if (turn.Observer) turn.Observer->ModeRespond(mode);
  PatternClass* best = ChooseBest(mode, turn);
  BrainClass& brain = turn.Brain;
  if (best && !brain.IsGone(best)) FirePattern(turn, *brain.Live(best));
  else if (!best) brain.Output(kNoKnowledgeReply);
  brain.ResetVolitionClocks(mode);
  // The response may have copied this mode (the conversation's own change)
  // or taken it out; its name is read as the conversation has it now.
  brain.LastKnow = brain.Current(&mode)->Name;
}

namespace {

// Fires may add, detach or replace patterns of this mode; each walk takes
// the patterns present when it starts and skips those detached meanwhile.
// A pattern the conversation copied meanwhile (a change of its own) is
// walked as the copy. op does nothing for a pattern without the walk's
// clause; the model's part of a mode is therefore visited only at the
// positions listed for that clause (listed), for as long as the
// conversation copies or takes out nothing (a copy may have the clause
// where the model's pattern has not). The walk's outcome is the same.
template <class Op>
void ForEachAttached(BrainClass& brain, const KnowledgeClass& mode, std::vector<uint32_t> KnowledgeClass::*listed,
                     Op op) {
  const KnowledgeClass* model = mode.Shared ? &mode : mode.Base;
  std::vector<PatternClass*> snapshot;
  const size_t from = model ? model->Patterns.size() : 0;
  snapshot.reserve(mode.PatternCount() - from);
  for (size_t i = from; i < mode.PatternCount(); ++i) snapshot.push_back(mode.PatternAt(i));
  if (model) {
    // The model's patterns never change, so they need no snapshot.
    const std::vector<uint32_t>& positions = model->*listed;
    const size_t copies = brain.Copies.size();
    size_t next = 0;
    for (size_t i = 0; i < from; ++i) {
      if (brain.Copies.size() == copies) {
        while (next < positions.size() && positions[next] < i) ++next;
        if (next == positions.size()) break;
        i = positions[next];
      }
      PatternClass* p = model->Patterns[i].get();
      if (!brain.IsGone(p)) op(*brain.Live(p));
    }
  }
  for (PatternClass* p : snapshot)
    if (!brain.IsGone(p)) op(*brain.Live(p));
}

void CheckVolition(TurnContext& turn, PatternClass& pattern) {
  if (!pattern.HasVolition) return;
  BrainClass& brain = turn.Brain;
  const double now = brain.Engine->Clock.Now();
  const double last = brain.LastVolition(pattern);
  const double base = last != 0 ? last : brain.LastInput;
  if (now - base < pattern.VolitionWhen()) return;
  brain.SetLastVolition(pattern, now);
  if (turn.Observer) turn.Observer->Volition(pattern);
  if (pattern.Score(turn) >= 0) FirePattern(turn, pattern);
}

}  // namespace

// The tick, the start-up and the shut-down each answer the empty input in
// one turn.
void TickModeVolition(BrainClass& brain, KnowledgeClass& mode) {
  TurnContext turn(brain);
  ForEachAttached(brain, mode, &KnowledgeClass::VolitionAt, [&turn](PatternClass& p) { CheckVolition(turn, p); });
}

void RunModeInitialize(BrainClass& brain, KnowledgeClass& mode) {
  TurnContext turn(brain);
  ForEachAttached(brain, mode, &KnowledgeClass::InitializeAt, [&turn](PatternClass& p) {
    if (p.HasInitialize) FirePattern(turn, p);
  });
}

void RunModeFinalize(BrainClass& brain, KnowledgeClass& mode) {
  TurnContext turn(brain);
  ForEachAttached(brain, mode, &KnowledgeClass::FinalizeAt, [&turn](PatternClass& p) {
    if (p.HasFinalize) FirePattern(turn, p);
  });
}

// ---- Procedures, steps and step patterns ------------------------------------

void FireStepPattern(TurnContext& turn, StepPatternClass& step_pattern) {
  if (step_pattern.Responses.empty()) return;
  BrainClass& brain = turn.Brain;
  turn.WorkOn(&step_pattern);
  const int pick = brain.Random.Below(static_cast<int>(step_pattern.Responses.size()));
  ResponseClass* response = step_pattern.Responses[static_cast<size_t>(pick)].get();
  if (turn.Observer) turn.Observer->StepPatternFired(step_pattern);
  response->ResolveToString(turn);
  brain.LastSPat = step_pattern.Name;
}

void RespondInStep(TurnContext& turn, StepClass& step) {
  if (turn.Observer) turn.Observer->StepRespond(step);
  StepPatternClass* best = BestScoring(step.StepPatterns, turn);
  if (best) {
    if (!turn.Brain.IsGone(best)) FireStepPattern(turn, *turn.Brain.Live(best));
  } else {
    turn.Brain.Output(kNoStepPatternsReply);
  }
}

void SpeakPrompt(TurnContext& turn, const StepClass* step, const std::string& prompt) {
  if (step && turn.Observer) turn.Observer->Prompt(*step, prompt);
  turn.Brain.Output(prompt);
}

void RespondInProc(TurnContext& turn, ProcClass& proc) {
  BrainClass* brain = &turn.Brain;
  if (StepClass* step = proc.FindStep(brain->CurrentStepOf(proc))) RespondInStep(turn, *step);
  else brain->Output("There is a problem with the procedure " + proc.ProcName + ".  There is not a current step!");
  // The step's response may have changed this procedure, which a
  // conversation over a shared model does on a copy of its own: the
  // prompt comes from the procedure as the conversation has it now. One
  // taken out of the model is at no step any more.
  ProcClass* now = brain->Live(&proc);
  if (!now) return;
  if (brain->CurrentProc != -1 && brain->Procs().Names().IndexOf(now->ProcName) == brain->CurrentProc) {
    const std::string prompt = CurrentStepPrompt(turn, *now);
    SpeakPrompt(turn, now->FindStep(brain->CurrentStepOf(*now)), prompt);
  }
}

std::string CurrentStepPrompt(TurnContext& turn, ProcClass& proc) {
  StepClass* step = proc.FindStep(turn.Brain.CurrentStepOf(proc));
  if (!step) return std::string();
  if (!MayHoldToken(step->Prompt)) return step->Prompt;
  const NameList& inputs = turn.Brain.InputStack;
  const std::string newest = inputs.Empty() ? std::string() : inputs[0];
  TurnContext prompt_turn(turn, newest);
  return ExpandText(prompt_turn, step->Prompt, newest);
}

void StartProc(TurnContext& turn, ProcClass& proc) {
  BrainClass& brain = turn.Brain;
  brain.SetCurrentStep(proc, proc.FindStep(proc.StartStep) ? proc.StartStep : std::string());
  const std::string prompt = brain.CurrentStepOf(proc).empty() ? std::string() : CurrentStepPrompt(turn, proc);
  SpeakPrompt(turn, proc.FindStep(brain.CurrentStepOf(proc)), prompt);
}

}  // namespace velmor

