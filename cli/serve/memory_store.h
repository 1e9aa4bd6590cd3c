// The store without `--sessions`: records kept in this process's memory.
// Not durable; a conversation that leaves memory (evicted past --max-live)
// comes back from here while the server runs.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "session_store.h"

namespace velmor::serve {

class MemoryStore : public SessionStore {
 public:
  explicit MemoryStore(StoreLimits limits) : limits_(limits) {}

  StoreResult Open() override { return {}; }
  StoreResult Close() override { return {}; }
  StoreResult Put(const SessionRecord& record) override;
  StoreResult Get(const std::string& id, SessionRecord& record) override;
  StoreResult Remove(const std::string& id, uint64_t version) override;
  size_t Expire(int64_t now_ms, int64_t ttl_ms, const InUse& in_use) override;
  bool Durable() const override { return false; }
  StoreUsage Usage() override;
  const StoreLimits& Limits() const override { return limits_; }
  std::string Describe() const override { return "in memory only (lost when the server stops)"; }

 private:
  const StoreLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, SessionRecord> records_;
  uint64_t bytes_ = 0;
  uint64_t puts_ = 0;
};

}  // namespace velmor::serve
