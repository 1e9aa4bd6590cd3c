// The conversations of `velmor serve`: live sessions in memory, each with
// its brain (session_brain.h), and their records in a store
// (session_store.h). A session's record is its durable form: with a
// durable store every turn is in the store before its reply is sent, and a
// new session before its id is given out; a session leaves memory when
// idle or past MaxLive and comes back from its record with the next
// request.
//
// Locks. Every call into a session's brain, and every store write of it,
// is made holding the session's Mutex, so one session's turns run one at a
// time, in order, while other sessions run in parallel. The brain's output
// callback may run on the library's timer thread while that thread holds
// the library's own lock for the brain; it therefore takes only
// EventsMutex, which is never held while calling the library. The map lock
// is never held while waiting for a session's Mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "metrics.h"
#include "rate_table.h"
#include "redis_store.h"
#include "serve_options.h"
#include "session_brain.h"
#include "session_events.h"
#include "session_store.h"

namespace velmor::serve {

// Milliseconds of a steady clock, and of the wall clock.
int64_t NowMs();
int64_t WallMs();

struct Session {
  Session(std::string id, const ServeOptions& options);

  const std::string Id;
  const ServeOptions& Options;
  std::mutex Mutex;                      // held for every brain call and store write
  std::unique_ptr<SessionBrain> Brain;   // null while only in the store
  bool Gone = false;                     // left the map: look the id up again
  uint64_t Version = 0;                  // of its record in the store (0: none)
  // Shared store: a turn under the lease found this copy current and no
  // one is known to have written past it since, so turns here may run
  // without the lease (under Mutex; false again when the copy goes).
  bool Proven = false;
  std::atomic<bool> Live{false};         // Brain is set (readable without Mutex)
  std::atomic<bool> Dirty{false};        // changed since its record was written
  std::atomic<int64_t> LastActive{0};    // ms of the last request
  std::atomic<int64_t> DirtySince{0};    // ms of the first change not written
  std::atomic<int64_t> LastWritten{0};   // ms of the last record written

  // What volition said, waiting for the event streams (bounded in lines
  // and bytes; the oldest go first, leaving a mark). Each stream keeps its
  // own position; Delivered is the furthest any stream has read, where a
  // new stream starts (so what was said while no one listened is heard).
  std::mutex EventsMutex;
  std::deque<SessionEvent> Events;
  size_t EventBytes = 0;
  // Event ids count on from the wall clock's microseconds when the session
  // object was made, so that the ids of a session brought back from its
  // record (or after a restart) are above any id a client saw before.
  uint64_t NextEvent;
  uint64_t Delivered;
  int Subscribers = 0;
  bool Ended = false;  // the session left memory or ended: streams end
  std::vector<std::pair<const void*, std::function<void()>>> Listeners;

  // In a store shared by replicas (--store): what volition said since the
  // record was last written, which goes into the store with the next
  // write (streams read the store, so nothing is heard before it is
  // there), bounded as Events are (its mark: lines dropped before they
  // were written, which the write numbers all the same); and how far this
  // replica has copied the store's events into Events (under EventsMutex).
  std::deque<SessionEvent> Unwritten;
  size_t UnwrittenBytes = 0;
  std::atomic<bool> HasUnwritten{false};
  uint64_t Pumped = 0;
  int64_t ListenedAt = 0;      // ms when this replica last told the store it listens
  uint64_t ToldDelivered = 0;  // the Delivered it told then
};

enum class Outcome {
  Ok,
  UnknownSession,    // no such session (or none any more)
  Full,              // as many sessions as allowed
  RateLimited,
  Broken,            // the session's record cannot be trusted or read back
  StoreUnavailable,  // the store could not write or read it now
  TooManyStreams,
  Failed,            // the brain could not be created
  Busy,              // another replica's turn of the session held it past the wait
  Conflict,          // another replica wrote the session meanwhile: this turn did not count
};

struct Reply {
  Outcome Result = Outcome::Ok;
  std::string Id;
  std::vector<std::string> Texts;
  double RetryAfter = 0;  // seconds, for RateLimited
  bool CutShort = false;  // the turn ran out of its work budget (or memory)
};

struct SessionStats {
  size_t Live = 0, Known = 0, Unsaved = 0, Broken = 0, Streams = 0;
  uint64_t Evicted = 0, Revived = 0, Created = 0, Expired = 0, WriteFailures = 0;
  StoreUsage Store;
};

// An open event stream of one session.
class Subscription {
 public:
  Subscription(class Sessions& owner, std::shared_ptr<Session> session, uint64_t cursor, std::string client);
  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  // Appends what came after the stream's position; false when it is over.
  bool Take(std::vector<SessionEvent>& out);
  // notify runs (on any thread, under the session's EventsMutex) when
  // there is more to take or the stream ends.
  void Listen(std::function<void()> notify);
  void Close();

 private:
  Sessions& owner_;
  std::shared_ptr<Session> session_;
  uint64_t cursor_;
  const std::string client_;
  bool closed_ = false;
};

class Sessions {
 public:
  Sessions(ServeOptions options, BrainSource source, SessionStore& store);
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Starts the thread that writes, evicts and expires sessions.
  void Start();
  // Ends every event stream now and refuses new ones.
  void StopStreams();
  // Stops the thread, writes what is not written, and takes every brain
  // out of memory (ending the conversations when the store is not
  // durable). False when something could not be written (each is logged).
  bool Shutdown();

