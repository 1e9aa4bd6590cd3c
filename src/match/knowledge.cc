// Modes: the best-pattern choice and the walks over all patterns.
#include "model/knowledge.h"

#include "brain/owned_lists.h"
#include "engine/turn.h"
#include "engine/score_observer.h"
#include "match/pattern_index.h"
#include "match/scoring.h"
#include "model/brain.h"
#include "model/pattern.h"

namespace velmor {

KnowledgeClass::KnowledgeClass() : ModelObject(ObjectKind::Mode) {}
KnowledgeClass::~KnowledgeClass() = default;

void KnowledgeClass::AddPattern(std::unique_ptr<PatternClass> pattern) {
  PatternClass* p = Adopt(this, Patterns, std::move(pattern));
  if (!p) return;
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
  TurnContext turn(*brain, input);
  Respond(turn);
}

void KnowledgeClass::Respond(TurnContext& turn) {
  if (turn.Observer) turn.Observer->ModeRespond(*this);
  PatternClass* best = ChooseBestPattern(*this, turn);
  if (best && !best->Detached) best->Fire(turn);
  else if (!best) turn.Brain.Output(kNoKnowledgeReply);
  turn.Brain.ResetVolitionClocks(*this);
  turn.Brain.LastKnow = Name;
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

// The tick, the start-up and the shut-down each answer the empty input in
// one turn.
void KnowledgeClass::VolitionTick() {
  if (!Owner) return;
  TurnContext turn(*Owner);
  ForEachAttached(Patterns, [&turn](PatternClass& p) { p.VolitionCheck(turn); });
}

void KnowledgeClass::RunInitialize() {
  if (!Owner) return;
  TurnContext turn(*Owner);
  ForEachAttached(Patterns, [&turn](PatternClass& p) { p.ClauseInit(turn); });
}

void KnowledgeClass::RunFinalize() {
  if (!Owner) return;
  TurnContext turn(*Owner);
  ForEachAttached(Patterns, [&turn](PatternClass& p) { p.ClauseFinal(turn); });
}

}  // namespace velmor
