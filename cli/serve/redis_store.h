// Sessions in Redis, shared by every replica of `velmor serve` that names
// the same store. Per session, under keys that share the hash tag {ID}:
//
//   velmor:{ID}:s   hash: rec (the record), ver (its version, 1 at
//                   creation, one more with every write), ev (the number of
//                   the last event), dlv (the furthest event a stream read),
//                   own (the replica that wrote last), lis (when a stream
//                   last said it listens, ms of Redis's clock)
//   velmor:{ID}:l   the lease: a token, with an expiry
//   velmor:{ID}:q   replicas waiting for the lease, by ticket (arrival order)
//   velmor:{ID}:w   the same waiters by the time they are given up if they
//                   stop asking (a waiter that died leaves the queue)
//   velmor:{ID}:t   the ticket counter
//   velmor:{ID}:e   a stream of what the brain said by itself, the last
//                   100 entries, ids 0-N where N is the event's number
//
// A turn takes the lease (waiting its turn up to a bound), reads the
// record if the replica's copy is not the current version, runs, and
// writes the record with the turn's events in one script that checks the
// lease and the version first: a replica whose lease ran out while someone
// else wrote finds its write refused and must not answer. Every write
// sets the keys' expiry to the session TTL again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "redis_client.h"

namespace velmor::serve {

struct RedisStoreSettings {
  std::chrono::milliseconds Timeout{1000};    // any one Redis command
  std::chrono::milliseconds Lease{2000};      // a lease lasts this long unless renewed
  std::chrono::milliseconds LockWait{5000};   // a turn waits this long for the lease at most
  std::chrono::milliseconds Ttl{30LL * 24 * 3600 * 1000};  // an untouched session is removed after this
  size_t MaxEvents = 100;                     // entries each session's stream keeps
  std::string Replica;                        // this replica's name, in "own"
};

enum class StoreStatus {
  Ok,
  Unknown,      // no such session
  Busy,         // the lease did not come within the wait (or at once, for a try)
  Stale,        // the version or the lease moved on: the write was refused
  Unavailable,  // Redis cannot be reached or did not answer in time
  Corrupt,      // Redis answered with something this server did not write
};

const char* StoreStatusText(StoreStatus s);

// A lease held on a session: its token, the version the holder read.
struct SessionLease {
  std::string Id;
  std::string Token;
  int64_t Version = 0;
  bool HasRecord = false;  // Record was read (the caller's copy was not current)
  std::string Record;
};

// What a replica keeps an eye on for a session it holds in memory.
struct SessionWatch {
  bool Exists = false;
  int64_t Version = 0;
  std::string Owner;
  int64_t ListenedMsAgo = -1;  // -1: no stream has said it listens
};

struct StoredEvent {
  uint64_t Number = 0;
  std::string Text;
};

class RedisStore {
 public:
  RedisStore(RedisAddress address, RedisStoreSettings settings);
  ~RedisStore();
  RedisStore(const RedisStore&) = delete;
  RedisStore& operator=(const RedisStore&) = delete;

  // Reaches Redis and loads the scripts: false with a message.
  bool Check(std::string& problem);
  // Starts the thread that renews the leases of long turns.
  void Start();
  void Stop();

  // A new session's record, version 1; durable when this returns Ok.
  StoreStatus Create(const std::string& id, const std::string& record);
  // Takes the session's lease, waiting in arrival order up to LockWait
  // (wait false: only if free now, no queueing). The record comes back
  // unless cached_version is the current one. retry_after: seconds.
  StoreStatus Acquire(const std::string& id, int64_t cached_version, bool wait, SessionLease& lease,
                      double& retry_after);
  // Writes the record and the events under the lease and releases it;
  // Stale when someone else wrote since (the record is then unchanged).
  // Gives the new version and the number of the last event.
  StoreStatus Commit(SessionLease& lease, const std::string& record, const std::vector<std::string>& events,
                     int64_t& version, uint64_t& last_event);
  void Release(SessionLease& lease);
  // Removes every key of the session; existed: it was there.
  StoreStatus Delete(const std::string& id, bool& existed);
  // The session as it stands, for many at once (one round trip).
  StoreStatus Watch(const std::vector<std::string>& ids, std::vector<SessionWatch>& out);

  // Events. Start: where a stream begins (after last_event_id when given
  // and not past the last event; else after what was delivered).
  StoreStatus EventStart(const std::string& id, bool has_last, uint64_t last_event_id, uint64_t& cursor);
  // Waits up to timeout for events after cursor; an empty list on timeout.
  StoreStatus ReadEvents(const std::string& id, uint64_t cursor, std::chrono::milliseconds timeout,
                         std::vector<StoredEvent>& out);
  // A stream read up to delivered, and listens on: the owner keeps the
  // session awake meanwhile.
  StoreStatus Listening(const std::string& id, uint64_t delivered);

  // Commands that failed on the connection (not refusals), since the start.
  uint64_t Errors() const { return pool_.Failures(); }
  uint64_t LockWaits() const;
  const RedisStoreSettings& Settings() const { return settings_; }
  const RedisAddress& Address() const { return pool_.Address(); }

 private:
  void KeepLeases();
  std::string NewToken();

  RedisPool pool_;
  const RedisStoreSettings settings_;

  std::mutex leases_mutex_;
  std::condition_variable leases_wake_;
  bool stopping_ = false;
  // Leases held now, with when they were last renewed (steady ms).
  std::map<std::pair<std::string, std::string>, int64_t> held_;
  uint64_t next_token_ = 0;
  uint64_t lock_waits_ = 0;
  std::thread keeper_;
};

}  // namespace velmor::serve
