// Detaching: taking a model object out of the model while calls may still
// run on it. The object and everything it owns lose their registry and
// Do-Before/Do-After entries at once and are marked Detached; the
// outermost engine call keeps them in its graveyard until it returns.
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

// Collects object and all it owns into set, marking each Detached.
class SubtreeMarker {
 public:
  std::unordered_set<const ModelObject*> set;

  void Mark(ModelObject* o) {
    if (!o) return;
    o->Detached = true;
    set.insert(o);
    switch (o->Kind) {
      case ObjectKind::Mode:
        for (auto& p : static_cast<KnowledgeClass*>(o)->Patterns) Mark(p.get());
        break;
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

void BrainClass::Detach(std::unique_ptr<ModelObject> object) {
  if (!object) return;
  SubtreeMarker marker;
  marker.Mark(object.get());
  // The registry and the Do lists are walked whole for every detach.
  ChargeFuel(kFuelPerObject * marker.set.size() +
             kFuelPerMember * (static_cast<uint64_t>(NameRegistry.Count()) + DoBeforePatterns.size() +
                               DoAfterPatterns.size()));
  NameRegistry.RemoveIf([&](const NameList::Entry& e) { return marker.set.count(e.Object) > 0; });
  for (const ModelObject* o : marker.set) ForgetState(*o);
  auto gone = [&](PatternClass* p) { return marker.set.count(p) > 0; };
  DoBeforePatterns.RemoveIf(gone);
  DoAfterPatterns.RemoveIf(gone);
  // With no engine call running nothing can run on the object: it dies here.
  if (EngineCallState* call = Engine->Call) call->Graveyard.push_back(std::move(object));
}

}  // namespace velmor
