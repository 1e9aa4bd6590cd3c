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

namespace {

// The best pattern of mode. A mode over a Base is scored as one pass in
// mode order would score it: the base's patterns through the base's index
// (which the model built once for all its conversations), then the mode's
// own after them, which win only with a strictly higher score. The passes
// leave the turn and the brain as that one pass would: the last pattern
// scored, its last fragment, the fuel of every fragment.
PatternClass* ChooseBest(KnowledgeClass& mode, TurnContext& turn) {
  if (!mode.Base) return ChooseBestPattern(mode, turn);
  int32_t base_score = kNoScore;
  PatternClass* best = ChooseBestPattern(*mode.Base, turn, &base_score);
  if (mode.Patterns.empty()) return best;
  int32_t own_score = kNoScore;
  PatternClass* own = ChooseBestPattern(mode, turn, &own_score);
  return own && own_score > base_score ? own : best;
}

}  // namespace

void KnowledgeClass::Respond(TurnContext& turn) {
  if (turn.Observer) turn.Observer->ModeRespond(*this);
  PatternClass* best = ChooseBest(*this, turn);
  BrainClass& brain = turn.Brain;
  if (best && !brain.IsGone(best)) brain.Live(best)->Fire(turn);
  else if (!best) brain.Output(kNoKnowledgeReply);
  brain.ResetVolitionClocks(*this);
  // The response may have copied this mode (the conversation's own change)
  // or taken it out; its name is read as the conversation has it now.
  brain.LastKnow = brain.Current(this)->Name;
}

// Fires may add, detach or replace patterns of this mode; each walk takes
// the patterns present when it starts and skips those detached meanwhile.
// A pattern the conversation copied meanwhile (a change of its own) is
// walked as the copy.
template <class Op>
void ForEachAttached(BrainClass& brain, const KnowledgeClass& mode, Op op) {
  std::vector<PatternClass*> snapshot;
  snapshot.reserve(mode.PatternCount());
  for (size_t i = 0; i < mode.PatternCount(); ++i) snapshot.push_back(mode.PatternAt(i));
  for (PatternClass* p : snapshot)
    if (!brain.IsGone(p)) op(*brain.Live(p));
}

// The tick, the start-up and the shut-down each answer the empty input in
// one turn.
void KnowledgeClass::VolitionTick(BrainClass& brain) {
  TurnContext turn(brain);
  ForEachAttached(brain, *this, [&turn](PatternClass& p) { p.VolitionCheck(turn); });
}

void KnowledgeClass::RunInitialize(BrainClass& brain) {
  TurnContext turn(brain);
  ForEachAttached(brain, *this, [&turn](PatternClass& p) { p.ClauseInit(turn); });
}

void KnowledgeClass::RunFinalize(BrainClass& brain) {
  TurnContext turn(brain);
  ForEachAttached(brain, *this, [&turn](PatternClass& p) { p.ClauseFinal(turn); });
}

}  // namespace velmor
