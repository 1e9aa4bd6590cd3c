// The name list: an ordered list of texts, each optionally paired with a
// model object it does not own. Look-up is case-insensitive (the platform's
// folding order). An unsorted list appends and keeps duplicates, and its
// look-up returns the first match; a sorted list keeps its entries in
// case-insensitive order, finds by bisection and ignores a text it already
// holds.
#pragma once

#include <string>
#include <string_view>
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

  int Count() const { return static_cast<int>(entries_.size()); }
  bool Empty() const { return entries_.empty(); }
  const std::string& operator[](int i) const { return entries_[static_cast<size_t>(i)].Text; }
  const Entry& At(int i) const { return entries_[static_cast<size_t>(i)]; }
  Entry& At(int i) { return entries_[static_cast<size_t>(i)]; }
  const std::vector<Entry>& Entries() const { return entries_; }

  // The index of the first entry equal to text without regard to case, or -1.
  int IndexOf(std::string_view text) const;
  bool Contains(std::string_view text) const { return IndexOf(text) >= 0; }
  // The index of the first entry pairing object, or -1.
  int IndexOfObject(const ModelObject* object) const;

  // Unsorted: appends. Sorted: inserts at the sorted place, or does nothing
  // when an equal text is present. Returns the entry's index.
  int Add(std::string text, ModelObject* object = nullptr);
  // Inserts at index (unsorted lists only; sorted lists Add instead).
  void Insert(int index, std::string text, ModelObject* object = nullptr);
  void Delete(int index);
  void Clear() { entries_.clear(); }

 private:
  // Sorted lists: the first index whose text is not below text.
  size_t LowerBound(std::string_view text) const;

  bool sorted_;
  std::vector<Entry> entries_;
};

}  // namespace velmor
