// DeleteObject: takes a named object out of the list that owns it and hands
// it to BrainClass::Detach, which removes it and everything it owns from
// the registry and the Do-Before/Do-After lists at once. The objects die
// when the outermost engine call returns, so a response that deletes its
// own pattern or mode finishes on objects that are still alive.
//
// Over a shared model the list is the conversation's own version of the
// owner's (BrainClass::Own): a part of a pattern or procedure is taken out
// of the conversation's copy of it, a pattern out of its mode's list, and
// one of the model's objects that leaves is gone for this conversation
// only (BrainClass::DetachShared).
#include "modify/delete_object.h"

#include <memory>
#include <vector>

#include "brain/owned_lists.h"
#include "engine/engine_call.h"
#include "match/pattern_index.h"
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

// A list of std::unique_ptr or MaybeOwned.
template <class List>
int PositionIn(const List& list, const ModelObject* object) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].get() == object) return static_cast<int>(i);
  return -1;
}

template <class T>
std::unique_ptr<T> Release(std::unique_ptr<T>& p) {
  return std::move(p);
}
template <class T>
std::unique_ptr<T> Release(MaybeOwned<T>& p) {
  return p.TakeOwned();
}

// Takes the object at position out of list; nullptr for position -1 (and
// for an object the list only borrowed).
template <class List>
auto TakeOut(List& list, int position) -> decltype(Release(list[0])) {
  if (position < 0) return nullptr;
  auto taken = Release(list[static_cast<size_t>(position)]);
  list.erase(list.begin() + position);
  return taken;
}

// Detaches the first occurrence of object in list; nothing when absent.
template <class List>
void DetachFrom(BrainClass& brain, List& list, const ModelObject* object) {
  if (auto taken = TakeOut(list, PositionIn(list, object))) brain.Detach(std::move(taken));
}

// A "current" index once an entry has left its registry, which now holds
// count entries: the index is kept, so that it designates the entry that
// moved into its place, unless no entry is left there.
int32_t IndexAfterRemoval(int32_t current, size_t count) {
  return current >= 0 && static_cast<size_t>(current) < count ? current : -1;
}

// A registry of a name list and an owning list kept parallel: the entry at
// the object's position leaves both, whatever name the object carries now.
template <class T>
std::unique_ptr<T> TakeOutParallel(NameList& names, std::vector<std::unique_ptr<T>>& list,
                                   const ModelObject* object) {
  const int position = PositionIn(list, object);
  if (position < 0) return nullptr;
  if (position < names.Count()) names.Delete(position);
  return TakeOut(list, position);
}

void DeleteFragment(BrainClass& brain, WordFragmentClass& fragment) {
  NoteFragmentChanged(fragment);  // pattern index
  if (PatternClass* p = fragment.OwnerPattern()) DetachFrom(brain, p->Fragments, &fragment);
  else if (StepPatternClass* sp = fragment.OwnerStepPattern()) DetachFrom(brain, sp->Fragments, &fragment);
}

void DeleteResponse(BrainClass& brain, ResponseClass& response) {
  ModelObject* owner = response.Owner;
  if (!owner) return;
  switch (owner->Kind) {
    case ObjectKind::StateResponse:
      DetachFrom(brain, static_cast<StateClass*>(owner)->Responses, &response);
      break;
    case ObjectKind::Threshold:
      DetachFrom(brain, static_cast<ThresholdClass*>(owner)->Responses, &response);
      break;
    case ObjectKind::StepPattern:
      DetachFrom(brain, static_cast<StepPatternClass*>(owner)->Responses, &response);
      break;
    case ObjectKind::Pattern:
      DetachFrom(brain, static_cast<PatternClass*>(owner)->Responses, &response);
      break;
    default:
      break;
  }
}

// A brain's registry of modes or procedures: the entry of the object
// leaves the registry, whatever name the object carries now, and the
// object leaves what the brain owns. False when it is not registered.
template <class T>
bool TakeOutOfRegistry(BrainClass& brain, Registry<T>& registry, std::vector<std::unique_ptr<T>>& owned,
                       T* object) {
  const int position = registry.PositionOf(object);
  if (position < 0) return false;
  registry.Remove(static_cast<size_t>(position));
  if (std::unique_ptr<T> own = TakeOwned(owned, object)) brain.Detach(std::move(own));
  else brain.DetachShared(object);
  return true;
}

