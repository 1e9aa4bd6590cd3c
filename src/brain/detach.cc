// Detaching: taking a model object out of the model while calls may still
// run on it. The object and everything it owns lose their registry and
// Do-Before/Do-After entries at once and are marked Detached; the
// outermost engine call keeps them in its graveyard until it returns.
//
// A conversation over a shared model takes the model's objects out of its
// own model only: they lose their entries and state in the conversation,
// the conversation notes them gone (a null in Copies), and the model is
// not touched. A copy of the conversation's that goes takes the object it
// copies with it.
#include <algorithm>
#include <unordered_set>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/task.h"

namespace velmor {
namespace {

// Collects object and all it owns into set, marking each Detached that
// the brain owns (a shared model's objects are only collected).
class SubtreeMarker {
 public:
  std::unordered_set<const ModelObject*> set;

  void Mark(ModelObject* o) {
    if (!o) return;
    if (!o->Shared) o->Detached = true;
    set.insert(o);
    switch (o->Kind) {
      case ObjectKind::Mode: {
        auto* mode = static_cast<KnowledgeClass*>(o);
        for (size_t i = 0; i < mode->PatternCount(); ++i) Mark(mode->PatternAt(i));
        break;
      }
      case ObjectKind::Pattern: {
        auto* p = static_cast<PatternClass*>(o);
        for (auto& f : p->Fragments) Mark(f.get());
        for (auto& r : p->Responses) Mark(r.get());
        for (auto& t : p->Thresholds()) Mark(t.get());
        for (auto& s : p->StateResponses()) Mark(s.get());
        break;
      }
      case ObjectKind::Response:
        for (auto& t : static_cast<ResponseClass*>(o)->Tasks) Mark(t.get());
        break;
      case ObjectKind::Threshold:
        for (auto& r : static_cast<ThresholdClass*>(o)->Responses) Mark(r.get());
        break;
      case ObjectKind::StateResponse:
        for (auto& r : static_cast<StateClass*>(o)->Responses) Mark(r.get());
        break;
      case ObjectKind::Proc:
        for (auto& s : static_cast<ProcClass*>(o)->Steps) Mark(s.get());
        break;
      case ObjectKind::Step:
        for (auto& sp : static_cast<StepClass*>(o)->StepPatterns) Mark(sp.get());
        break;
      case ObjectKind::StepPattern: {
        auto* sp = static_cast<StepPatternClass*>(o);
        for (auto& f : sp->Fragments) Mark(f.get());
        for (auto& r : sp->Responses) Mark(r.get());
        break;
      }
      default:
        break;
    }
  }
};

}  // namespace

namespace {

// Takes the objects of marker out of brain's registries and state: the
// registry entries of a model's object that the conversation copied go
// with the copy.
void Unlink(BrainClass& brain, const SubtreeMarker& marker) {
  // The registry and the Do lists are walked whole for every detach.
  brain.ChargeFuel(kFuelPerObject * marker.set.size() +
                   kFuelPerMember * (static_cast<uint64_t>(brain.NameRegistry.Count()) +
                                     brain.DoBeforePatterns.size() + brain.DoAfterPatterns.size()));
  auto in = [&](const ModelObject* o) { return marker.set.count(o) > 0 || marker.set.count(brain.Live(o)) > 0; };
  brain.NameRegistry.RemoveIf([&](const NameList::Entry& e) { return in(e.Object); });
  brain.DoBeforePatterns.RemoveIf(in);
  brain.DoAfterPatterns.RemoveIf(in);
  for (const ModelObject* o : marker.set) brain.ForgetState(*o);
}

}  // namespace

void BrainClass::Detach(std::unique_ptr<ModelObject> object) {
  if (!object) return;
  SubtreeMarker marker;
  marker.Mark(object.get());
  Unlink(*this, marker);
  // The model's objects that the conversation's own copies stood for are
  // gone with them.
  if (!CopyOrigins.empty())
    for (const ModelObject* o : marker.set) {
      auto it = CopyOrigins.find(o);
      if (it == CopyOrigins.end()) continue;
      Copies[it->second] = nullptr;
      CopyOrigins.erase(it);
    }
  // With no engine call running nothing can run on the object: it dies here.
  if (EngineCallState* call = Engine->Call) call->Graveyard.push_back(std::move(object));
}

void BrainClass::DetachShared(ModelObject* object) {
  if (!object) return;
  SubtreeMarker marker;
  marker.Mark(object);
  Unlink(*this, marker);
  Copies[object] = nullptr;  // and what it holds, under it
}

}  // namespace velmor
