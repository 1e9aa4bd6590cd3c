// Procedures, steps and step patterns, and the brain's procedure controls.
#include "match/procedure.h"

#include "actions/response.h"
#include "brain/brain.h"
#include "expand/expand.h"
#include "match/fragment.h"
#include "match/score_observer.h"
#include "match/text_utils.h"

namespace velmor {
namespace {

constexpr int32_t kNoScore = -30000;

}  // namespace

// ---- Step patterns -----------------------------------------------------------

StepPatternClass::StepPatternClass() : ModelObject(ObjectKind::StepPattern) {}
StepPatternClass::~StepPatternClass() = default;

BrainClass* StepPatternClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

void StepPatternClass::AddFragment(std::unique_ptr<WordFragmentClass> fragment) {
  if (!fragment) return;
  fragment->Owner = this;
  if (Detached) fragment->Detached = true;
  WordFragmentClass* f = fragment.get();
  Fragments.push_back(std::move(fragment));
  if (BrainClass* brain = Brain()) {
    brain->LastFrag = f->Name;
    brain->Register(f->Name, f);
  }
}

void StepPatternClass::AddResponse(std::unique_ptr<ResponseClass> response) {
  if (!response) return;
  response->Owner = this;
  if (Detached) response->Detached = true;
  ResponseClass* r = response.get();
  Responses.push_back(std::move(response));
  if (BrainClass* brain = Brain()) {
    brain->LastResp = r->Name;
    brain->Register(r->Name, r);
  }
}

int32_t StepPatternClass::Score(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return 0;
  // The input is expanded and upper-cased once for all fragments; without
  // a caret it is used as it stands.
  std::string expanded_storage;
  const bool caret = MayHoldToken(input);
  if (caret) expanded_storage = ExpandText(*brain, input, input, nullptr, this);
  const std::string& expanded = caret ? expanded_storage : input;
  const std::string upper = AsciiUpper(expanded);
  ScoringInput in{expanded, upper, MayHoldToken(expanded)};
  int32_t total = 0;
  int position = 1;  // reported by word tests, not used here
  ScoreObserver* observer = brain->Observer;
  for (size_t i = 0; i < Fragments.size(); ++i) {
    const int32_t s = Fragments[i]->Evaluate(in, position);
    total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(s));
    if (observer) observer->StepFragment(*this, *Fragments[i], s);
  }
  if (brain->Observer) brain->Observer->StepPatternScored(*this, total);
  return total;
}

void StepPatternClass::Fire(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain || Responses.empty()) return;
  ResponseClass* response = Responses[static_cast<size_t>(brain->Random.Below(static_cast<int>(Responses.size())))].get();
  if (brain->Observer) brain->Observer->StepPatternFired(*this);
  response->ResolveToString(input);
  brain->LastSPat = Name;
}

std::string StepPatternClass::RemainingText(const std::string& text) {
  BrainClass* brain = Brain();
  std::string result = text;
  if (!brain) return result;
  const std::string context = MayHoldToken(text) ? ExpandText(*brain, text, text, nullptr, this) : text;
  for (size_t i = 0; i < Fragments.size(); ++i) {
    const WordFragmentClass& f = *Fragments[i];
    if (f.Relation < kFragAnd || f.Relation > kFragCustom) continue;
    const std::string word =
        AsciiUpper(MayHoldToken(f.WordFrag) ? ExpandText(*brain, f.WordFrag, context, nullptr, this) : f.WordFrag);
    const size_t p = FindNoCase(word, result);
    if (p > 0) result.erase(p - 1, word.size());
  }
  return result;
}

// ---- Steps --------------------------------------------------------------------

StepClass::StepClass() : ModelObject(ObjectKind::Step) {}
StepClass::~StepClass() = default;

BrainClass* StepClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

void StepClass::AddStepPattern(std::unique_ptr<StepPatternClass> step_pattern) {
  if (!step_pattern) return;
  step_pattern->Owner = this;
  if (Detached) step_pattern->Detached = true;
  StepPatternClass* sp = step_pattern.get();
  StepPatterns.push_back(std::move(step_pattern));
  if (BrainClass* brain = Brain()) {
    brain->LastSPat = sp->Name;
    brain->Register(sp->Name, sp);
  }
}

void StepClass::Respond(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return;
  if (brain->Observer) brain->Observer->StepRespond(*this);
  int32_t best_score = kNoScore;
  StepPatternClass* best = nullptr;
  for (size_t i = 0; i < StepPatterns.size(); ++i) {
    StepPatternClass* sp = StepPatterns[i].get();
    const int32_t s = sp->Score(input);
    if (s > best_score) {
      best_score = s;
      best = sp;
    }
  }
  if (best) {
    if (!best->Detached) best->Fire(input);
  } else {
    brain->Output(kNoStepPatternsReply);
  }
}

// ---- Procedures -------------------------------------------------------------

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
  const int i = StepNames.IndexOf(step_name);
  if (i < 0) {
    raw->StepName = step_name;
    Steps.push_back(std::move(step));
    StepNames.Add(step_name, raw);
    if (Steps.size() == 1) StartStep = step_name;
  } else {
    // The later definition takes the place of the earlier one; the
    // displaced step leaves the model at once.
    StepNames.SetObject(i, raw);
    std::unique_ptr<StepClass> displaced = std::move(Steps[static_cast<size_t>(i)]);
    Steps[static_cast<size_t>(i)] = std::move(step);
    if (BrainClass* brain = Brain()) brain->Detach(std::move(displaced));
  }
  if (BrainClass* brain = Brain()) brain->Register(raw->Name, raw);
}

void ProcClass::Respond(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return;
  if (StepClass* step = FindStep(CurrentStep)) step->Respond(input);
  else brain->Output("There is a problem with the procedure " + ProcName + ".  There is not a current step!");
  if (brain->CurrentProc != -1 && brain->ProcNames.IndexOf(ProcName) == brain->CurrentProc)
    brain->Output(CurrentStepPrompt());
}

std::string ProcClass::CurrentStepPrompt() {
  BrainClass* brain = Brain();
  StepClass* step = FindStep(CurrentStep);
  if (!brain || !step) return std::string();
  const std::string newest = brain->InputStack.Empty() ? std::string() : brain->InputStack[0];
  return MayHoldToken(step->Prompt) ? ExpandText(*brain, step->Prompt, newest, nullptr, nullptr) : step->Prompt;
}

void ProcClass::Start() {
  BrainClass* brain = Brain();
  if (!brain) return;
  CurrentStep = FindStep(StartStep) ? StartStep : std::string();
  brain->Output(CurrentStep.empty() ? std::string() : CurrentStepPrompt());
}

// ---- The brain's controls -----------------------------------------------------

void BrainClass::ActivateProc(const std::string& name) {
  CurrentProc = ProcNames.IndexOf(name);
  if (ProcClass* proc = CurrentProcObject()) proc->Start();
}

void BrainClass::GotoProcStep(const std::string& step_name) {
  ProcClass* proc = CurrentProcObject();
  if (proc && proc->StepNames.IndexOf(step_name) >= 0) proc->CurrentStep = step_name;
}

void BrainClass::HaltProc() { CurrentProc = -1; }

}  // namespace velmor
