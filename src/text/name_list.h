// The name list: an ordered list of texts, each optionally paired with a
// model object it does not own. Look-up is case-insensitive (the platform's
// folding order). An unsorted list appends and keeps duplicates, and its
// look-up returns the first match; a sorted list keeps its entries in
// case-insensitive order, finds by bisection and ignores a text it already
// holds.
//
// Large unsorted lists (the name registry, facts) keep a hash index from
// folded text to the first matching entry, built on demand and dropped by
// any change that can move entries; appends keep it current.
//
// A sorted list takes new texts into a pending batch (with a hash set of
// their folded forms for the duplicate test) and merges the batch into its
// sorted entries when an entry is next read by position, so that a loop of
// additions costs O(log n) each instead of moving the whole list every
// time. The order and the refusal of duplicates are exactly those of an
// insertion at the sorted place.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmor {

class ModelObject;

class NameList {
 public:
  struct Entry {
    std::string Text;
    ModelObject* Object = nullptr;
  };

  explicit NameList(bool sorted = false) : sorted_(sorted) {}

  bool Sorted() const { return sorted_; }
  // Turning sorting off keeps the present order; turning it on sorts.
  void SetSorted(bool sorted);

  int Count() const { return static_cast<int>(entries_.size() + pending_.size()); }
  bool Empty() const { return entries_.empty() && pending_.empty(); }
  const std::string& operator[](int i) const {
    Settle();
    return entries_[static_cast<size_t>(i)].Text;
  }
  const Entry& At(int i) const {
    Settle();
    return entries_[static_cast<size_t>(i)];
  }
  // Mutable access may change a text, so it drops the index; SetObject
  // and SetText say which part changes.
  Entry& At(int i) {
    Settle();
    index_valid_ = false;
    return entries_[static_cast<size_t>(i)];
  }
  void SetObject(int i, ModelObject* object) {
    Settle();
    entries_[static_cast<size_t>(i)].Object = object;
  }
  void SetText(int i, std::string text);
  const std::vector<Entry>& Entries() const {
    Settle();
    return entries_;
  }

  // The index of the first entry equal to text without regard to case, or -1.
  int IndexOf(std::string_view text) const;
  // Without settling the pending batch of a sorted list.
  bool Contains(std::string_view text) const;

  // Unsorted: appends. Sorted: inserts at the sorted place, or does nothing
  // when an equal text is present.
  void Add(std::string text, ModelObject* object = nullptr);
  // Adds many texts as one Add each would, but a sorted list merges them in
  // O((n + m) log m) instead of moving its entries for every insertion.
  void AddAll(std::vector<std::string> texts);
  // Inserts at index (unsorted lists only; sorted lists Add instead).
  void Insert(int index, std::string text, ModelObject* object = nullptr);
  void Delete(int index);
  // Deletes every entry for which pred(entry) holds, in one pass.
  template <class Pred>
  void RemoveIf(Pred pred) {
    Settle();
    size_t out = 0;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (!pred(static_cast<const Entry&>(entries_[i]))) {
        if (out != i) entries_[out] = std::move(entries_[i]);
        ++out;
      }
    if (out != entries_.size()) {
      entries_.resize(out);
      index_valid_ = false;
    }
  }
  // Settles the pending batch and makes the look-up index, so that no
  // later read changes anything: a list that several threads read at
  // once (a shared model's) is frozen before they start, and only read.
  void Freeze() const {
    Settle();
    if (!sorted_ && entries_.size() >= kIndexThreshold && !index_valid_) BuildIndex();
  }
  void Clear() {
    entries_.clear();
    pending_.clear();
    pending_keys_.clear();
    index_valid_ = false;
  }

 private:
  // Hash and equality of texts folded through the case table, usable with
  // string_view keys without building a copy.
  struct FoldHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const;
  };
  struct FoldEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Unsorted lists shorter than this are searched linearly.
  static constexpr size_t kIndexThreshold = 32;

  void BuildIndex() const;
  // Merges the pending batch of a sorted list into its entries.
  void Settle() const {
    if (!pending_.empty()) MergePending();
  }
  void MergePending() const;

  // Sorted lists: the first index whose text is not below text.
  size_t LowerBound(std::string_view text) const;

  bool sorted_;
  mutable std::vector<Entry> entries_;  // mutable: a read merges the pending batch
  // Folded text -> index of its first entry (unsorted lists only).
  mutable std::unordered_map<std::string, int, FoldHash, FoldEqual> index_;
  mutable bool index_valid_ = false;
  // Sorted lists: added texts not merged yet, and their texts for the
  // duplicate test (see the top of this file). Merged by any read by
  // position, so they stay invisible to callers.
  mutable std::vector<Entry> pending_;
  mutable std::unordered_set<std::string, FoldHash, FoldEqual> pending_keys_;
};

}  // namespace velmor
