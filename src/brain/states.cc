// State responses and thresholds: their responses and owner chains.
#include "brain/states.h"

#include "actions/response.h"
#include "brain/brain.h"
#include "match/pattern.h"

namespace velmor {
namespace {

// Gives state responses and thresholds one shared way to take in a response: it is tied to its
// holder, inherits the Detached mark, is stored, and is then registered by name. The brain for
// that last step is found by asking up the Owner chain.
template <class Holder>
void AddResponseTo(Holder& holder, std::unique_ptr<ResponseClass> response) {
  if (!response) return;
  response->Owner = &holder;
  if (holder.Detached) response->Detached = true;
  // Taken before the move, which leaves response null while registration still needs the object.
  ResponseClass* raw = response.get();
  holder.Responses.push_back(std::move(response));
  // A holder without an owner has no brain: the response is stored but not registered.
  if (BrainClass* brain = holder.Brain()) brain->Register(raw->Name, raw);
}

}  // namespace

StateClass::StateClass() : ModelObject(ObjectKind::StateResponse) {}
StateClass::~StateClass() = default;
BrainClass* StateClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }
void StateClass::AddResponse(std::unique_ptr<ResponseClass> response) { AddResponseTo(*this, std::move(response)); }

ThresholdClass::ThresholdClass() : ModelObject(ObjectKind::Threshold) {}
ThresholdClass::~ThresholdClass() = default;
BrainClass* ThresholdClass::Brain() const { return Owner ? Owner->Brain() : nullptr; }
void ThresholdClass::AddResponse(std::unique_ptr<ResponseClass> response) {
  AddResponseTo(*this, std::move(response));
}

}  // namespace velmor
