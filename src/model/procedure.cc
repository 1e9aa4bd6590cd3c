// Procedures, steps and step patterns as data: construction, the owner
// chain and the step lookup. Scoring and building with registration are in
// match/procedure.cc; answering, starting and prompts in actions/firing.cc.
#include "model/procedure.h"

#include "model/fragment.h"
#include "model/response.h"

namespace velmor {

StepPatternClass::StepPatternClass() : ModelObject(ObjectKind::StepPattern) {}
StepPatternClass::~StepPatternClass() = default;

BrainClass* StepPatternClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

StepClass::StepClass() : ModelObject(ObjectKind::Step) {}
StepClass::~StepClass() = default;

BrainClass* StepClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

ProcClass::ProcClass() : ModelObject(ObjectKind::Proc) {}
ProcClass::~ProcClass() = default;

StepClass* ProcClass::FindStep(const std::string& name) const {
  const int i = StepNames.IndexOf(name);
  if (i < 0 || i >= static_cast<int>(Steps.size())) return nullptr;
  return Steps[static_cast<size_t>(i)].get();
}

}  // namespace velmor
