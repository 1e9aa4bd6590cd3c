// The conversations of `velmor serve`: one brain per session, created from
// the server's script, kept in memory while live and, with a sessions
// folder, written there as a snapshot and taken out of memory when idle or
// when more than MaxLive are live; the next request brings it back.
//
// Locks. Every library call on a session's brain is made holding the
// session's Mutex, so one session's calls run one at a time while other
// sessions run in parallel. The brain's output callback may run on the
// library's timer thread while that thread holds the library's own lock
// for the brain; it therefore takes only EventsMutex, which is never held
// while calling the library. The store's map lock is never held while
// waiting for a session's Mutex.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <velmor/velmor_brain.h>

#include "metrics.h"
#include "serve_options.h"

namespace velmor::serve {

class RedisStore;
struct SessionLease;

// Milliseconds of a steady clock.
int64_t NowMs();
// The first event id of a new session object.
uint64_t FirstEventId();

struct Session {
  explicit Session(std::string id, bool shared = false) : Id(std::move(id)), Shared(shared) {}

  const std::string Id;
  std::mutex Mutex;                  // held for every call into the library
  velmor_brain* Brain = nullptr;     // null while only on disk
  bool Gone = false;                 // evicted or deleted: look the id up again
  std::atomic<bool> Live{false};     // Brain is set (readable without Mutex)
  std::atomic<bool> Dirty{false};    // changed since it was last written
  std::atomic<int64_t> LastActive{0};   // ms of the last request
  std::atomic<int64_t> DirtySince{0};   // ms of the first unsaved change

  // The per-session rate limit: a bucket of Burst tokens refilled at Rate.
  std::mutex RateMutex;
  double Tokens = -1;  // -1: full
  int64_t TokensAt = 0;

  // What volition said, waiting for the event streams. Each stream keeps
  // its own position; Delivered is the furthest any stream has read, where
  // a new stream starts (so what was said while no one listened is heard).
  std::mutex EventsMutex;
  std::condition_variable EventsChanged;
  std::deque<std::pair<uint64_t, std::string>> Events;
  // Event ids count on from the wall clock's microseconds when the session
  // object was made, so that the ids of a session brought back from disk
  // (or after a restart) are above any id a client saw before.
  uint64_t NextEvent = FirstEventId();
  uint64_t Delivered = NextEvent - 1;
  int Subscribers = 0;
  bool Ended = false;  // the session is gone: streams end

  // In a store shared by replicas (--store): the record's version that
  // Brain was read from or last wrote, and what volition said since,
  // which goes into the store with the next write (streams read the
  // store, so nothing is heard before it is written).
  const bool Shared = false;
  std::atomic<uint64_t> Version{0};         // set under Mutex
  uint64_t UnreadableVersion = 0;           // a record that could not be read, not read again
  std::vector<std::string> Unwritten;       // under EventsMutex
  std::atomic<bool> HasUnwritten{false};
};

// While a request thread runs a library call for a session, the output
// that the call produces on this thread is the request's reply; output on
// any other thread (the timer's) is volition, an event. A Collecting
// object routes this thread's output for s into texts while it lives.
struct Collector {
  const Session* For = nullptr;
  std::vector<std::string>* Texts = nullptr;
};

class Collecting {
 public:
  Collecting(const Session& s, std::vector<std::string>& texts);
  ~Collecting();
  Collecting(const Collecting&) = delete;
  Collecting& operator=(const Collecting&) = delete;

 private:
  Collector collector_;
  Collector* previous_;
};

// A session is named in the log by the start of its id only: the id is
// what grants access to the conversation.
std::string ShortId(const std::string& id);

enum class Outcome {
  Ok,
  UnknownSession,  // no such session (or none any more)
  Full,            // MaxLive sessions and nowhere to put one
  RateLimited,
  Broken,          // the session's file could not be read back
  Failed,          // the brain could not be created
  Busy,            // another replica's turn held the session past the wait
  Conflict,        // another replica wrote the session meanwhile: this turn did not count
  StoreUnavailable,  // the store cannot be reached now
};

struct Reply {
  Outcome Result = Outcome::Ok;
  std::string Id;
  std::vector<std::string> Texts;
  double RetryAfter = 0;  // seconds, for RateLimited
};

struct SessionInfo {
  std::string Mode, State, Procedure, Step;
};

struct StoreStats {
  size_t Live = 0, Known = 0, Unsaved = 0;
  uint64_t Evicted = 0, Revived = 0, Saved = 0, SaveFailures = 0;
};

class Sessions {
 public:
  explicit Sessions(ServeOptions options);
  ~Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;

  // Starts the thread that writes and evicts idle sessions.
  void Start();
  // Ends every event stream now and refuses new ones (before the HTTP
  // server stops: it waits for its request threads).
  void StopStreams();
  // Stops the writer thread, ends every event stream, writes every changed session and
  // frees every brain. Called once, after the HTTP server has stopped.
  void Shutdown();

