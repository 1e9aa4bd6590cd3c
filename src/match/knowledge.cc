// Modes: the best-pattern choice and the walks over all patterns.
#include "match/knowledge.h"

#include "brain/brain.h"
#include "match/pattern.h"
#include "match/score_observer.h"

namespace velmor {

// No pattern can be chosen that scores this or less.
constexpr int32_t kNoScore = -30000;

KnowledgeClass::KnowledgeClass() : ModelObject(ObjectKind::Mode) {}
KnowledgeClass::~KnowledgeClass() = default;

void KnowledgeClass::AddPattern(std::unique_ptr<PatternClass> pattern) {
  if (!pattern) return;
  pattern->Owner = this;
  if (Detached) pattern->Detached = true;
  PatternClass* p = pattern.get();
  Patterns.push_back(std::move(pattern));
  if (p->HasVolition) HasVolition = true;
  if (Owner && HasVolition) Owner->HasVolition = true;
  if (Owner) {
    Owner->LastPat = p->Name;
    Owner->Register(p->Name, p);
  }
}

void KnowledgeClass::Respond(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return;
  if (brain->Observer) brain->Observer->ModeRespond(*this);
  int32_t best_score = kNoScore;
  PatternClass* best = nullptr;
  // Scoring cannot normally change the pattern list, but the list is
  // indexed and re-checked so that nothing breaks if a library calls back.
  for (size_t i = 0; i < Patterns.size(); ++i) {
    PatternClass* p = Patterns[i].get();
    const int32_t s = p->Score(input);
    if (s > best_score) {
      best_score = s;
      best = p;
    }
  }
  if (best && !best->Detached) best->Fire(input);
  else if (!best) brain->Output(kNoKnowledgeReply);
  ResetVolition();
  brain->LastKnow = Name;
}

void KnowledgeClass::ResetHits() {
  for (auto& p : Patterns) p->HitCount = 0;
}

// Fires may add, detach or replace patterns of this mode; each walk takes
// the patterns present when it starts and skips those detached meanwhile.
template <class Op>
void ForEachAttached(std::vector<std::unique_ptr<PatternClass>>& patterns, Op op) {
  std::vector<PatternClass*> snapshot;
  snapshot.reserve(patterns.size());
  for (auto& p : patterns) snapshot.push_back(p.get());
  for (PatternClass* p : snapshot)
    if (!p->Detached) op(*p);
}

void KnowledgeClass::VolitionTick() {
  ForEachAttached(Patterns, [](PatternClass& p) { p.VolitionCheck(); });
}

void KnowledgeClass::ResetVolition() {
  for (auto& p : Patterns) p->ResetVolition();
}

void KnowledgeClass::RunInitialize() {
  ForEachAttached(Patterns, [](PatternClass& p) { p.ClauseInit(); });
}

void KnowledgeClass::RunFinalize() {
  ForEachAttached(Patterns, [](PatternClass& p) { p.ClauseFinal(); });
}

}  // namespace velmor
