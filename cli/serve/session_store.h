// Where `velmor serve` keeps its conversations: the session store.
//
// The server holds live conversations in memory; a store holds their
// records, the durable form of each session, so that a session can leave
// memory and come back, survive a restart, or (with a shared store) be
// served by another process. Every implementation keeps the contract below;
// the server calls it from many threads at once.
//
// Implementations: MemoryStore (memory_store.h: records in this process,
// lost when it stops) and DirStore (dir_store.h: `--sessions DIR`, a
// journal with group commit plus one file a session). Another store (Redis,
// say) implements the same class and is chosen by OpenStore.
//
// RECORDS. A SessionRecord is the session's id, the identity of the brain
// it was made for, a version, the time it was written and the session's
// state as opaque bytes (today a snapshot text of the engine's; the store
// never looks inside). Written out (session_record.h), a record is framed as
//
//   Velmor-Session-Record 1\n
//   id <32 hex digits>\n
//   brain <the brain's identity>\n
//   version <decimal>\n
//   written <Unix time in ms, decimal>\n
//   state <byte count, decimal>\n
//   <exactly that many bytes of state>\n
//   checksum <16 hex digits>\n
//
// where the checksum is XXH3-64 (libxxhash) of every byte before the word
// "checksum". A record whose framing, length or checksum fails, or whose id
// is not the one asked for, is Unreadable; the caller also compares the
// brain identity with its own. Stores that keep bytes keep these bytes, so
// a record can be checked wherever it is read.
//
// VERSIONS. A new session's first record has version 1; every later Put
// of that session carries the stored version plus one. Put refuses
// (Conflict) a record whose version is not exactly one above the stored
// one (or 1 when none is stored): a writer whose view is stale cannot
// overwrite a newer record. Remove takes the version it last saw the same
// way (0: whatever is stored).
//
// DURABILITY. When Durable() is true, Put and Remove return only once what
// they did survives a crash of the process and of the machine (a journal
// flushed to disk, a write-through to a server that has it); the server
// sends a turn's reply only after that. A failure (disk full, I/O error,
// store unreachable) is Unavailable and nothing is stored: the record that
// was there stays the current one. A store that is not durable (memory)
// keeps records for as long as the process lives.
//
// LIMITS. Put of a new session (version 1) is Full when the store holds
// Limits().MaxSessions records already, or when its records' bytes would
// pass Limits().MaxBytes; records of existing sessions are never refused
// for size. Expire removes records not written for ttl_ms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmor::serve {

struct SessionRecord {
  std::string Id;         // the session's id: 32 lower-case hex digits
  std::string Brain;      // identity of the brain the state belongs to
  uint64_t Version = 0;   // 1 for a new session, +1 for each change
  int64_t WrittenMs = 0;  // Unix time in ms when written (expiry counts from it)
  std::string State;      // the conversation, as opaque bytes
};

enum class StoreStatus {
  Ok,
  NotFound,     // no record for the id
  Unreadable,   // a record is there but cannot be trusted (Detail says why)
  Conflict,     // the version is not the one that follows the stored one
  Full,         // a new session past MaxSessions or MaxBytes
  Unavailable,  // the store could not do it now (disk full, I/O, unreachable)
};

struct StoreResult {
  StoreStatus Status = StoreStatus::Ok;
  std::string Detail;  // for the log: why, in a few words
  bool ok() const { return Status == StoreStatus::Ok; }
};

struct StoreLimits {
  size_t MaxSessions = 0;  // 0: no limit
  uint64_t MaxBytes = 0;   // bytes of all records together; 0: no limit
};

struct StoreUsage {
  size_t Sessions = 0;
  uint64_t Bytes = 0;
  uint64_t Commits = 0;      // group commits (flushes) so far
  uint64_t Records = 0;      // records those commits carried
  uint64_t Failures = 0;     // Puts and Removes answered Unavailable
};

class RedisStore;

class SessionStore {
 public:
  virtual ~SessionStore() = default;

  // Prepares the store (a folder's journal is replayed, leftovers cleared).
  // Not Ok: the server does not start; Detail says why.
  virtual StoreResult Open() = 0;
  // Writes what is pending and releases the store; called once, at stop.
  // Not Ok when something could not be written (Detail names it).
  virtual StoreResult Close() = 0;

  virtual StoreResult Put(const SessionRecord& record) = 0;
  virtual StoreResult Get(const std::string& id, SessionRecord& record) = 0;
  virtual StoreResult Remove(const std::string& id, uint64_t version) = 0;
  // Removes every record written before now_ms - ttl_ms, except those of
  // sessions for which in_use says true (live ones, whose record is older
  // than their last turn when the store is not durable); returns how many.
  using InUse = std::function<bool(const std::string& id)>;
  virtual size_t Expire(int64_t now_ms, int64_t ttl_ms, const InUse& in_use) = 0;

  virtual bool Durable() const = 0;
  virtual StoreUsage Usage() = 0;
  virtual const StoreLimits& Limits() const = 0;
  // What the start-up banner says: "in memory only", "kept in DIR".
  virtual std::string Describe() const = 0;
  // A store that several servers share also orders a session's turns
  // across them (leases), writes a turn's events with its record and
  // serves event streams (redis_store.h); null for a store of one process.
  virtual RedisStore* Shared() { return nullptr; }
};

// The store that `--sessions` names: empty for memory, else a folder.
std::unique_ptr<SessionStore> OpenStore(const std::string& where, const StoreLimits& limits);

}  // namespace velmor::serve
