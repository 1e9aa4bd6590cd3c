// Patterns as data: construction, the owner chain, and the part that holds
// the thresholds, the state responses and the volition delay. Scoring and building with registration
// are in match/pattern.cc; firing is in actions/firing.cc.
#include "model/pattern.h"

#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern_children.h"
#include "model/response.h"

namespace velmor {

struct PatternClass::Conditional {
  std::vector<std::unique_ptr<ThresholdClass>> Thresholds;
  std::vector<std::unique_ptr<StateClass>> StateResponses;
  double VolitionWhen = 0;
};

static_assert(sizeof(void*) != 8 || sizeof(PatternClass) == 72, "a pattern's fields fill its 72 bytes");

namespace {
// What a pattern without thresholds or state responses reads: constants.
const std::vector<std::unique_ptr<ThresholdClass>>& NoThresholds() {
  static const std::vector<std::unique_ptr<ThresholdClass>> none;
  return none;
}
const std::vector<std::unique_ptr<StateClass>>& NoStateResponses() {
  static const std::vector<std::unique_ptr<StateClass>> none;
  return none;
}
}  // namespace

PatternClass::PatternClass() : ModelObject(ObjectKind::Pattern) {}
PatternClass::~PatternClass() = default;

BrainClass* PatternClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

PatternClass::Conditional& PatternClass::MakeConditional() {
  if (!conditional_) conditional_ = std::make_unique<Conditional>();
  return *conditional_;
}

const std::vector<std::unique_ptr<ThresholdClass>>& PatternClass::Thresholds() const {
  return conditional_ ? conditional_->Thresholds : NoThresholds();
}

const std::vector<std::unique_ptr<StateClass>>& PatternClass::StateResponses() const {
  return conditional_ ? conditional_->StateResponses : NoStateResponses();
}

double PatternClass::VolitionWhen() const { return conditional_ ? conditional_->VolitionWhen : 0; }

void PatternClass::SetVolitionWhen(double days) {
  if (days != 0 || conditional_) MakeConditional().VolitionWhen = days;
}

std::vector<std::unique_ptr<ThresholdClass>>& PatternClass::ThresholdList() { return MakeConditional().Thresholds; }

std::vector<std::unique_ptr<StateClass>>& PatternClass::StateResponseList() {
  return MakeConditional().StateResponses;
}

}  // namespace velmor
