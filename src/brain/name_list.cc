// Name list operations.
#include "brain/name_list.h"

#include <algorithm>

#include "platform/case_fold.h"

namespace velmor {

// Keeps texts and their object pointers in one vector, under two regimes chosen by sorted_. While
// it is set, look-up and Add both bisect through LowerBound, which relies on case-folded order.
// SetSorted builds that order, keeping the earliest of equal texts with its object, and Insert
// hands over to Add so that a caller's index cannot disturb it. Insertions and deletions shift the
// indices behind them.
void NameList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  if (sorted_) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return CompareNoCase(a.Text, b.Text) < 0; });
    auto last = std::unique(entries_.begin(), entries_.end(),
                            [](const Entry& a, const Entry& b) { return EqualNoCase(a.Text, b.Text); });
    entries_.erase(last, entries_.end());
  }
}

size_t NameList::LowerBound(std::string_view text) const {
  // The answer stays within lo to hi: for "d" in "a", "c", "e", mid 1 moves lo to 2, mid 2 moves
  // hi to 2, and 2 is returned.
  size_t lo = 0, hi = entries_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (CompareNoCase(entries_[mid].Text, text) < 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

int NameList::IndexOf(std::string_view text) const {
  if (sorted_) {
    size_t i = LowerBound(text);
    if (i < entries_.size() && EqualNoCase(entries_[i].Text, text)) return static_cast<int>(i);
    return -1;
  }
  for (size_t i = 0; i < entries_.size(); ++i)
    if (EqualNoCase(entries_[i].Text, text)) return static_cast<int>(i);
  return -1;
}

int NameList::IndexOfObject(const ModelObject* object) const {
  // A plain scan even when sorted, since the order follows texts, not objects.
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].Object == object) return static_cast<int>(i);
  return -1;
}

int NameList::Add(std::string text, ModelObject* object) {
  if (!sorted_) {
    entries_.push_back(Entry{std::move(text), object});
    return static_cast<int>(entries_.size()) - 1;
  }
  size_t i = LowerBound(text);
  // The entry already there keeps its letter case and its object; the new ones are dropped.
  if (i < entries_.size() && EqualNoCase(entries_[i].Text, text)) return static_cast<int>(i);
  entries_.insert(entries_.begin() + static_cast<long>(i), Entry{std::move(text), object});
  return static_cast<int>(i);
}

void NameList::Insert(int index, std::string text, ModelObject* object) {
  if (sorted_) {
    Add(std::move(text), object);
    return;
  }
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  entries_.insert(entries_.begin() + index, Entry{std::move(text), object});
}

void NameList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  entries_.erase(entries_.begin() + index);
}

}  // namespace velmor