// A pattern leaves the conversation's version of its mode; one of the
// model's (borrowed by that mode) is gone for the conversation only.
void DeletePattern(BrainClass& brain, PatternClass& pattern) {
  KnowledgeClass* mode = brain.Own(pattern.Owner);
  if (!mode) return;
  if (pattern.Shared) brain.HoldAllPatterns(*mode);
  NotePatternsChanged(mode);  // pattern index
  const int position = PositionIn(mode->Patterns, &pattern);
  if (position < 0) return;
  if (auto taken = TakeOut(mode->Patterns, position)) brain.Detach(std::move(taken));
  else brain.DetachShared(&pattern);
}

void DeleteMode(BrainClass& brain, KnowledgeClass& mode) {
  if (!TakeOutOfRegistry(brain, brain.MutableModes(), brain.Owned.Modes, &mode)) return;
  brain.CurrentMode = IndexAfterRemoval(brain.CurrentMode, brain.Modes().size());
}

void DeleteProc(BrainClass& brain, ProcClass& proc) {
  if (!TakeOutOfRegistry(brain, brain.MutableProcs(), brain.Owned.Procs, &proc)) return;
  brain.CurrentProc = IndexAfterRemoval(brain.CurrentProc, brain.Procs().size());
}

void DeleteStep(BrainClass& brain, StepClass& step) {
  ProcClass* proc = step.Owner;
  if (!proc) return;
  if (std::unique_ptr<StepClass> taken = TakeOutParallel(proc->StepNames, proc->Steps, &step))
    brain.Detach(std::move(taken));
}

// A collection only leaves the collection registry (the brain keeps owning
// it), and only its own entry: a collection displaced by a newer one of the
// same name no longer holds that entry.
void DeleteCollection(BrainClass& brain, DataCollectionClass& collection) {
  const int i = brain.Collections().IndexOf(collection.CollectionName);
  if (i >= 0 && brain.Collections().At(i).Object == &collection) brain.MutableCollections().Remove(static_cast<size_t>(i));
}

}  // namespace

void DeleteObject(BrainClass& brain, const std::string& object_name) {
  EngineCall call(brain);
  const int entry = brain.NameRegistry.IndexOf(object_name);
  if (entry < 0) return;
  ModelObject* object = brain.RegisteredObject(entry);
  brain.NameRegistry.Delete(entry);
  if (!object) return;
  switch (object->Kind) {
    // A part of a pattern or a procedure leaves the conversation's own
    // version of it.
    case ObjectKind::Fragment:
    case ObjectKind::Task:
    case ObjectKind::Response:
    case ObjectKind::Threshold:
    case ObjectKind::StateResponse:
    case ObjectKind::StepPattern:
    case ObjectKind::Step:
      object = brain.OwnObject(object);
      if (!object) return;
      break;
    default:
      break;
  }
  switch (object->Kind) {
    case ObjectKind::Fragment:
      DeleteFragment(brain, *static_cast<WordFragmentClass*>(object));
      break;
    case ObjectKind::Task: {
      auto* task = static_cast<TaskClass*>(object);
      if (task->Owner) DetachFrom(brain, task->Owner->Tasks, task);
      break;
    }
    case ObjectKind::Response:
      DeleteResponse(brain, *static_cast<ResponseClass*>(object));
      break;
    case ObjectKind::Threshold: {
      auto* threshold = static_cast<ThresholdClass*>(object);
      if (threshold->Owner) DetachFrom(brain, threshold->Owner->ThresholdList(), threshold);
      break;
    }
    case ObjectKind::StateResponse: {
      auto* state = static_cast<StateClass*>(object);
      if (state->Owner) DetachFrom(brain, state->Owner->StateResponseList(), state);
      break;
    }
    case ObjectKind::Pattern:
      if (static_cast<PatternClass*>(object)->Owner) DeletePattern(brain, *static_cast<PatternClass*>(object));
      break;
    case ObjectKind::Mode:
      DeleteMode(brain, *static_cast<KnowledgeClass*>(object));
      break;
    case ObjectKind::Collection:
      DeleteCollection(brain, *static_cast<DataCollectionClass*>(object));
      break;
    case ObjectKind::StepPattern: {
      auto* step_pattern = static_cast<StepPatternClass*>(object);
      if (step_pattern->Owner) DetachFrom(brain, step_pattern->Owner->StepPatterns, step_pattern);
      break;
    }
    case ObjectKind::Step:
      DeleteStep(brain, *static_cast<StepClass*>(object));
      break;
    case ObjectKind::Proc:
      DeleteProc(brain, *static_cast<ProcClass*>(object));
      break;
    case ObjectKind::Brain:
    default:
      break;  // only the registry entry goes
  }
}

}  // namespace velmor
