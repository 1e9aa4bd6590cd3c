// State responses and thresholds as data: construction and the owner
// chain. Adding their responses, which registers them, is in
// match/pattern_children.cc.
#include "model/pattern_children.h"

#include "model/pattern.h"
#include "model/response.h"

namespace velmor {

StateClass::StateClass() : ModelObject(ObjectKind::StateResponse) {}
StateClass::~StateClass() = default;
BrainClass* StateClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

ThresholdClass::ThresholdClass() : ModelObject(ObjectKind::Threshold) {}
ThresholdClass::~ThresholdClass() = default;
BrainClass* ThresholdClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }

}  // namespace velmor
