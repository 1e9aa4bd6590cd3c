// Modes: the best-pattern choice and the walks over all patterns.
#include "model/knowledge.h"

#include "brain/owned_lists.h"
#include "engine/turn.h"
#include "engine/score_observer.h"
#include "match/pattern_index.h"
#include "match/route.h"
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

// The tick, the start-up and the shut-down each answer the empty input in
// one turn.
void KnowledgeClass::VolitionTick(BrainClass& brain) {
  TurnContext turn(brain);
  ForEachAttached(brain, *this, &KnowledgeClass::VolitionAt, [&turn](PatternClass& p) { p.VolitionCheck(turn); });
}

void KnowledgeClass::RunInitialize(BrainClass& brain) {
  TurnContext turn(brain);
  ForEachAttached(brain, *this, &KnowledgeClass::InitializeAt, [&turn](PatternClass& p) { p.ClauseInit(turn); });
}

void KnowledgeClass::RunFinalize(BrainClass& brain) {
  TurnContext turn(brain);
  ForEachAttached(brain, *this, &KnowledgeClass::FinalizeAt, [&turn](PatternClass& p) { p.ClauseFinal(turn); });
}

}  // namespace velmor
