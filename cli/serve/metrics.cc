// The Prometheus text format (version 0.0.4) of the server's metrics.
#include "metrics.h"

#include <charconv>

namespace velmor::serve {
namespace {

// Counts turns by outcome and duration, and renders those counts, the other counters and the
// caller's gauges as one text page. Turn files each duration in a single bucket, and Render adds
// the buckets up as it writes them. These names are indexed by TurnOutcome's value, so their order
// must follow the enum's.
constexpr const char* kOutcomeNames[] = {"ok",          "busy",       "conflict", "unavailable",
                                         "unknown",     "unreadable", "limited",  "other"};
// Catches a missing or extra name, but not two in the wrong order.
static_assert(sizeof kOutcomeNames / sizeof kOutcomeNames[0] == static_cast<size_t>(TurnOutcome::Count));

// The shortest text that reads back as v.
std::string Number(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating NUL, so r.ptr marks the end.
  return std::string(buf, r.ptr);
}

// Call once per metric name, before its samples. The help text goes in as is, so it must stay on
// one line.
void Head(std::string& out, const char* name, const char* type, const std::string& help) {
  out += "# HELP ";
  out += name;
  out += ' ';
  out += help;
  out += "\n# TYPE ";
  out += name;
  out += ' ';
  out += type;
  out += '\n';
}

void Counter(std::string& out, const char* name, const char* help, uint64_t value) {
  Head(out, name, "counter", help);
  out += name;
  out += ' ' + std::to_string(value) + '\n';
}

}  // namespace

void Metrics::Turn(TurnOutcome outcome, double seconds) {
  ++turns_[static_cast<size_t>(outcome)];
  // Bounds are inclusive, as le requires: with bounds 0.1 and 0.5, exactly 0.5 lands in the second
  // bucket. Anything above the last bound goes in the extra slot at kBuckets.size().
  size_t b = 0;
  while (b < kBuckets.size() && seconds > kBuckets[b]) ++b;
  ++buckets_[b];
  // The sum is kept in whole microseconds, so 0.25 s adds 250000; Render divides it back to
  // seconds.
  latency_micros_ += static_cast<uint64_t>(seconds * 1e6);
}

std::string Metrics::Render(
    uint64_t created, const std::vector<std::pair<std::pair<std::string, std::string>, double>>& gauges) const {
  std::string out;
  Head(out, "velmor_turns_total", "counter", "Turns (POST .../messages) answered, by outcome.");
  for (size_t i = 0; i < turns_.size(); ++i)
    out += std::string("velmor_turns_total{outcome=\"") + kOutcomeNames[i] + "\"} " + std::to_string(turns_[i]) + '\n';

  const char* h = "velmor_turn_duration_seconds";
  Head(out, h, "histogram", "Time from a turn's arrival to its answer, lease and store write included.");
  // Stored counts of 3, 2 and 1 are written as 3, 5 and 6.
  uint64_t cumulative = 0;
  for (size_t b = 0; b < kBuckets.size(); ++b) {
    cumulative += buckets_[b];
    out += std::string(h) + "_bucket{le=\"" + Number(kBuckets[b]) + "\"} " + std::to_string(cumulative) + '\n';
  }
  cumulative += buckets_[kBuckets.size()];
  out += std::string(h) + "_bucket{le=\"+Inf\"} " + std::to_string(cumulative) + '\n';
  out += std::string(h) + "_sum " + Number(latency_micros_ / 1e6) + '\n';
  // Reuses the running total, so the count equals the +Inf bucket.
  out += std::string(h) + "_count " + std::to_string(cumulative) + '\n';

  Counter(out, "velmor_sessions_created_total", "Sessions created.", created);
  Counter(out, "velmor_store_errors_total", "Store operations that failed (unreachable, timed out, refused).",
          store_errors_);
  Counter(out, "velmor_lock_waits_total", "Turns that waited for another replica's lease on their session.",
          lock_waits_);
  Counter(out, "velmor_stale_writes_total",
          "Writes refused because another replica wrote the session meanwhile (the reply was not sent).",
          stale_writes_);
  for (const auto& [name_help, value] : gauges) {
    Head(out, name_help.first.c_str(), "gauge", name_help.second);
    out += name_help.first + ' ' + Number(value) + '\n';
  }
  return out;
}

}  // namespace velmor::serve
