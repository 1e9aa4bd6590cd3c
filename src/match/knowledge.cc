// Modes: adding patterns, and the best-pattern choice of a mode over a base.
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

}  // namespace velmor
