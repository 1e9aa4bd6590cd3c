// Sessions in Redis, shared by every replica of `velmor serve` that names
// the same store. Per session, under keys that share the hash tag {ID}:
//
//   velmor:{ID}:s   hash: rec (the record), ver (its version, 1 at
//                   creation, one more with every write), ev (the number of
//                   the last event), eb (the bytes of the texts in e),
//                   dlv (the furthest event a stream read),
//                   own (the replica that wrote last), lis (when a stream
//                   last said it listens, ms of Redis's clock)
//   velmor:{ID}:l   the lease: a token, with an expiry
//   velmor:{ID}:q   replicas waiting for the lease, by ticket (arrival order)
//   velmor:{ID}:w   the same waiters by the time they are given up if they
//                   stop asking (a waiter that died leaves the queue)
//   velmor:{ID}:t   the ticket counter
//   velmor:{ID}:e   a stream of what the brain said by itself: the newest
//                   lines within --max-queued-lines and --max-queued-bytes,
//                   ids 0-N where N is the event's number (1, 2, ...: the
//                   lines missing before the first are the dropped ones)
//
// and for the limits on all sessions together (--max-sessions,
// --max-session-bytes), changed by the same scripts that write and remove:
//
//   velmor:sessions sorted set: every session by the time it expires
//   velmor:sizes    hash: every session's record size
//   velmor:bytes    the sum of those sizes
//
// A turn takes the lease (waiting its turn up to a bound), reads the
// record if the replica's copy is not the current version, runs, and
// writes the record with the turn's events in one script that checks the
// lease and the version first: a replica whose lease ran out while someone
// else wrote finds its write refused and must not answer. Every write
// sets the keys' expiry to the session TTL again.
//
// A replica whose copy proved current (as it does when the balancer sends
// each session to one replica) runs the turn without the lease and writes it in one script that also checks that no
// one holds or waits for the lease: one round trip a turn instead of two.
// Refused, the copy is dropped and the turn runs again under the lease;
// the client sees only the second run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "redis_client.h"
#include "serve_options.h"
#include "session_store.h"

namespace velmor::serve {

struct RedisStoreSettings {
  std::chrono::milliseconds Timeout{1000};    // any one Redis command
  std::chrono::milliseconds Lease{1000};      // a lease lasts this long unless renewed
  std::chrono::milliseconds LockWait{5000};   // a turn waits this long for the lease at most
  std::chrono::milliseconds Ttl{30LL * 24 * 3600 * 1000};  // an untouched session is removed after this
  size_t MaxEvents = 100;                     // entries each session's stream keeps
  size_t MaxEventBytes = 64 * 1024;           // and the most bytes of their texts
  std::string Replica;                        // this replica's name, in "own"
};

enum class LeaseStatus {
  Taken,
  NotFound,     // no such session
  Busy,         // the lease did not come within the wait (or at once, for a try)
  Unavailable,  // Redis cannot be reached, did not answer in time, or answered nonsense
};

// A lease held on a session: its token, the version the holder read.
// Unleased: no lease at all, for a turn run on a copy believed current
// (its write is refused, and the turn run again under the lease, when
// another replica holds the lease, waits for it or wrote since).
struct SessionLease {
  std::string Id;
  std::string Token;
  uint64_t Version = 0;
  bool Unleased = false;
  bool HasRecord = false;  // Record holds the stored bytes (the caller's copy was not current)
  std::string Record;
};

// What a replica keeps an eye on for a session it holds in memory.
struct SessionWatch {
  bool Exists = false;
  uint64_t Version = 0;
  std::string Owner;
  int64_t ListenedMsAgo = -1;  // -1: no stream has said it listens
};

struct StoredEvent {
  uint64_t Number = 0;
  std::string Text;
};

// The session store of the interface (records are the encoded records of
// session_record.h, checked when read), plus what only a shared store
// needs: leases, fenced turn writes with their events, event streams.
class RedisStore : public SessionStore {
 public:
  RedisStore(RedisAddress address, RedisStoreSettings settings, StoreLimits limits = {});
  ~RedisStore() override;
  RedisStore(const RedisStore&) = delete;
  RedisStore& operator=(const RedisStore&) = delete;

