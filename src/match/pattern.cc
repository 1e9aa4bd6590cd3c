// Patterns: adding fragments with their marking effects, scoring with the
// order bonus, firing with the response-set rule, volition checks, the
// remaining text and the start-up and shut-down clauses.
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

double ReadVolitionDelay(const std::string& text) {
  double value = 0;
  return ReadDecimal(text, value) ? value : kNoVolitionDelay;
}

struct PatternClass::Conditional {
  std::vector<std::unique_ptr<ThresholdClass>> Thresholds;
  std::vector<std::unique_ptr<StateClass>> StateResponses;
  double VolitionWhen = 0;
};

static_assert(sizeof(void*) != 8 || sizeof(PatternClass) == 72, "a pattern's fields fill its 72 bytes");

namespace {
// What a pattern without thresholds or state responses reads: constants.
const std::vector<std::unique_ptr<ThresholdClass>>& NoThresholds() {
  static const std::vector<std::unique_ptr<ThresholdClass>> none;
  return none;
}
const std::vector<std::unique_ptr<StateClass>>& NoStateResponses() {
  static const std::vector<std::unique_ptr<StateClass>> none;
  return none;
}
}  // namespace

PatternClass::PatternClass() : ModelObject(ObjectKind::Pattern) {}
PatternClass::~PatternClass() = default;

BrainClass* PatternClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

PatternClass::Conditional& PatternClass::MakeConditional() {
  if (!conditional_) conditional_ = std::make_unique<Conditional>();
  return *conditional_;
}

const std::vector<std::unique_ptr<ThresholdClass>>& PatternClass::Thresholds() const {
  return conditional_ ? conditional_->Thresholds : NoThresholds();
}

const std::vector<std::unique_ptr<StateClass>>& PatternClass::StateResponses() const {
  return conditional_ ? conditional_->StateResponses : NoStateResponses();
}

double PatternClass::VolitionWhen() const { return conditional_ ? conditional_->VolitionWhen : 0; }

void PatternClass::SetVolitionWhen(double days) {
  if (days != 0 || conditional_) MakeConditional().VolitionWhen = days;
}

std::vector<std::unique_ptr<ThresholdClass>>& PatternClass::ThresholdList() { return MakeConditional().Thresholds; }

std::vector<std::unique_ptr<StateClass>>& PatternClass::StateResponseList() {
  return MakeConditional().StateResponses;
}

void PatternClass::AddFragment(std::unique_ptr<WordFragmentClass> fragment) {
  WordFragmentClass* f = Adopt(this, Fragments, std::move(fragment));
  if (!f) return;
  if (f->Relation == kFragInitialize) HasInitialize = true;
  if (f->Relation == kFragFinalize) HasFinalize = true;
  if (f->Relation == kFragVolition) HasVolition = true;
  BrainClass* brain = Brain();
  if (f->Relation == kFragVolition) {
    if (Owner) {
      Owner->HasVolition = true;
      if (brain) brain->HasVolition = true;
    }
    SetVolitionWhen(ReadVolitionDelay(f->WordFrag));
  }
  if (brain && !Detached) {
    if (f->Relation == kFragDoBefore) brain->DoBeforePatterns.push_back(this);
    if (f->Relation == kFragDoAfter) brain->DoAfterPatterns.push_back(this);
  }
  if (brain) {
    brain->LastFrag = f->Name;
    brain->Register(f->Name, f);
  }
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
  PrepareInput(turn, this, nullptr);
  ScoreObserver* observer = turn.Observer;
  ScoreTally tally;
  // Fragments cannot be removed while the pass runs (no token deletes),
  // but an External library could call back in; index and re-check.
  for (size_t i = 0; i < Fragments.size(); ++i) {
    // Out of fuel part-way: a pattern scored in part cannot be chosen.
    if (turn.Brain.FuelSpent()) return kNoScore;
    const int32_t s = Fragments[i]->Evaluate(turn, tally.Position);
    tally.Add(s);
    if (observer) observer->Fragment(*this, *Fragments[i], s);
  }
  const int32_t total = tally.Total(OrderBonus, OrderPenalty);
  if (observer) observer->PatternScored(*this, total, tally.InOrder());
  return total;
}

void PatternClass::Fire(TurnContext& turn) {
  BrainClass* brain = &turn.Brain;
  turn.Pattern = this;
  turn.StepPattern = nullptr;
  const int32_t hits = WrapAdd(brain->HitCount(*this), 1);
  brain->SetHitCount(*this, hits);
  OwnedList<ResponseClass>* chosen = &Responses;
  for (auto& t : Thresholds())
    if (t->HitFrom <= hits && hits <= t->HitTo) chosen = &t->Responses;
  const std::string state = brain->GetCurrentState();
  for (auto& s : StateResponses())
    if (s->StateName == state) chosen = &s->Responses;
  if (chosen->empty()) return;
  ResponseClass* response = (*chosen)[static_cast<size_t>(brain->Random.Below(static_cast<int>(chosen->size())))].get();
  if (turn.Observer) turn.Observer->PatternFired(*this);
  response->ResolveToString(turn);
  // The response may have detached this pattern; it stays alive until the
  // outermost call returns, so its name can still be read.
  brain->LastPat = Name;
}

void PatternClass::VolitionCheck(TurnContext& turn) {
  if (!HasVolition) return;
  BrainClass& brain = turn.Brain;
  const double now = brain.Engine->Clock.Now();
  const double last = brain.LastVolition(*this);
  const double base = last != 0 ? last : brain.LastInput;
  if (now - base < VolitionWhen()) return;
  brain.SetLastVolition(*this, now);
  if (turn.Observer) turn.Observer->Volition(*this);
  if (Score(turn) >= 0) Fire(turn);
}

std::string PatternClass::RemainingText(TurnContext& turn, const std::string& text) {
  return RemoveFragmentWords(turn, Fragments, text, true);
}

void PatternClass::ClauseInit(TurnContext& turn) {
  if (HasInitialize) Fire(turn);
}

void PatternClass::ClauseFinal(TurnContext& turn) {
  if (HasFinalize) Fire(turn);
}

}  // namespace velmor
