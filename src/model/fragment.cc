// Fragments as data: construction and the owner chain. Scoring is in
// match/fragment.cc.
#include "model/fragment.h"

#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor {

// Makes fragments and walks up from them: Owner's kind tag picks the cast, and the brain comes
// from whichever owner matches.
WordFragmentClass::WordFragmentClass() : ModelObject(ObjectKind::Fragment) {}

PatternClass* WordFragmentClass::OwnerPattern() const {
  // static_cast checks nothing itself, so the kind test must come first; a null Owner gives null.
  return Owner && Owner->Kind == ObjectKind::Pattern ? static_cast<PatternClass*>(Owner) : nullptr;
}

StepPatternClass* WordFragmentClass::OwnerStepPattern() const {
  return Owner && Owner->Kind == ObjectKind::StepPattern ? static_cast<StepPatternClass*>(Owner) : nullptr;
}

BrainClass* WordFragmentClass::Brain() const {
  if (PatternClass* p = OwnerPattern()) return p->Brain();
  if (StepPatternClass* sp = OwnerStepPattern()) return sp->Brain();
  return nullptr;
}

}  // namespace velmor
