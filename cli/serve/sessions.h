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

#include "serve_options.h"

namespace velmor::serve {

// Milliseconds of a steady clock.
int64_t NowMs();
// The first event id of a new session object.
uint64_t FirstEventId();

struct Session {
  explicit Session(std::string id) : Id(std::move(id)) {}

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
};

enum class Outcome {
  Ok,
  UnknownSession,  // no such session (or none any more)
  Full,            // MaxLive sessions and nowhere to put one
  RateLimited,
  Broken,          // the session's file could not be read back
  Failed,          // the brain could not be created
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

class SessionStore {
 public:
  explicit SessionStore(ServeOptions options);
  ~SessionStore();
  SessionStore(const SessionStore&) = delete;
  SessionStore& operator=(const SessionStore&) = delete;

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
};

}  // namespace velmor::serve
