// FactTable: the facts of a brain, names paired with text values in the
// order each name was first set. Names compare without regard to case and
// keep the letter case of their first setting; a fact is never removed.
//
// A conversation over a shared model starts from the model's facts (its
// base, which it never writes) and keeps beside them only what it set
// itself: a new value of a base fact, and the facts the base lacks, after
// the base's in the order they were first set. That is the order and the
// values one table holding every fact would have. A table with no base (a
// brain whose model is its own, or the model itself) holds every fact.
//
// Names and values live in one list of pairs, so that entry i's name and
// value can never drift apart.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/name_list.h"

namespace velmor {

class FactTable {
 public:
  FactTable() = default;
  // A table over base, which must outlive it and never change meanwhile.
  explicit FactTable(const FactTable* base) : base_(base) {}

  const FactTable* Base() const { return base_; }
  int Count() const { return BaseCount() + names_.Count(); }
  const std::string& Name(int i) const { return i < BaseCount() ? base_->Name(i) : names_[i - BaseCount()]; }
  const std::string& Value(int i) const {
    if (i >= BaseCount()) return values_[static_cast<size_t>(i - BaseCount())];
    auto it = changed_.find(i);
    return it != changed_.end() ? it->second : base_->Value(i);
  }
  // The index of the fact named name (case-insensitive), or -1.
  int IndexOf(std::string_view name) const {
    if (base_) {
      const int i = base_->IndexOf(name);
      if (i >= 0) return i;
    }
    const int own = names_.IndexOf(name);
    return own < 0 ? -1 : BaseCount() + own;
  }
  // The value of the fact named name, or nullptr; valid until facts change.
  const std::string* Find(std::string_view name) const {
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &Value(i);
  }
  // Sets the fact: a new value in place, or a new fact at the end.
  void Set(const std::string& name, std::string value) {
    const int i = IndexOf(name);
    if (i < 0) {
      // Room first, so that memory running out leaves no name without
      // its value: the push below cannot fail once it has room.
      values_.reserve(values_.size() + 1);
      names_.Add(name);
      values_.push_back(std::move(value));
    } else if (i < BaseCount()) {
      changed_[i] = std::move(value);
    } else {
      values_[static_cast<size_t>(i - BaseCount())] = std::move(value);
    }
  }
  // Whether fact i is one of the base's whose value this table changed.
  bool ChangedInBase(int i) const { return i < BaseCount() && changed_.count(i) > 0; }
  // Forgets everything this table set itself; the base stays.
  void Clear() {
    names_.Clear();
    values_.clear();
    changed_.clear();
  }
  // Makes the look-up index of the names, so that later reads change
  // nothing (a model's table is read by many threads at once).
  void Freeze() const { names_.Freeze(); }

 private:
  int BaseCount() const { return base_ ? base_->Count() : 0; }

  const FactTable* base_ = nullptr;
  NameList names_;                            // the facts the base lacks
  std::vector<std::string> values_;           // their values, entry i of names_'s
  std::unordered_map<int, std::string> changed_;  // base fact index -> its value here
};

}  // namespace velmor