  Reply Create(const std::string& client);
  Reply Message(const std::string& id, const std::string& text);
  Outcome Delete(const std::string& id);
  Outcome Describe(const std::string& id, SessionInfo& info, double& retry_after);
  std::shared_ptr<Subscription> Subscribe(const std::string& id, const std::string& client, uint64_t last_event_id,
                                          bool has_last_event_id, Outcome& outcome, double& retry_after);

  SessionStats Stats();
  const ServeOptions& Options() const { return options_; }

  // Readiness for a load balancer: the store answers and the server does
  // not drain; false with the reason.
  bool Ready(std::string& why);
  void StartDraining() { draining_ = true; }
  // GET /metrics, in the Prometheus text format.
  std::string MetricsPage();

 private:
  friend class Subscription;
  struct Held {
    std::shared_ptr<Session> S;
    std::unique_lock<std::mutex> Lock;
    SessionLease Lease;  // with a shared store: the session's lease, held for the turn
  };

  static void OnOutput(void* user, const char* text);
  static void OnMessage(void* user, const char* text);
  std::shared_ptr<Session> Find(const std::string& id, Outcome& why);
  Outcome Hold(const std::string& id, Held& held, double& retry_after, bool limit = true);
  Outcome Revive(Session& s);
  // With Mutex held: writes the session's record; false when it failed.
  StoreResult Write(Session& s);
  // With Mutex held: writes if needed and takes the brain out of memory.
  bool Evict(Session& s);
  // With Mutex held: takes the brain out of memory and forgets the
  // session; end_conversation runs its Finalize clauses (deleted, expired,
  // or a stop without a durable store), else the next request brings its
  // last record back (after a failed write, at a durable stop).
  void Release(Session& s, bool end_conversation);
  void Unmap(Session& s);
  void MarkBroken(const std::string& id, const std::string& why);
  // Logs a store failure, at most one line a second (a full disk fails
  // every request: the log says so, and how often, without flooding).
  void LogStoreFailure(const std::string& text);
  bool IsBroken(const std::string& id);
  void EndStreams(Session& s);
  void EnforceLiveLimit(const Session* keep);
  size_t KnownSessions();
  void Maintain();
  std::vector<std::shared_ptr<Session>> AllSessions();
  Reply Turn(const std::string& id, const std::string& text);
  // With Mutex held: the brain's reply to text, collected into texts;
  // false when the turn was cut short.
  bool Speak(Session& s, const std::string& text, std::vector<std::string>& texts);
  // With map_mutex_ held: counts a new stream of s for client, or false
  // past one of the limits.
  bool TakeStreamSlot(Session& s, const std::string& client);

  // The same with a store shared by replicas (shared_sessions.cc): a turn
  // takes the session's lease, reads the record when this replica's copy
  // is not the current one, runs, and writes the record with what
  // volition said before it answers.
  // unleased: a current copy here is held without the lease.
  Outcome HoldShared(const std::string& id, Held& held, double& retry_after, bool limit, bool unleased = false);
  Reply SharedTurn(const std::string& id, const std::string& text);
  Outcome WriteThrough(Session& s, SessionLease& lease);
  std::shared_ptr<Subscription> SubscribeShared(const std::string& id, const std::string& client,
                                                uint64_t last_event_id, bool has_last_event_id, Outcome& outcome,
                                                double& retry_after);
  // With Mutex held: frees the brain; the conversation goes on in the store.
  void ReleaseLocal(Session& s);
  // The session is no longer in the store.
  void ForgetShared(const std::shared_ptr<Session>& s);
  void MaintainShared(int64_t now);
  void WriteVolition(const std::shared_ptr<Session>& s);
  // Copies events of the store into the Events of the sessions streams
  // listen to here, so that Subscription reads them as it reads its own.
  void PumpEvents();
  // events: what the store holds after the event after; a gap before
  // the first means the store dropped the lines in it. last: the store's
  // last event number when known (0: not known).
  void AddStoredEvents(Session& s, uint64_t after, std::vector<StoredEvent>& events, uint64_t last = 0);

  const ServeOptions options_;
  const BrainSource source_;
  SessionStore& store_;
  std::mutex map_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  std::unordered_map<std::string, std::string> broken_;  // id -> why, under map_mutex_
  std::unordered_map<std::string, int> client_streams_;  // under map_mutex_
  size_t streams_ = 0;                                   // under map_mutex_
  RateTable session_rate_, create_rate_;
  std::mutex log_mutex_;
  int64_t logged_at_ = 0;
  uint64_t unlogged_ = 0;
  std::atomic<size_t> live_{0};
  std::atomic<uint64_t> evicted_{0}, revived_{0}, created_{0}, expired_{0}, write_failures_{0}, freed_{0};

  std::mutex maintain_mutex_;
  std::condition_variable maintain_wake_;
  bool stopping_ = false;
  std::atomic<bool> streams_stopping_{false};
  std::thread maintainer_;

  RedisStore* const shared_;  // the store, when several replicas share it
  Metrics metrics_;
  std::atomic<bool> draining_{false};
  int64_t watched_at_ = 0;
  std::thread pump_;
};

}  // namespace velmor::serve
