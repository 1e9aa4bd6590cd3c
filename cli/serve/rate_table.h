// Token buckets by key (a session id, a client address), kept apart from
// the sessions themselves so that a session that leaves memory and comes
// back, or a client that opens new sessions, starts with the bucket it
// left, not a full one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace velmor::serve {

class RateTable {
 public:
  // rate tokens a second, burst at most; rate 0: no limit.
  RateTable(double rate, double burst) : rate_(rate), burst_(burst) {}
  // Takes a token of key's bucket at now_ms; false and the seconds until
  // one is there when there is none.
  bool Take(const std::string& key, int64_t now_ms, double& retry_after);

 private:
  struct Bucket {
    double Tokens;
    int64_t At;
  };
  // Past this many keys, buckets that are full again are forgotten (a
  // forgotten bucket is a full one, so nothing changes for its key).
  static constexpr size_t kPruneAt = 100000;
  const double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace velmor::serve
