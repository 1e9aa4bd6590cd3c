// Modes as data: construction. Choosing the best pattern is in match/;
// answering with it and the walks that fire patterns in actions/firing.cc.
#include "model/knowledge.h"

#include "model/pattern.h"

namespace velmor {

KnowledgeClass::KnowledgeClass() : ModelObject(ObjectKind::Mode) {}
KnowledgeClass::~KnowledgeClass() = default;

}  // namespace velmor