  Reply Create();
  Reply Message(const std::string& id, const std::string& text);
  Outcome Delete(const std::string& id);
  Outcome Describe(const std::string& id, SessionInfo& info, double& retry_after);

  // An event stream: Subscribe brings the session back if it is on disk
  // and gives the position to start at (after last_event_id when the
  // client sends one); Wait returns what was said after cursor, advancing
  // it, or nothing after timeout; false when the stream should end.
  std::shared_ptr<Session> Subscribe(const std::string& id, uint64_t last_event_id, bool has_last_event_id,
                                     uint64_t& cursor, Outcome& outcome, double& retry_after);
  bool Wait(Session& session, uint64_t& cursor, std::vector<std::pair<uint64_t, std::string>>& out,
            std::chrono::milliseconds timeout);
  void Unsubscribe(Session& session);

  StoreStats Stats();
  const ServeOptions& Options() const { return options_; }

  // With --store: connects and checks the store (false with a message;
  // the server does not start then).
  bool OpenSharedStore(std::string& problem);
  // Readiness for a load balancer: the store answers and the server is
  // not draining; false with the reason.
  bool Ready(std::string& why);
  void StartDraining() { draining_ = true; }
  // GET /metrics.
  std::string MetricsPage(size_t open_streams);

 private:
  // A session held with its Mutex locked and its brain in memory.
  struct Held {
    std::shared_ptr<Session> S;
    std::unique_lock<std::mutex> Lock;
  };

  std::string PathOf(const std::string& id) const;
  // The session object for id: the live one, or a new entry for one on
  // disk; null when there is none.
  std::shared_ptr<Session> Find(const std::string& id);
  // Takes one token of the session's bucket; false (and the wait) if none.
  bool TakeToken(Session& s, double& retry_after);
  // Finds, rate-limits, locks and revives.
  Outcome Hold(const std::string& id, Held& held, double& retry_after, bool limit = true);
  Reply LocalMessage(const std::string& id, const std::string& text);
  void DescribeHeld(Held& held, SessionInfo& info);
  velmor_brain* NewBrain(Session& s);
  bool Revive(Session& s);
  bool Save(Session& s);
  // With Mutex held: writes the session if needed and frees its brain.
  bool Evict(Session& s);
  // With Mutex held: frees the brain, removes the session from the map.
  void Drop(Session& s);
  void EndStreams(Session& s);
  void EnforceLiveLimit(const Session* keep);
  void Maintain();
  std::vector<std::shared_ptr<Session>> AllSessions();

  // The same for a store shared by replicas (shared_sessions.cc): a turn
  // takes the session's lease, reads the record when this replica's copy
  // is not the current one, runs, and writes the record with what
  // volition said before it answers.
  std::shared_ptr<Session> FindShared(const std::string& id, bool make);
  Outcome HoldShared(const std::string& id, Held& held, SessionLease& lease, double& retry_after, bool limit);
  Outcome WriteThrough(Session& s, SessionLease& lease);
  bool StoreNew(Session& s);
  std::string RecordOf(const Session& s, uint64_t version);
  Reply SharedMessage(const std::string& id, const std::string& text);
  Outcome SharedDescribe(const std::string& id, SessionInfo& info, double& retry_after);
  Outcome SharedDelete(const std::string& id);
  std::shared_ptr<Session> SharedSubscribe(const std::string& id, uint64_t last_event_id, bool has_last_event_id,
                                           uint64_t& cursor, Outcome& outcome, double& retry_after);
  bool SharedWait(Session& s, uint64_t& cursor, std::vector<std::pair<uint64_t, std::string>>& out,
                  std::chrono::milliseconds timeout);
  // With Mutex held: frees the brain; the conversation goes on in the store.
  void ReleaseLocal(Session& s);
  // The session is no longer in the store.
  void ForgetShared(const std::shared_ptr<Session>& s);
  void MaintainShared(int64_t now);
  void WriteVolition(const std::shared_ptr<Session>& s);

  const ServeOptions options_;
  std::mutex map_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions_;
  std::atomic<size_t> live_{0};
  std::atomic<uint64_t> evicted_{0}, revived_{0}, saved_{0}, save_failures_{0}, freed_{0};

  std::mutex maintain_mutex_;
  std::condition_variable maintain_wake_;
  bool stopping_ = false;
  std::atomic<bool> streams_stopping_{false};
  std::thread maintainer_;

  std::unique_ptr<RedisStore> shared_;
  Metrics metrics_;
  std::atomic<bool> draining_{false};
  int64_t watched_at_ = 0;
  std::string brain_identity_;  // in every record, checked when one is read
};

}  // namespace velmor::serve
