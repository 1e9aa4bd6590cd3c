// The containers a brain's model is kept in besides the objects' own lists:
// registries of named objects (modes, procedures, collections), the name
// registry, the Do-Before and Do-After lists, and Cow, which lets a
// conversation read a shared model's container until it first changes it.
//
// None of them owns an object: a brain keeps the objects it made in its
// OwnedObjects, a shared model in its own (model/brain_model.h).
//
// Every read is const and changes nothing (the name lists are frozen
// before a model is shared), so that any number of threads may read a
// shared model's containers at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "text/name_list.h"

namespace velmor {

class ModelObject;
class PatternClass;
class KnowledgeClass;
class ProcClass;
class DataCollectionClass;

// The modes, procedures and collections a brain (or a shared model) made,
// which it owns and destroys with itself; its registries only name them. A
// collection that leaves its registry (deleted, displaced) lives on here,
// since names may still refer to it; a mode or procedure that leaves is
// detached (BrainClass::Detach).
struct OwnedObjects {
  std::vector<std::unique_ptr<KnowledgeClass>> Modes;
  std::vector<std::unique_ptr<ProcClass>> Procs;
  std::vector<std::unique_ptr<DataCollectionClass>> Collections;
};

// A container read from another owner's copy until the first write, which
// makes a copy of one's own. Reads of a container that is one's own from
// the start (a brain whose model is its own) never copy.
template <class T>
class Cow {
 public:
  explicit Cow(std::unique_ptr<T> own) : own_(std::move(own)) {}
  // Reads shared, which must outlive this holder and never change.
  explicit Cow(const T* shared) : shared_(shared) {}

  const T& operator*() const { return own_ ? *own_ : *shared_; }
  const T* operator->() const { return &**this; }
  // The container to change: one's own, copied from the shared one first.
  T& Mutable() {
    if (!own_) own_ = std::make_unique<T>(*shared_);
    return *own_;
  }
  bool IsOwn() const { return own_ != nullptr; }

 private:
  const T* shared_ = nullptr;
  std::unique_ptr<T> own_;
};

// Names with the objects they name, in order (or sorted by name): a
// brain's modes, procedures or collections. Entry i's name and object
// belong together; the registry owns neither.
template <class T>
class Registry {
 public:
  explicit Registry(bool sorted = false) : names_(sorted) {}

  size_t size() const { return static_cast<size_t>(names_.Count()); }
  bool empty() const { return names_.Empty(); }
  int Count() const { return names_.Count(); }
  T* operator[](size_t i) const { return static_cast<T*>(names_.At(static_cast<int>(i)).Object); }
  const std::string& NameAt(size_t i) const { return names_[static_cast<int>(i)]; }
  const NameList::Entry& At(int i) const { return names_.At(i); }
  const NameList& Names() const { return names_; }
  const std::vector<NameList::Entry>& Entries() const { return names_.Entries(); }
  // The index of the entry named name (case-insensitive), or -1.
  int IndexOf(std::string_view name) const { return names_.IndexOf(name); }
  T* Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : (*this)[static_cast<size_t>(i)];
  }
  // The index of the entry whose object is object, or -1.
  int PositionOf(const T* object) const {
    const auto& entries = names_.Entries();
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].Object == object) return static_cast<int>(i);
    return -1;
  }

  class const_iterator {
   public:
    const_iterator(const Registry* r, size_t i) : r_(r), i_(i) {}
    T* operator*() const { return (*r_)[i_]; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }

   private:
    const Registry* r_;
    size_t i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // Unsorted: appends. Sorted: inserts at the sorted place (a name that is
  // there already changes nothing).
  void Add(std::string name, T* object) { names_.Add(std::move(name), object); }
  void SetObject(size_t i, T* object) { names_.SetObject(static_cast<int>(i), object); }
  // Points the entry that holds old (if one does) at now: a version of the
  // same object taking its place.
  void Replace(const T* old, T* now) {
    const int i = PositionOf(old);
    if (i >= 0) SetObject(static_cast<size_t>(i), now);
  }
  void SetName(size_t i, std::string name) { names_.SetText(static_cast<int>(i), std::move(name)); }
  void Remove(size_t i) { names_.Delete(static_cast<int>(i)); }
  template <class Pred>
  void RemoveIf(Pred pred) {
    names_.RemoveIf(pred);
  }
  void Freeze() const { names_.Freeze(); }

 private:
  NameList names_;
};

// The name registry: object names with the objects they name, in the order
// they were registered, duplicates allowed; a look-up finds the first entry
// of a name (case-insensitive). A conversation over a shared model reads
// the model's registry as its first entries (the base) and keeps beside it
// the entries it registered itself and which base entries it removed; the
// objects of base entries are the model's, and the conversation resolves
// them to its own version of each (BrainClass::FindNamed).
class NameRegistryList {
 public:
  NameRegistryList() = default;
  // base must outlive this registry and never change; next is the base's
  // chain of entries with the same name (NextSameName).
  NameRegistryList(const NameList* base, const std::vector<int32_t>* next) : base_(base), next_(next) {}

