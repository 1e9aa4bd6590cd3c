// Name list operations.
#include "text/name_list.h"

#include <algorithm>
#include <cstdint>

#include "platform/case_fold.h"

namespace velmor {

size_t NameList::FoldHash::operator()(std::string_view s) const {
  // FNV-1a over the folded bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    h ^= FoldByte(c);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

bool NameList::FoldEqual::operator()(std::string_view a, std::string_view b) const { return EqualNoCase(a, b); }

void NameList::BuildIndex() const {
  index_.clear();
  index_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].Text, static_cast<int>(i));
  index_valid_ = true;
}

void NameList::SetText(int i, std::string text) {
  entries_[static_cast<size_t>(i)].Text = std::move(text);
  index_valid_ = false;
}

void NameList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  sorted_ = sorted;
  index_valid_ = false;
  if (sorted_) {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry& a, const Entry& b) { return CompareNoCase(a.Text, b.Text) < 0; });
    auto last = std::unique(entries_.begin(), entries_.end(),
                            [](const Entry& a, const Entry& b) { return EqualNoCase(a.Text, b.Text); });
    entries_.erase(last, entries_.end());
  }
}

size_t NameList::LowerBound(std::string_view text) const {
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
  if (entries_.size() >= kIndexThreshold) {
    if (!index_valid_) BuildIndex();
    auto it = index_.find(text);
    return it == index_.end() ? -1 : it->second;
  }
  for (size_t i = 0; i < entries_.size(); ++i)
    if (EqualNoCase(entries_[i].Text, text)) return static_cast<int>(i);
  return -1;
}

int NameList::Add(std::string text, ModelObject* object) {
  if (!sorted_) {
    const int i = static_cast<int>(entries_.size());
    // An append keeps the index: a text already present keeps its first entry.
    if (index_valid_) index_.emplace(text, i);
    entries_.push_back(Entry{std::move(text), object});
    return i;
  }
  size_t i = LowerBound(text);
  if (i < entries_.size() && EqualNoCase(entries_[i].Text, text)) return static_cast<int>(i);
  entries_.insert(entries_.begin() + static_cast<long>(i), Entry{std::move(text), object});
  return static_cast<int>(i);
}

void NameList::AddAll(std::vector<std::string> texts) {
  if (!sorted_) {
    for (auto& t : texts) Add(std::move(t));
    return;
  }
  // Equal texts keep the first of them, as repeated Adds would: a stable
  // sort, then the first of each run, then a merge in which the entries
  // already present win.
  auto less = [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; };
  std::stable_sort(texts.begin(), texts.end(), less);
  texts.erase(std::unique(texts.begin(), texts.end(),
                          [](const std::string& a, const std::string& b) { return EqualNoCase(a, b); }),
              texts.end());
  std::vector<Entry> merged;
  merged.reserve(entries_.size() + texts.size());
  size_t i = 0, j = 0;
  while (i < entries_.size() || j < texts.size()) {
    if (j == texts.size()) {
      merged.push_back(std::move(entries_[i++]));
    } else if (i == entries_.size()) {
      merged.push_back(Entry{std::move(texts[j++]), nullptr});
    } else {
      const int c = CompareNoCase(entries_[i].Text, texts[j]);
      if (c < 0) {
        merged.push_back(std::move(entries_[i++]));
      } else if (c > 0) {
        merged.push_back(Entry{std::move(texts[j++]), nullptr});
      } else {
        merged.push_back(std::move(entries_[i++]));
        ++j;
      }
    }
  }
  entries_.swap(merged);
  index_valid_ = false;
}

void NameList::Insert(int index, std::string text, ModelObject* object) {
  if (sorted_) {
    Add(std::move(text), object);
    return;
  }
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  entries_.insert(entries_.begin() + index, Entry{std::move(text), object});
  index_valid_ = false;
}

void NameList::Delete(int index) {
  if (index < 0 || index >= Count()) return;
  entries_.erase(entries_.begin() + index);
  index_valid_ = false;
}

}  // namespace velmor
