// Copy-on-write: how a conversation over a shared model changes the model
// without touching it. The model's objects are marked Shared and never
// written; a change goes to the conversation's own version of the object
// (Own), made on the first change and found again through Copies, and
// whatever still holds the model's object reaches the conversation's
// version through Live. A brain whose model is its own has no Shared
// object, so all of this is the identity for it and nothing is copied.
//
// What a change costs: a mode the conversation adds patterns to becomes a
// mode of its own that reads the model's mode as its base (nothing is
// copied; the model's index still answers for the model's patterns). A
// change of one of a mode's patterns (a field, a part added or removed)
// copies that pattern with its parts, and makes the conversation's mode
// hold the whole list itself, borrowing the model's other patterns (a
// pointer each, and an index of its own, built like any changed mode's).
// A procedure is copied whole with its steps, a collection with its
// members.
//
// The conversation's state that belongs to an object (hit counts, volition
// clocks, current steps, member caches) follows the object to its copy.
#include <memory>
#include <utility>

#include "brain/owned_lists.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/brain_model.h"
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

// The object whose list holds object; null for a mode, a procedure or a
// collection (their registries hold them) and for the brain.
const ModelObject* Up(const ModelObject* o) {
  switch (o->Kind) {
    case ObjectKind::Pattern: return static_cast<const PatternClass*>(o)->Owner;
    case ObjectKind::Fragment: return static_cast<const WordFragmentClass*>(o)->Owner;
    case ObjectKind::Response: return static_cast<const ResponseClass*>(o)->Owner;
    case ObjectKind::Task: return static_cast<const TaskClass*>(o)->Owner;
    case ObjectKind::Threshold: return static_cast<const ThresholdClass*>(o)->Owner;
    case ObjectKind::StateResponse: return static_cast<const StateClass*>(o)->Owner;
    case ObjectKind::StepPattern: return static_cast<const StepPatternClass*>(o)->Owner;
    case ObjectKind::Step: return static_cast<const StepClass*>(o)->Owner;
    default: return nullptr;
  }
}

// Copies the fields every model object has; the copy is the
// conversation's own (not Shared), in no list yet.
void CopyCommon(const ModelObject& from, ModelObject& to) {
  to.Name = from.Name;
  to.SourceFile = from.SourceFile;
  to.SourceLine = from.SourceLine;
}

// Copies objects with everything they hold, noting each copy with the
// object it copies.
class Cloner {
 public:
  explicit Cloner(BrainClass& brain) : brain_(brain) {}

  std::unique_ptr<WordFragmentClass> Fragment(const WordFragmentClass& f, ModelObject* owner) {
    auto c = Note(f, std::make_unique<WordFragmentClass>());
    c->WordFrag = f.WordFrag;
    c->Relation = f.Relation;
    c->Bonus = f.Bonus;
    c->Penalty = f.Penalty;
    c->TheName = f.TheName;
    c->TheValue = f.TheValue;
    c->Owner = owner;
    return c;
  }

  std::unique_ptr<TaskClass> Task(const TaskClass& t, ResponseClass* owner) { return Action(t, owner); }

  std::unique_ptr<ResponseClass> Response(const ResponseClass& r, ModelObject* owner) {
    auto c = Action(r, owner);
    for (const auto& t : r.Tasks) c->Tasks.push_back(Task(*t, c.get()));
    return c;
  }

  template <class List>
  void Responses(const List& from, List& to, ModelObject* owner) {
    for (const auto& r : from) to.push_back(Response(*r, owner));
  }

  std::unique_ptr<PatternClass> Pattern(const PatternClass& p, KnowledgeClass* owner) {
    auto c = Note(p, std::make_unique<PatternClass>());
    c->Owner = owner;
    c->SetVolitionWhen(p.VolitionWhen());
    c->OrderBonus = p.OrderBonus;
    c->OrderPenalty = p.OrderPenalty;
    c->HasVolition = p.HasVolition;
    c->HasInitialize = p.HasInitialize;
    c->HasFinalize = p.HasFinalize;
    for (const auto& f : p.Fragments) c->Fragments.push_back(Fragment(*f, c.get()));
    Responses(p.Responses, c->Responses, c.get());
    for (const auto& t : p.Thresholds()) {
      auto ct = Note(*t, std::make_unique<ThresholdClass>());
      ct->HitFrom = t->HitFrom;
      ct->HitTo = t->HitTo;
      ct->Owner = c.get();
      Responses(t->Responses, ct->Responses, ct.get());
      c->ThresholdList().push_back(std::move(ct));
    }
    for (const auto& s : p.StateResponses()) {
      auto cs = Note(*s, std::make_unique<StateClass>());
      cs->StateName = s->StateName;
      cs->Owner = c.get();
      Responses(s->Responses, cs->Responses, cs.get());
      c->StateResponseList().push_back(std::move(cs));
    }
    return c;
  }

