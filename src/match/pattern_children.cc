// State responses and thresholds: adding their responses.
#include "model/pattern_children.h"

#include "brain/owned_lists.h"
#include "model/brain.h"
#include "model/pattern.h"
#include "model/response.h"

namespace velmor {
namespace {

// Works for any holder with a Responses list and a Brain(); a holder that reaches no brain still
// goes through Adopt, but the response's name is not registered.
template <class Holder>
void AddResponseTo(Holder& holder, std::unique_ptr<ResponseClass> response) {
  // Ownership is moved away here, so the registration below must use the pointer Adopt returns.
  ResponseClass* raw = Adopt(&holder, holder.Responses, std::move(response));
  BrainClass* brain = holder.Brain();
  if (raw && brain) brain->Register(raw->Name, raw);
}

}  // namespace

void StateClass::AddResponse(std::unique_ptr<ResponseClass> response) { AddResponseTo(*this, std::move(response)); }

void ThresholdClass::AddResponse(std::unique_ptr<ResponseClass> response) {
  AddResponseTo(*this, std::move(response));
}

}  // namespace velmor
