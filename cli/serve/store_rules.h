// The rules every store applies the same way: which version may follow
// the stored one, and when a new session is past the limits.
#pragma once

#include <cstdint>
#include <string>

#include "session_store.h"

namespace velmor::serve {

// stored: the stored version, 0 when there is none.
inline StoreResult CheckVersion(uint64_t stored, uint64_t next) {
  if (next == stored + 1) return {};
  return {StoreStatus::Conflict, "version " + std::to_string(next) + " does not follow the stored " +
                                     std::to_string(stored)};
}

// A Remove that names another version than the stored one.
inline StoreResult StaleRemove(uint64_t stored, uint64_t seen) {
  return {StoreStatus::Conflict,
          "the stored version is " + std::to_string(stored) + ", not " + std::to_string(seen)};
}

// Whether a new session of record_bytes fits beside what is stored.
inline StoreResult CheckRoom(const StoreLimits& limits, size_t sessions, uint64_t bytes, uint64_t record_bytes) {
  if (limits.MaxSessions && sessions >= limits.MaxSessions)
    return {StoreStatus::Full, "the store holds its most sessions (" + std::to_string(limits.MaxSessions) + ")"};
  if (limits.MaxBytes && bytes + record_bytes > limits.MaxBytes)
    return {StoreStatus::Full, "the store holds its most bytes (" + std::to_string(limits.MaxBytes) + ")"};
  return {};
}

}  // namespace velmor::serve