  // A mode's own version: its patterns stay borrowed from the shared one
  // (Base) until one of them is written.
  std::unique_ptr<KnowledgeClass> Mode(KnowledgeClass& m) {
    auto c = Note(m, std::make_unique<KnowledgeClass>());
    c->ModeName = m.ModeName;
    c->HasVolition = m.HasVolition;
    c->Base = &m;
    c->Owner = &brain_;
    return c;
  }

  std::unique_ptr<DataCollectionClass> Collection(const DataCollectionClass& d) {
    auto c = Note(d, std::make_unique<DataCollectionClass>());
    c->CollectionName = d.CollectionName;
    c->Members = d.Members;
    c->Owner = &brain_;
    return c;
  }

  std::unique_ptr<ProcClass> Proc(const ProcClass& p) {
    auto c = Note(p, std::make_unique<ProcClass>());
    c->ProcName = p.ProcName;
    c->StartStep = p.StartStep;
    c->Owner = &brain_;
    for (const auto& step : p.Steps) {
      auto cs = Note(*step, std::make_unique<StepClass>());
      cs->StepName = step->StepName;
      cs->Prompt = step->Prompt;
      cs->Owner = c.get();
      for (const auto& sp : step->StepPatterns) {
        auto csp = Note(*sp, std::make_unique<StepPatternClass>());
        csp->Owner = cs.get();
        for (const auto& f : sp->Fragments) csp->Fragments.push_back(Fragment(*f, csp.get()));
        Responses(sp->Responses, csp->Responses, csp.get());
        cs->StepPatterns.push_back(std::move(csp));
      }
      c->Steps.push_back(std::move(cs));
    }
    // Entry i of the step names names step i; the texts stay as they are
    // (a step renamed by THENAME keeps its old entry).
    for (int i = 0; i < p.StepNames.Count(); ++i)
      c->StepNames.Add(p.StepNames[i], i < static_cast<int>(c->Steps.size()) ? c->Steps[static_cast<size_t>(i)].get() : nullptr);
    return c;
  }

 private:
  // A response's or a task's own fields (the same in both); its tasks, if
  // any, are the caller's.
  template <class A, class Owner>
  std::unique_ptr<A> Action(const A& a, Owner* owner) {
    auto c = Note(a, std::make_unique<A>());
    c->ResponseType = a.ResponseType;
    c->OutText = a.OutText;
    c->TheName = a.TheName;
    c->TheValue = a.TheValue;
    c->Owner = owner;
    return c;
  }

  template <class T>
  std::unique_ptr<T> Note(const ModelObject& from, std::unique_ptr<T> to) {
    CopyCommon(from, *to);
    brain_.Copies[&from] = to.get();
    brain_.CopyOrigins[to.get()] = &from;
    return to;
  }

  BrainClass& brain_;
};

// Moves the state kept for from to to (both a version of one object).
template <class Map, class T>
void MoveState(Map& map, const T* from, const T* to) {
  auto it = map.find(from);
  if (it == map.end()) return;
  auto value = std::move(it->second);
  map.erase(it);
  map[to] = std::move(value);
}

}  // namespace

const std::string& BrainClass::Identity() const { return Model ? Model->Identity : OwnIdentity; }

// Everything the conversation holds of the model it may change, through
// its own version: hence the non-const result.
ModelObject* BrainClass::Live(const ModelObject* object) const {
  auto* o = const_cast<ModelObject*>(object);
  if (!o || !o->Shared) return o;
  if (Model && o == &Model->Self) return const_cast<BrainClass*>(this);
  if (Copies.empty()) return o;
  auto it = Copies.find(o);
  return it == Copies.end() ? o : it->second;
}

bool BrainClass::IsGone(const ModelObject* object) const {
  if (!object) return true;
  if (!object->Shared) return object->Detached;
  if (Copies.empty()) return false;
  // A part of a model's object that the conversation copied was copied
  // with it, and one that it borrows (a pattern of a mode) is gone with
  // the borrower's original.
  for (const ModelObject* o = object; o; o = Up(o)) {
    auto it = Copies.find(o);
    if (it == Copies.end()) continue;
    if (!it->second) return true;
    if (o == object) return it->second->Detached;
  }
  return false;
}

void BrainClass::HoldAllPatterns(KnowledgeClass& mode) {
  if (!mode.Base) return;
  std::vector<MaybeOwned<PatternClass>> all;
  all.reserve(mode.PatternCount());
  for (const auto& p : mode.Base->Patterns) all.push_back(MaybeOwned<PatternClass>::Borrowed(p.get()));
  for (auto& p : mode.Patterns) all.push_back(std::move(p));
  mode.Patterns = std::move(all);
  mode.Base = nullptr;
  ++mode.PatternGeneration;  // its index held the added patterns alone
}

