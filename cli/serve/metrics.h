// What `velmor serve` counts for GET /metrics, in the Prometheus text
// format: counters and a latency histogram updated lock-free by the
// request threads, and gauges read when the page is asked for.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace velmor::serve {

// The outcomes a turn is counted under (the "outcome" label).
enum class TurnOutcome { Ok, Busy, Conflict, Unavailable, Unknown, Unreadable, Limited, Other, Count };

class Metrics {
 public:
  // Upper bounds of the latency buckets, in seconds.
  static constexpr std::array<double, 12> kBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                   0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

  void Turn(TurnOutcome outcome, double seconds);
  void StoreError() { ++store_errors_; }
  void LockWait() { ++lock_waits_; }
  void StaleWrite() { ++stale_writes_; }

  uint64_t StoreErrors() const { return store_errors_; }

  // The page: every metric with its HELP and TYPE lines, the sessions
  // created so far, then the gauges given (name, help, value).
  std::string Render(uint64_t created,
                     const std::vector<std::pair<std::pair<std::string, std::string>, double>>& gauges) const;

 private:
  std::array<std::atomic<uint64_t>, static_cast<size_t>(TurnOutcome::Count)> turns_{};
  std::array<std::atomic<uint64_t>, kBuckets.size() + 1> buckets_{};  // the last: over every bound
  std::atomic<uint64_t> latency_micros_{0};
  std::atomic<uint64_t> store_errors_{0}, lock_waits_{0}, stale_writes_{0};
};

}  // namespace velmor::serve
