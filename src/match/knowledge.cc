// Modes: the best-pattern choice and the walks over all patterns.
#include "match/knowledge.h"

#include "brain/brain.h"
#include "brain/owned_lists.h"
#include "match/pattern.h"
#include "match/pattern_index.h"
#include "match/score_observer.h"
#include "match/scoring.h"

namespace velmor {

KnowledgeClass::KnowledgeClass() : ModelObject(ObjectKind::Mode) {}
KnowledgeClass::~KnowledgeClass() = default;

void KnowledgeClass::AddPattern(std::unique_ptr<PatternClass> pattern) {
  PatternClass* p = Adopt(this, Patterns, std::move(pattern));
  if (!p) return;
  if (p->HasVolition) HasVolition = true;
  if (p->LastVolition != 0) VolitionClocksMayRun = true;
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
  PatternClass* best = ChooseBestPattern(*this, input);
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
  if (!VolitionClocksMayRun) return;
  for (auto& p : Patterns) p->ResetVolition();
  VolitionClocksMayRun = false;
}

void KnowledgeClass::RunInitialize() {
  ForEachAttached(Patterns, [](PatternClass& p) { p.ClauseInit(); });
}

void KnowledgeClass::RunFinalize() {
  ForEachAttached(Patterns, [](PatternClass& p) { p.ClauseFinal(); });
}

}  // namespace velmor