  // Reaches Redis, loads the scripts and starts renewing leases.
  StoreResult Open() override;
  StoreResult Close() override;
  // A write without a lease, fenced by the version alone.
  StoreResult Put(const SessionRecord& record) override;
  StoreResult Get(const std::string& id, SessionRecord& record) override;
  StoreResult Remove(const std::string& id, uint64_t version) override;
  // Redis removes what passed --session-ttl by itself (every write sets
  // the keys' expiry again).
  size_t Expire(int64_t, int64_t, const InUse&) override { return 0; }
  bool Durable() const override { return true; }
  StoreUsage Usage() override;
  const StoreLimits& Limits() const override { return limits_; }
  std::string Describe() const override;
  RedisStore* Shared() override { return this; }

  // Whether Redis answers now (readiness); false with why.
  bool Reachable(std::string& problem);

  // Takes the session's lease, waiting in arrival order up to LockWait
  // (wait false: only if free now, no queueing). The stored bytes come
  // back unless cached_version is the current one. retry_after: seconds.
  LeaseStatus Acquire(const std::string& id, uint64_t cached_version, bool wait, SessionLease& lease,
                      double& retry_after);
  // Writes bytes (the record of version lease.Version + 1) with the events
  // under the lease and releases it: Conflict when the version or the
  // lease moved on (nothing is written), NotFound, Unavailable. skipped
  // lines were said before the events and dropped unwritten: they take
  // their numbers all the same. Gives the number of the last event.
  StoreResult Commit(SessionLease& lease, const std::string& bytes, const std::vector<std::string>& events,
                     size_t skipped, uint64_t& last_event);
  void Release(SessionLease& lease);
  // The sessions as they stand, many at once (one round trip).
  StoreResult Watch(const std::vector<std::string>& ids, std::vector<SessionWatch>& out);

  // Events. Start: where a stream begins (after last_event_id when given
  // and not past the last event; else after what was delivered), and the
  // number of the last event.
  StoreResult EventStart(const std::string& id, bool has_last, uint64_t last_event_id, uint64_t& cursor,
                         uint64_t& last_event);
  // The events of many sessions after their cursors (id, cursor), waiting
  // up to block for the first (0: not at all); out holds the sessions
  // that had any, each with its events.
  StoreResult ReadEvents(const std::vector<std::pair<std::string, uint64_t>>& from, std::chrono::milliseconds block,
                         std::vector<std::pair<std::string, std::vector<StoredEvent>>>& out);
  // A stream read up to delivered and listens on: the owner keeps the
  // session awake meanwhile.
  StoreResult Listening(const std::string& id, uint64_t delivered);

  // Connections closed after an error, since the start.
  uint64_t Errors() const { return pool_.Failures(); }
  const RedisStoreSettings& Settings() const { return settings_; }
  const RedisAddress& Address() const { return pool_.Address(); }

 private:
  void KeepLeases();
  // Learns how far Redis's clock (the reply of TIME) is from this
  // replica's steady clock; gives Redis's time in ms (0 if none).
  int64_t LearnClock(const RedisValue& time, int64_t sent_ms, int64_t received_ms);
  std::string NewToken();
  StoreResult Write(const std::string& id, const std::string& token, bool free, uint64_t expected,
                    const std::string& bytes, const std::vector<std::string>& events, size_t skipped,
                    uint64_t& last_event);

  RedisPool pool_;
  const RedisStoreSettings settings_;
  const StoreLimits limits_;
  std::atomic<uint64_t> commits_{0}, failures_{0};
  static constexpr int64_t kNoOffset = INT64_MIN;
  std::atomic<int64_t> clock_offset_ms_{kNoOffset};  // Redis's ms minus SteadyMs()

  std::mutex leases_mutex_;
  std::condition_variable leases_wake_;
  bool stopping_ = false;
  // Leases held now, with when they were last renewed (steady ms).
  std::map<std::pair<std::string, std::string>, int64_t> held_;
  uint64_t next_token_ = 0;
  std::thread keeper_;
};

// The store that --store names, with the settings of options (and a
// replica name of host, pid and random digits when none is given); null
// with the problem when the address is wrong. Open() then connects.
std::unique_ptr<RedisStore> OpenRedisStore(const ServeOptions& options, std::string& problem);

}  // namespace velmor::serve
