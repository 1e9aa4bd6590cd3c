// Patterns: adding fragments with their marking effects, scoring with the
// order bonus, firing with the response-set rule, volition checks, the
// remaining text and the start-up and shut-down clauses.
#include "match/pattern.h"

#include "actions/response.h"
#include "brain/brain.h"
#include "brain/states.h"
#include "expand/expand.h"
#include "expand/numbers.h"
#include "match/fragment.h"
#include "match/knowledge.h"
#include "match/score_observer.h"
#include "match/text_utils.h"

namespace velmor {
namespace {

// Score arithmetic wraps like the 32-bit integers it models.
int32_t WrapAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

double ReadVolitionDelay(const std::string& text) {
  double value = 0;
  return ReadDecimal(text, value) ? value : kNoVolitionDelay;
}

PatternClass::PatternClass() : ModelObject(ObjectKind::Pattern) {}
PatternClass::~PatternClass() = default;

BrainClass* PatternClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

void PatternClass::AddFragment(std::unique_ptr<WordFragmentClass> fragment) {
  if (!fragment) return;
  fragment->Owner = this;
  if (Detached) fragment->Detached = true;
  WordFragmentClass* f = fragment.get();
  Fragments.push_back(std::move(fragment));
  if (f->Relation == kFragInitialize) HasInitialize = true;
  if (f->Relation == kFragFinalize) HasFinalize = true;
  if (f->Relation == kFragVolition) HasVolition = true;
  BrainClass* brain = Brain();
  if (f->Relation == kFragVolition) {
    if (Owner) {
      Owner->HasVolition = true;
      if (brain) brain->HasVolition = true;
    }
    VolitionWhen = ReadVolitionDelay(f->WordFrag);
  }
  if (brain && !Detached) {
    if (f->Relation == kFragDoBefore) brain->DoBeforePatterns.push_back(this);
    if (f->Relation == kFragDoAfter) brain->DoAfterPatterns.push_back(this);
  }
  if (brain) {
    brain->LastFrag = f->Name;
    brain->Register(f->Name, f);
  }
}

void PatternClass::AddResponse(std::unique_ptr<ResponseClass> response) {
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

void PatternClass::AddThreshold(std::unique_ptr<ThresholdClass> threshold) {
  if (!threshold) return;
  threshold->Owner = this;
  if (Detached) threshold->Detached = true;
  ThresholdClass* t = threshold.get();
  Thresholds.push_back(std::move(threshold));
  if (BrainClass* brain = Brain()) brain->Register(t->Name, t);
}

void PatternClass::AddStateResponse(std::unique_ptr<StateClass> state_response) {
  if (!state_response) return;
  state_response->Owner = this;
  if (Detached) state_response->Detached = true;
  StateClass* s = state_response.get();
  StateResponses.push_back(std::move(state_response));
  if (BrainClass* brain = Brain()) brain->Register(s->Name, s);
}

int32_t PatternClass::Score(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return 0;
  // The input is expanded and upper-cased once for all fragments; without
  // a caret it is used as it stands.
  std::string expanded_storage;
  const bool caret = MayHoldToken(input);
  if (caret) expanded_storage = ExpandText(*brain, input, input, this, nullptr);
  const std::string& expanded = caret ? expanded_storage : input;
  const std::string upper = AsciiUpper(expanded);
  ScoringInput in{expanded, upper, MayHoldToken(expanded)};
  ScoreObserver* observer = brain->Observer;
  int32_t total = 0;
  // The order is lost for good by a word test that found nothing (position
  // 0) or found its word before the previous one. A flag, not a marker
  // position such as 9999: words that far into a long input are ordinary
  // positions, and must neither win back a lost order nor lose one.
  int order = 1;
  bool in_order = true;
  int position = 1;  // a pattern whose first fragment is no word test stays in order
  // Fragments cannot be removed while the pass runs (no token deletes),
  // but an External library could call back in; index and re-check.
  for (size_t i = 0; i < Fragments.size(); ++i) {
    const int32_t s = Fragments[i]->Evaluate(in, position);
    total = WrapAdd(total, s);
    if (observer) observer->Fragment(*this, *Fragments[i], s);
    if (position == 0 || position < order) in_order = false;
    else order = position;
  }
  total = in_order ? WrapAdd(total, OrderBonus) : WrapSub(total, OrderPenalty);
  if (observer) observer->PatternScored(*this, total, in_order);
  return total;
}

void PatternClass::Fire(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return;
  HitCount = WrapAdd(HitCount, 1);
  std::vector<std::unique_ptr<ResponseClass>>* chosen = &Responses;
  for (auto& t : Thresholds)
    if (t->HitFrom <= HitCount && HitCount <= t->HitTo) chosen = &t->Responses;
  const std::string state = brain->GetCurrentState();
  for (auto& s : StateResponses)
    if (s->StateName == state) chosen = &s->Responses;
  if (chosen->empty()) return;
  ResponseClass* response = (*chosen)[static_cast<size_t>(brain->Random.Below(static_cast<int>(chosen->size())))].get();
  if (brain->Observer) brain->Observer->PatternFired(*this);
  response->ResolveToString(input);
  // The response may have detached this pattern; it stays alive until the
  // outermost call returns, so its name can still be read.
  brain->LastPat = Name;
}

void PatternClass::VolitionCheck() {
  if (!HasVolition) return;
  BrainClass* brain = Brain();
  if (!brain) return;
  const double now = brain->Clock.Now();
  const double base = LastVolition != 0 ? LastVolition : brain->LastInput;
  if (now - base < VolitionWhen) return;
  LastVolition = now;
  if (Score(std::string()) >= 0) Fire(std::string());
}

std::string PatternClass::RemainingText(const std::string& text) {
  BrainClass* brain = Brain();
  std::string result = text;
  if (!brain) return result;
  const std::string context = MayHoldToken(text) ? ExpandText(*brain, text, text, this, nullptr) : text;
  for (size_t i = 0; i < Fragments.size(); ++i) {
    const WordFragmentClass& f = *Fragments[i];
    if (f.Relation != kFragAnd && f.Relation != kFragOr && f.Relation != kFragNot && f.Relation != kFragCustom &&
        f.Relation != kFragCustomSub)
      continue;
    const std::string word = AsciiUpper(MayHoldToken(f.WordFrag) ? ExpandText(*brain, f.WordFrag, context, this, nullptr)
                                                                  : f.WordFrag);
    const size_t p = FindNoCase(word, result);
    if (p > 0) result.erase(p - 1, word.size());
  }
  return result;
}

void PatternClass::ClauseInit() {
  if (HasInitialize) Fire(std::string());
}

void PatternClass::ClauseFinal() {
  if (HasFinalize) Fire(std::string());
}

}  // namespace velmor
