// The ways a model object enters an owning list: Adopt appends a child to
// its owner, and ReplaceOrAppend keeps a name list and an owning list
// parallel (steps), or a brain's registry with what the brain owns (modes,
// procedures), where a second object of the same name takes the first
// one's place and the displaced one is detached. A child added to a detached owner is detached too, so that
// nothing added to a dying part of the model is ever registered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/brain.h"
#include "text/name_list.h"

namespace velmor {

// Appends child to list with owner as its Owner; returns it (null for null).
template <class Owner, class T, class List>
T* Adopt(Owner* owner, List& list, std::unique_ptr<T> child) {
  if (!child) return nullptr;
  child->Owner = owner;
  if (owner->Detached) child->Detached = true;
  T* raw = child.get();
  list.push_back(std::move(child));
  return raw;
}

// Puts object under name: appended when the name is new, else in place of
// the object of that name (the entry keeps the letter case of its first
// registration). The displaced object goes to brain's graveyard; without a
// brain nothing can be running on it and it is destroyed. Returns the index.
template <class T>
int ReplaceOrAppend(NameList& names, std::vector<std::unique_ptr<T>>& list, const std::string& name,
                    std::unique_ptr<T> object, BrainClass* brain) {
  T* raw = object.get();
  const int i = names.IndexOf(name);
  if (i < 0) {
    names.Add(name, raw);
    list.push_back(std::move(object));
    return static_cast<int>(list.size()) - 1;
  }
  names.SetObject(i, raw);
  std::unique_ptr<T> displaced = std::move(list[static_cast<size_t>(i)]);
  list[static_cast<size_t>(i)] = std::move(object);
  if (brain) brain->Detach(std::move(displaced));
  return i;
}

// The unique owner of object taken out of owned; null when owned does not
// hold it.
template <class T, class List>
std::unique_ptr<T> TakeOwned(List& owned, const T* object) {
  for (size_t i = 0; i < owned.size(); ++i)
    if (owned[i].get() == object) {
      std::unique_ptr<T> taken = std::move(owned[i]);
      owned.erase(owned.begin() + static_cast<long>(i));
      return taken;
    }
  return nullptr;
}

// The same for a brain's registry of modes or procedures, whose objects
// the brain keeps in owned: the new object joins owned, and a displaced
// one is detached (one of a shared model's is gone for this conversation).
template <class T>
int ReplaceOrAppend(Registry<T>& registry, std::vector<std::unique_ptr<T>>& owned, const std::string& name,
                    std::unique_ptr<T> object, BrainClass& brain) {
  T* raw = object.get();
  owned.push_back(std::move(object));
  const int i = registry.IndexOf(name);
  if (i < 0) {
    registry.Add(name, raw);
    return static_cast<int>(registry.size()) - 1;
  }
  T* displaced = registry[static_cast<size_t>(i)];
  registry.SetObject(static_cast<size_t>(i), raw);
  if (std::unique_ptr<T> own = TakeOwned(owned, displaced)) brain.Detach(std::move(own));
  else brain.DetachShared(displaced);
  return i;
}

}  // namespace velmor
