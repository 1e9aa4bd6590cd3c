// The two ways a model object enters an owning list: Adopt appends a child
// to its owner, and ReplaceOrAppend keeps a registry of a name list and an
// owning list parallel (modes, procedures, steps), where a second object of
// the same name takes the first one's place and the displaced one is
// detached. A child added to a detached owner is detached too, so that
// nothing added to a dying part of the model is ever registered.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/brain.h"
#include "text/name_list.h"

namespace velmor {

// Appends child to list with owner as its Owner; returns it (null for null).
template <class Owner, class T>
T* Adopt(Owner* owner, std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> child) {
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

}  // namespace velmor
