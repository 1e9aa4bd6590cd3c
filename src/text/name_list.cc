// Name list operations.
#include "text/name_list.h"

#include <algorithm>
#include <iterator>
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
  Settle();
  entries_[static_cast<size_t>(i)].Text = std::move(text);
  index_valid_ = false;
}

void NameList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  Settle();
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
    Settle();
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

bool NameList::Contains(std::string_view text) const {
  if (!sorted_) return IndexOf(text) >= 0;
  if (!pending_keys_.empty() && pending_keys_.find(text) != pending_keys_.end()) return true;
  const size_t i = LowerBound(text);
  return i < entries_.size() && EqualNoCase(entries_[i].Text, text);
}

void NameList::MergePending() const {
  // Texts in the batch are distinct from each other and from the entries,
  // so sorting the batch and merging gives the order of one insertion each.
  auto less = [](const Entry& a, const Entry& b) { return CompareNoCase(a.Text, b.Text) < 0; };
  std::sort(pending_.begin(), pending_.end(), less);
  std::vector<Entry> merged;
  merged.reserve(entries_.size() + pending_.size());
  std::merge(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()),
             std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()),
             std::back_inserter(merged), less);
  entries_.swap(merged);
  pending_.clear();
  pending_keys_.clear();
  index_valid_ = false;
}

void NameList::Add(std::string text, ModelObject* object) {
  if (!sorted_) {
    const int i = static_cast<int>(entries_.size());
    entries_.push_back(Entry{std::move(text), object});
    // An append keeps the index: a text already present keeps its first
    // entry. Should the index fail to take it (memory ran out), the index
    // is dropped and the next look-up builds it again; the entry stands.
    if (index_valid_) {
      try {
        index_.emplace(entries_.back().Text, i);
      } catch (...) {
        index_valid_ = false;
      }
    }
    return;
  }
  if (Contains(text)) return;
  // A batch of one is merged at once by the next read; a small list takes
  // the text at its place straight away.
  if (pending_.empty() && entries_.size() < kIndexThreshold) {
    const size_t at = LowerBound(text);
    entries_.insert(entries_.begin() + static_cast<long>(at), Entry{std::move(text), object});
    return;
  }
  // Both or neither: a key without its entry would refuse the text for
  // good, an entry without its key would let it in twice.
  const auto key = pending_keys_.insert(text).first;
  try {
    pending_.push_back(Entry{std::move(text), object});
  } catch (...) {
    pending_keys_.erase(key);
    throw;
  }
}

void NameList::AddAll(std::vector<std::string> texts) {
  if (!sorted_) {
    for (auto& t : texts) Add(std::move(t));
    return;
  }
  Settle();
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
  Settle();
  if (index < 0) index = 0;
  if (index > Count()) index = Count();
  entries_.insert(entries_.begin() + index, Entry{std::move(text), object});
  index_valid_ = false;
}

void NameList::Delete(int index) {
  Settle();
  if (index < 0 || index >= Count()) return;
  if (!sorted_ && index_valid_) {
    // The index follows the deletion instead of being rebuilt by the next
    // look-up: the entries after it move down by one, and a text whose
    // first entry this was is next found at its following entry, if any.
    const std::string& text = entries_[static_cast<size_t>(index)].Text;
    auto it = index_.find(text);
    if (it != index_.end() && it->second == index) {
      int next = -1;
      for (size_t j = static_cast<size_t>(index) + 1; j < entries_.size(); ++j)
        if (EqualNoCase(entries_[j].Text, text)) {
          next = static_cast<int>(j);
          break;
        }
      if (next < 0) index_.erase(it);
      else it->second = next;
    }
    for (auto& entry : index_)
      if (entry.second > index) --entry.second;
  }
  entries_.erase(entries_.begin() + index);
}

}  // namespace velmor