ModelObject* BrainClass::OwnObject(ModelObject* object) {
  if (!object || !object->Shared) return object;
  if (Model && object == &Model->Self) return this;
  if (auto it = Copies.find(object); it != Copies.end()) return it->second;
  Cloner clone(*this);
  switch (object->Kind) {
    case ObjectKind::Mode: {
      auto* shared = static_cast<KnowledgeClass*>(object);
      std::unique_ptr<KnowledgeClass> copy = clone.Mode(*shared);
      KnowledgeClass* own = copy.get();
      Owned.Modes.push_back(std::move(copy));
      MutableModes().Replace(shared, own);
      return own;
    }
    case ObjectKind::Pattern: {
      auto* shared = static_cast<PatternClass*>(object);
      KnowledgeClass* mode = Own(shared->Owner);
      if (!mode) return nullptr;
      HoldAllPatterns(*mode);
      size_t at = 0;
      while (at < mode->Patterns.size() && mode->Patterns[at].get() != shared) ++at;
      if (at == mode->Patterns.size()) return nullptr;
      std::unique_ptr<PatternClass> copy = clone.Pattern(*shared, mode);
      PatternClass* own = copy.get();
      mode->Patterns[at] = std::move(copy);
      ++mode->PatternGeneration;
      MoveState(HitCounts, static_cast<const PatternClass*>(shared), static_cast<const PatternClass*>(own));
      MoveState(VolitionClocks, static_cast<const PatternClass*>(shared), static_cast<const PatternClass*>(own));
      return own;
    }
    case ObjectKind::Proc: {
      auto* shared = static_cast<ProcClass*>(object);
      std::unique_ptr<ProcClass> copy = clone.Proc(*shared);
      ProcClass* own = copy.get();
      Owned.Procs.push_back(std::move(copy));
      MutableProcs().Replace(shared, own);
      MoveState(CurrentSteps, static_cast<const ProcClass*>(shared), static_cast<const ProcClass*>(own));
      return own;
    }
    case ObjectKind::Collection: {
      auto* shared = static_cast<DataCollectionClass*>(object);
      std::unique_ptr<DataCollectionClass> copy = clone.Collection(*shared);
      DataCollectionClass* own = copy.get();
      Owned.Collections.push_back(std::move(copy));
      // A collection displaced from its entry is in the registry no more.
      MutableCollections().Replace(shared, own);
      MoveState(MemberCaches, static_cast<const DataCollectionClass*>(shared),
                static_cast<const DataCollectionClass*>(own));
      return own;
    }
    case ObjectKind::Brain:
      return this;
    default: {
      // A part of a pattern or of a procedure comes with it.
      const ModelObject* top = object;
      while (top && top->Kind != ObjectKind::Pattern && top->Kind != ObjectKind::Proc) top = Up(top);
      if (!top || !OwnObject(const_cast<ModelObject*>(top))) return nullptr;
      auto it = Copies.find(object);
      return it == Copies.end() ? nullptr : it->second;
    }
  }
}

std::unique_ptr<BrainModel> BrainClass::TakeModel() {
  auto model = std::make_unique<BrainModel>();
  model->SourceFiles = std::move(SourceFiles);
  model->Owned = std::move(Owned);
  model->Modes = std::move(MutableModes());
  model->Procs = std::move(MutableProcs());
  model->Collections = std::move(MutableCollections());
  model->NameRegistry = NameRegistry.Own();
  model->DoBeforePatterns = DoBeforePatterns.Own();
  model->DoAfterPatterns = DoAfterPatterns.Own();
  NameRegistry.Reset();
  DoBeforePatterns.clear();
  DoAfterPatterns.clear();
  // The start state; the facts are the model's (a conversation's are read
  // over them).
  model->Start = std::move(static_cast<ConversationState&>(*this));
  model->Facts = std::move(model->Start.Facts);
  model->Start.Facts = FactTable();
  model->Identity = OwnIdentity;
  // The brain's own entries name the stand-in, which each conversation
  // reads as itself; the objects belong to no brain any more.
  for (int i = 0; i < model->NameRegistry.Count(); ++i)
    if (model->NameRegistry.At(i).Object == this) model->NameRegistry.SetObject(i, &model->Self);
  for (auto& m : model->Owned.Modes) m->Owner = nullptr;
  for (auto& p : model->Owned.Procs) p->Owner = nullptr;
  for (auto& c : model->Owned.Collections) c->Owner = nullptr;
  return model;
}

}  // namespace velmor
