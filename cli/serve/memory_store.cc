// Records in memory, under one lock.
#include "memory_store.h"

#include "store_rules.h"

namespace velmor::serve {

// Keeps whole session records in a hash map, and every operation here holds the one mutex from
// lookup to change, so no other thread can slip between a version check and the write it allows.
// Put, Remove and Expire adjust bytes_ with the map, since CheckRoom and Usage read that total
// instead of summing the records.
StoreResult MemoryStore::Put(const SessionRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_.find(record.Id);
  const uint64_t stored = it == records_.end() ? 0 : it->second.Version;
  if (StoreResult v = CheckVersion(stored, record.Version); !v.ok()) return v;
  if (it == records_.end()) {
    if (StoreResult room = CheckRoom(limits_, records_.size(), bytes_, record.State.size()); !room.ok()) return room;
    it = records_.emplace(record.Id, record).first;
  } else {
    // The old size comes off before the assignment overwrites it: replacing 100 bytes with 130
    // moves bytes_ up by 30.
    bytes_ -= it->second.State.size();
    it->second = record;
  }
  bytes_ += record.State.size();
  ++puts_;
  return {};
}

StoreResult MemoryStore::Get(const std::string& id, SessionRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_.find(id);
  if (it == records_.end()) return {StoreStatus::NotFound, ""};
  record = it->second;
  return {};
}

StoreResult MemoryStore::Remove(const std::string& id, uint64_t version) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = records_.find(id);
  if (it == records_.end()) return {StoreStatus::NotFound, ""};
  // Version 0 skips the check and removes whatever is stored.
  if (version && it->second.Version != version) return StaleRemove(it->second.Version, version);
  bytes_ -= it->second.State.size();
  records_.erase(it);
  return {};
}

size_t MemoryStore::Expire(int64_t now_ms, int64_t ttl_ms, const InUse& in_use) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t removed = 0;
  for (auto it = records_.begin(); it != records_.end();) {
    // in_use runs under mutex_, so it must not call back into this store.
    if (it->second.WrittenMs < now_ms - ttl_ms && !in_use(it->first)) {
      bytes_ -= it->second.State.size();
      it = records_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

StoreUsage MemoryStore::Usage() {
  std::lock_guard<std::mutex> lock(mutex_);
  StoreUsage u;
  u.Sessions = records_.size();
  u.Bytes = bytes_;
  // Counts successful writes, replacements included, not records held.
  u.Records = puts_;
  return u;
}

}  // namespace velmor::serve