  // Entries by index: the base's first (removed ones included: see
  // Removed), then one's own.
  int Size() const { return BaseCount() + own_.Count(); }
  const NameList::Entry& At(int i) const { return i < BaseCount() ? base_->At(i) : own_.At(i - BaseCount()); }
  const std::string& operator[](int i) const { return At(i).Text; }
  bool Removed(int i) const { return i < BaseCount() && removed_.count(i) > 0; }
  // The first entry named name that is not removed, or -1.
  int IndexOf(std::string_view name) const {
    if (base_) {
      int i = base_->IndexOf(name);
      while (i >= 0 && removed_.count(i) > 0) i = (*next_)[static_cast<size_t>(i)];
      if (i >= 0) return i;
    }
    const int own = own_.IndexOf(name);
    return own < 0 ? -1 : BaseCount() + own;
  }
  bool Contains(std::string_view name) const { return IndexOf(name) >= 0; }
  // The entries not removed, in order.
  int Count() const { return Size() - static_cast<int>(removed_.size()); }

  void Add(std::string name, ModelObject* object) { own_.Add(std::move(name), object); }
  void Delete(int i) {
    if (i < 0 || i >= Size()) return;
    if (i < BaseCount()) removed_.insert(i);
    else own_.Delete(i - BaseCount());
  }
  // Removes every entry, the base's included, for which pred(entry) holds.
  template <class Pred>
  void RemoveIf(Pred pred) {
    for (int i = 0; i < BaseCount(); ++i)
      if (!removed_.count(i) && pred(base_->At(i))) removed_.insert(i);
    own_.RemoveIf(pred);
  }
  void Clear() {
    own_.Clear();
    removed_.clear();
    for (int i = 0; i < BaseCount(); ++i) removed_.insert(i);
  }
  // Lets go of everything, the base included (a registry being destroyed).
  void Reset() { *this = NameRegistryList(); }
  const std::unordered_set<int>& RemovedBase() const { return removed_; }
  const NameList& Own() const { return own_; }
  int BaseCount() const { return base_ ? base_->Count() : 0; }

  // For each entry of names, the index of the next entry of the same name
  // (case-insensitive), or -1: what a look-up goes on to when a
  // conversation removed the first one.
  static std::vector<int32_t> NextSameName(const NameList& names);

 private:
  const NameList* base_ = nullptr;
  const std::vector<int32_t>* next_ = nullptr;
  std::unordered_set<int> removed_;  // base entries removed
  NameList own_;                     // the entries registered here
};

// The patterns of a Do-Before or Do-After list, in the order their
// fragments were added, a pattern once per such fragment. A conversation
// over a shared model reads the model's list first, with the entries it
// removed passed over, and appends its own.
class DoList {
 public:
  DoList() = default;
  explicit DoList(const std::vector<PatternClass*>* base) : base_(base) {}

  size_t size() const { return BaseCount() - removed_.size() + own_.size(); }
  bool empty() const { return size() == 0; }
  // The whole list as it stands.
  std::vector<PatternClass*> Items() const {
    std::vector<PatternClass*> all;
    all.reserve(size());
    for (size_t i = 0; i < BaseCount(); ++i)
      if (!removed_.count(i)) all.push_back((*base_)[i]);
    all.insert(all.end(), own_.begin(), own_.end());
    return all;
  }
  PatternClass* operator[](size_t i) const { return Items()[i]; }
  void push_back(PatternClass* pattern) { own_.push_back(pattern); }
  // Removes the entries for which pred(pattern) holds.
  template <class Pred>
  void RemoveIf(Pred pred) {
    for (size_t i = 0; i < BaseCount(); ++i)
      if (!removed_.count(i) && pred((*base_)[i])) removed_.insert(i);
    size_t out = 0;
    for (PatternClass* p : own_)
      if (!pred(p)) own_[out++] = p;
    own_.resize(out);
  }
  void clear() {
    own_.clear();
    for (size_t i = 0; i < BaseCount(); ++i) removed_.insert(i);
  }
  const std::unordered_set<size_t>& RemovedBase() const { return removed_; }
  const std::vector<PatternClass*>& Own() const { return own_; }
  size_t BaseCount() const { return base_ ? base_->size() : 0; }

 private:
  const std::vector<PatternClass*>* base_ = nullptr;
  std::unordered_set<size_t> removed_;  // base entries removed
  std::vector<PatternClass*> own_;
};

}  // namespace velmor
