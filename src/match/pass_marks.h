// PassMarks<V>: what one pass of the pattern index notes about the ids it
// meets (the keys found in the input, the slots they name), each with a
// value. A pass meets a few of a mode's keys and slots, so they live in a
// small open-addressing table sized to what the largest pass so far met,
// not in arrays as long as the mode: a scratch of a mode of a million
// patterns is a few KB instead of 24 MB, for every pass running at once.
// Entries are stamped with the pass, so starting a pass clears nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace velmor {

template <class V>
class PassMarks {
 public:
  // Forgets every mark (in constant time but once in 2^32 passes).
  void NextPass() {
    count_ = 0;
    if (++stamp_ == 0) {
      for (Entry& e : table_) e.stamp = 0;
      stamp_ = 1;
    }
  }
  // The value marked for id this pass, or null.
  const V* Find(uint32_t id) const {
    if (table_.empty()) return nullptr;
    const size_t mask = table_.size() - 1;
    for (size_t i = Hash(id) & mask;; i = (i + 1) & mask) {
      const Entry& e = table_[i];
      if (e.stamp != stamp_) return nullptr;
      if (e.id == id) return &e.value;
    }
  }
  V* Find(uint32_t id) { return const_cast<V*>(static_cast<const PassMarks&>(*this).Find(id)); }
  // The value of id, made (value-initialized) when id is not marked yet;
  // fresh tells which.
  V& Mark(uint32_t id, bool& fresh) {
    if ((count_ + 1) * 2 > table_.size()) Grow();
    const size_t mask = table_.size() - 1;
    size_t i = Hash(id) & mask;
    while (table_[i].stamp == stamp_ && table_[i].id != id) i = (i + 1) & mask;
    Entry& e = table_[i];
    fresh = e.stamp != stamp_;
    if (fresh) {
      e.stamp = stamp_;
      e.id = id;
      e.value = V();
      ++count_;
    }
    return e.value;
  }
  V& Mark(uint32_t id) {
    bool fresh = false;
    return Mark(id, fresh);
  }

 private:
  struct Entry {
    uint32_t stamp = 0;
    uint32_t id = 0;
    V value{};
  };
  static size_t Hash(uint32_t id) {
    const uint32_t x = id * 0x9E3779B1u;
    return static_cast<size_t>(x ^ (x >> 15));
  }
  void Grow() {
    std::vector<Entry> old;
    old.swap(table_);
    table_.assign(old.empty() ? 64 : old.size() * 2, Entry());
    const uint32_t stamp = stamp_;
    // The new table's entries are unstamped; the live ones move over.
    count_ = 0;
    for (const Entry& e : old)
      if (e.stamp == stamp) Mark(e.id) = e.value;
  }

  std::vector<Entry> table_;  // a power of two long, at most half full
  size_t count_ = 0;
  uint32_t stamp_ = 1;
};

}  // namespace velmor
