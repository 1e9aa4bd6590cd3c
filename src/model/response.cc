// Responses as data: construction and the owner chain. Running one is in
// actions/response.cc; adding its tasks, which registers them, in
// brain/brain.cc.
#include "model/response.h"

#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/task.h"

namespace velmor {

ResponseClass::ResponseClass() : ModelObject(ObjectKind::Response) {}
ResponseClass::~ResponseClass() = default;

// Owner is held as a plain ModelObject, so its Kind has to be tested before the static_cast; a
// null Owner or another kind gives nullptr.
StepPatternClass* ResponseClass::OwnerStepPattern() const {
  return Owner && Owner->Kind == ObjectKind::StepPattern ? static_cast<StepPatternClass*>(Owner) : nullptr;
}

// Climbs one link for a response held directly by a pattern and two for one under a state response
// or threshold, whose own Owner may still be null.
PatternClass* ResponseClass::OwnerPattern() const {
  if (!Owner) return nullptr;
  switch (Owner->Kind) {
    case ObjectKind::Pattern:
      return static_cast<PatternClass*>(Owner);
    case ObjectKind::StateResponse:
      return static_cast<StateClass*>(Owner)->Owner;
    case ObjectKind::Threshold:
      return static_cast<ThresholdClass*>(Owner)->Owner;
    // A step pattern ends here, having no PatternClass above it; Brain() then tries
    // OwnerStepPattern().
    default:
      return nullptr;
  }
}

// Null for a step pattern's response too, since OwnerPattern() finds nothing there.
KnowledgeClass* ResponseClass::OwnerMode() const {
  PatternClass* p = OwnerPattern();
  return p ? p->Owner : nullptr;
}

ThresholdClass* ResponseClass::OwnerThreshold() const {
  return Owner && Owner->Kind == ObjectKind::Threshold ? static_cast<ThresholdClass*>(Owner) : nullptr;
}

StateClass* ResponseClass::OwnerState() const {
  return Owner && Owner->Kind == ObjectKind::StateResponse ? static_cast<StateClass*>(Owner) : nullptr;
}

// Owner has one Kind, so at most one of the two routes applies.
BrainClass* ResponseClass::Brain() const {
  if (PatternClass* p = OwnerPattern()) return p->Brain();
  if (StepPatternClass* sp = OwnerStepPattern()) return sp->Brain();
  return nullptr;
}

}  // namespace velmor
