// Token buckets by key.
#include "rate_table.h"

#include <algorithm>

namespace velmor::serve {

// Refills a key's bucket lazily from the time since its last call, then spends one token or
// reports the wait. One mutex guards the whole map.
bool RateTable::Take(const std::string& key, int64_t now_ms, double& retry_after) {
  if (rate_ <= 0) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  if (buckets_.size() >= kPruneAt) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      const double refilled = it->second.Tokens + (now_ms - it->second.At) / 1000.0 * rate_;
      it = refilled >= burst_ ? buckets_.erase(it) : std::next(it);
    }
  }
  auto [it, added] = buckets_.try_emplace(key, Bucket{burst_, now_ms});
  Bucket& b = it->second;
  if (!added) b.Tokens = std::min(burst_, b.Tokens + (now_ms - b.At) / 1000.0 * rate_);
  b.At = now_ms;
  if (b.Tokens >= 1) {
    b.Tokens -= 1;
    return true;
  }
  // At rate 2 with 0.5 tokens left, the wait is 0.5 / 2 = 0.25 s.
  retry_after = (1 - b.Tokens) / rate_;
  return false;
}

}  // namespace velmor::serve
