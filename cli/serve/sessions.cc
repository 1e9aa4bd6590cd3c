// Sessions of `velmor serve`: creation, turns and their records, event
// queues, eviction and revival, expiry, and the thread that writes
// volition's changes and takes idle sessions out of memory.
#include "sessions.h"

#include <algorithm>
#include <iostream>
#include <tuple>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "session_id.h"

namespace velmor::serve {

// Keeps one brain per session and moves it between memory and its snapshot file. Hold is the way
// in for Message, Describe and Subscribe: it looks the session up, locks its Mutex and, where the
// brain is missing, reads it back from disk. What a brain says arrives in OnOutput, which puts it
// in the reply of the calling thread or in the event queue that Wait drains. Maintain saves
// changed sessions and evicts or drops idle ones. A session's Mutex is taken before map_mutex_ or
// EventsMutex, and a session marked Gone must be looked up again.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

namespace {

// Counts from the wall clock, so a later call, even after a restart, gives a higher id unless the
// system clock was set back; the steady clock of NowMs may start over at a reboot.
uint64_t FirstEventId() {
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count()) +
         1;
}

// Sessions the server remembers as unreadable, so that a bad record is
// read and logged once, not on every request for it.
constexpr size_t kMaxBroken = 100000;

// While a request thread runs a library call for a session, the output
// that the call produces on this thread is the request's reply; output on
// any other thread (the timer's) is volition, an event.
struct Collector {
  const Session* For = nullptr;
  std::vector<std::string>* Texts = nullptr;
};
thread_local Collector* tl_collector = nullptr;

class Collecting {
 public:
  Collecting(const Session& s, std::vector<std::string>& texts) : collector_{&s, &texts} {
    previous_ = tl_collector;
    tl_collector = &collector_;
  }
  ~Collecting() { tl_collector = previous_; }
  Collecting(const Collecting&) = delete;
  Collecting& operator=(const Collecting&) = delete;

 private:
  Collector collector_;
  Collector* previous_;
};

// Spaces and control characters, up to code 32, count as blank. Without the cast, a UTF-8 byte
// such as 0xC3 would be -61 where char is signed and pass for blank.
bool IsBlank(const char* text) {
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) > 32) return false;
  return true;
}

// A session is named in the log by the start of its id only: the id is
// what grants access to the conversation.
std::string ShortId(const std::string& id) { return id.substr(0, 8) + "..."; }

}  // namespace

Session::Session(std::string id, const ServeOptions& options)
    : Id(std::move(id)), Options(options), NextEvent(FirstEventId()), Delivered(NextEvent - 1) {}

// ---- Event streams -----------------------------------------------------------------------

Subscription::Subscription(Sessions& owner, std::shared_ptr<Session> session, uint64_t cursor, std::string client)
    : owner_(owner), session_(std::move(session)), cursor_(cursor), client_(std::move(client)) {}

Subscription::~Subscription() { Close(); }

bool Subscription::Take(std::vector<SessionEvent>& out) {
  Session& s = *session_;
  std::lock_guard<std::mutex> lock(s.EventsMutex);
  for (const SessionEvent& e : s.Events)
    if (e.Id > cursor_) out.push_back(e);
  if (!out.empty()) {
    cursor_ = std::max(cursor_, out.back().Id);
    s.Delivered = std::max(s.Delivered, cursor_);
  }
  return !s.Ended && !owner_.streams_stopping_ && !closed_;
}

void Subscription::Listen(std::function<void()> notify) {
  std::lock_guard<std::mutex> lock(session_->EventsMutex);
  session_->Listeners.emplace_back(this, std::move(notify));
}

void Subscription::Close() {
  {
    std::lock_guard<std::mutex> lock(session_->EventsMutex);
    if (closed_) return;
    closed_ = true;
    --session_->Subscribers;
    auto& l = session_->Listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [this](const auto& p) { return p.first == this; }), l.end());
  }
  session_->LastActive = NowMs();  // idle from now, not from the last message
  std::lock_guard<std::mutex> lock(owner_.map_mutex_);
  --owner_.streams_;
  if (--owner_.client_streams_[client_] <= 0) owner_.client_streams_.erase(client_);
}

void Sessions::OnOutput(void* user, const char* text) {
  auto* s = static_cast<Session*>(user);
  if (tl_collector && tl_collector->For == s) {
    if (!IsBlank(text)) tl_collector->Texts->push_back(text);
    return;
  }
  if (!s->Options.Store.empty()) {
    // A shared store: heard once it is in the store, with the next write.
    if (IsBlank(text)) return;
    std::lock_guard<std::mutex> lock(s->EventsMutex);
    auto& u = s->Unwritten;
    u.push_back({u.empty() ? 1 : u.back().Id + 1, text, 0});
    s->UnwrittenBytes += u.back().Text.size();
    TrimEvents(u, s->UnwrittenBytes, s->Options.MaxQueuedLines, s->Options.MaxQueuedBytes);
    s->HasUnwritten = true;
    return;
  }
  // Volition changed the brain: its record must be written again.
  if (!s->Dirty.exchange(true)) s->DirtySince = NowMs();
  if (IsBlank(text)) return;
  const ServeOptions& o = s->Options;
  std::lock_guard<std::mutex> lock(s->EventsMutex);
  s->Events.push_back({s->NextEvent++, text, 0});
  s->EventBytes += s->Events.back().Text.size();
  TrimEvents(s->Events, s->EventBytes, o.MaxQueuedLines, o.MaxQueuedBytes);
  for (auto& [who, notify] : s->Listeners) notify();
}

void Sessions::OnMessage(void* user, const char* text) {
  auto* s = static_cast<Session*>(user);
  std::cerr << "velmor serve: session " << ShortId(s->Id) << ": " << text << "\n";
}

// ---- The store of sessions ----------------------------------------------------------------

Sessions::Sessions(ServeOptions options, BrainSource source, SessionStore& store)
    : options_(std::move(options)),
      source_(std::move(source)),
      store_(store),
      session_rate_(options_.Rate, options_.Burst),
      create_rate_(options_.CreateRate, options_.CreateBurst),
      shared_(store.Shared()) {}

Sessions::~Sessions() { Shutdown(); }

void Sessions::Start() {
  maintainer_ = std::thread([this] { Maintain(); });
  if (shared_) pump_ = std::thread([this] { PumpEvents(); });
}

std::vector<std::shared_ptr<Session>> Sessions::AllSessions() {
  std::lock_guard<std::mutex> lock(map_mutex_);
  std::vector<std::shared_ptr<Session>> all;
  all.reserve(sessions_.size());
  for (auto& [id, s] : sessions_) all.push_back(s);
  return all;
}

void Sessions::MarkBroken(const std::string& id, const std::string& why) {
  std::lock_guard<std::mutex> lock(map_mutex_);
  if (broken_.size() >= kMaxBroken) broken_.erase(broken_.begin());
  if (!broken_.emplace(id, why).second) return;
  std::cerr << "velmor serve: session " << ShortId(id) << " cannot be read back from its record ("
            << store_.Describe() << "): " << why << "; it is left as it is and refused until the server restarts\n";
}

void Sessions::LogStoreFailure(const std::string& text) {
  std::lock_guard<std::mutex> lock(log_mutex_);
  const int64_t now = NowMs();
  if (logged_at_ && now - logged_at_ < 1000) {
    ++unlogged_;
    return;
  }
  std::cerr << "velmor serve: " << text;
  if (unlogged_) std::cerr << " (and " << unlogged_ << " more store failures in the last seconds)";
  std::cerr << "\n";
  logged_at_ = now;
  unlogged_ = 0;
}

bool Sessions::IsBroken(const std::string& id) {
  std::lock_guard<std::mutex> lock(map_mutex_);
  return broken_.count(id) > 0;
}

std::shared_ptr<Session> Sessions::Find(const std::string& id, Outcome& why) {
  why = Outcome::UnknownSession;
  if (!LooksLikeSessionId(id)) return nullptr;
  std::lock_guard<std::mutex> lock(map_mutex_);
  if (broken_.count(id)) {
    why = Outcome::Broken;
    return nullptr;
  }
  auto [it, added] = sessions_.try_emplace(id);
  // A new entry is only a place to revive into: Revive asks the store.
  if (added) it->second = std::make_shared<Session>(id, options_);
  return it->second;
}

void Sessions::Unmap(Session& s) {
  s.Gone = true;
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = sessions_.find(s.Id);
  if (it != sessions_.end() && it->second.get() == &s) sessions_.erase(it);
}

Outcome Sessions::Hold(const std::string& id, Held& held, double& retry_after, bool limit) {
  if (shared_) return HoldShared(id, held, retry_after, limit);
  if (limit && !session_rate_.Take(id, NowMs(), retry_after)) return Outcome::RateLimited;
  // A session found gone left memory or ended in the meantime: look again
  // (one that left memory is then in the store).
  for (int attempt = 0; attempt < 8; ++attempt) {
    Outcome why;
    std::shared_ptr<Session> s = Find(id, why);
    if (!s) return why;
    std::unique_lock<std::mutex> lock(s->Mutex);
    if (s->Gone) continue;
    if (!s->Brain) {
      const Outcome revived = Revive(*s);
      if (revived != Outcome::Ok) return revived;
    }
    s->LastActive = NowMs();
    held.S = std::move(s);
    held.Lock = std::move(lock);
    return Outcome::Ok;
  }
  return Outcome::UnknownSession;
}

Outcome Sessions::Revive(Session& s) {
  SessionRecord record;
  StoreResult got = store_.Get(s.Id, record);
  if (got.ok() && record.Brain != source_.Identity)
    got = {StoreStatus::Unreadable, "it was made for another brain (" + record.Brain + ", this one is " +
                                        source_.Identity + ")"};
  std::unique_ptr<SessionBrain> brain;
  if (got.ok()) {
    brain = SessionBrain::Restore(source_, record.State, OnOutput, OnMessage, &s, got.Detail);
    if (!brain) got.Status = StoreStatus::Unreadable;
  }
  switch (got.Status) {
    case StoreStatus::Ok:
      break;
    case StoreStatus::NotFound:
      Unmap(s);
      return Outcome::UnknownSession;
    case StoreStatus::Unavailable:
      Unmap(s);
      LogStoreFailure("session " + ShortId(s.Id) + " cannot be read now: " + got.Detail);
      return Outcome::StoreUnavailable;
    default:
      Unmap(s);
      MarkBroken(s.Id, got.Detail);
      return Outcome::Broken;
  }
  s.Brain = std::move(brain);
  s.Version = record.Version;
  s.Live = true;
  s.Dirty = false;
  s.LastWritten = NowMs();
  ++live_;
  ++revived_;
  if (!store_.Durable()) {
    // The record was only a place to wait in memory; the live brain holds
    // it now, and its next eviction writes a new one.
    store_.Remove(s.Id, 0);
    s.Version = 0;
  }
  return Outcome::Ok;
}

StoreResult Sessions::Write(Session& s) {
  SessionRecord record;
  record.Id = s.Id;
  record.Brain = source_.Identity;
  record.Version = s.Version + 1;
  record.WrittenMs = WallMs();
  // Cleared first: output of a tick during the write marks it again.
  const bool was_dirty = s.Dirty.exchange(false);
  const int64_t since = s.DirtySince;
  StoreResult result;
  if (!s.Brain->State(record.State, result.Detail)) result.Status = StoreStatus::Unavailable;
  else result = store_.Put(record);
  if (result.ok()) {
    s.Version = record.Version;
    s.LastWritten = NowMs();
    return result;
  }
  ++write_failures_;
  if (was_dirty) {
    s.DirtySince = since;
    s.Dirty = true;
  }
  return result;
}

void Sessions::EndStreams(Session& s) {
  std::lock_guard<std::mutex> lock(s.EventsMutex);
  s.Ended = true;
  for (auto& [who, notify] : s.Listeners) notify();
}

bool Sessions::Evict(Session& s) {
  if (!s.Brain) return true;
  // Never drop what is not written: a durable store has every turn, so
  // only volition's changes may be new; memory keeps the record here.
  if ((!store_.Durable() || s.Dirty || s.Version == 0) && !Write(s).ok()) return false;
  s.Brain.reset();  // leaves memory; the conversation goes on from its record
  s.Live = false;
  --live_;
  ++evicted_;
  ++freed_;
  EndStreams(s);
  Unmap(s);
  return true;
}

void Sessions::Release(Session& s, bool end_conversation) {
  if (s.Brain) {
    if (end_conversation) s.Brain->End();  // its Finalize clauses run
    s.Brain.reset();
    s.Live = false;
    --live_;
    ++freed_;
  }
  s.Dirty = false;
  EndStreams(s);
  Unmap(s);
}

size_t Sessions::KnownSessions() {
  // A durable store has a record of every session, live or not; memory
  // holds records of those out of memory only.
  const size_t stored = store_.Usage().Sessions;
  return store_.Durable() ? stored : stored + live_;
}

void Sessions::EnforceLiveLimit(const Session* keep) {
  while (live_ > options_.MaxLive) {
    // The least recently active first; sessions someone listens to last.
    std::vector<std::tuple<bool, int64_t, std::shared_ptr<Session>>> candidates;
    for (auto& s : AllSessions()) {
      if (!s->Live || s.get() == keep) continue;
      int subscribers;
      {
        std::lock_guard<std::mutex> lock(s->EventsMutex);
        subscribers = s->Subscribers;
      }
      candidates.emplace_back(subscribers > 0, s->LastActive.load(), s);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    bool evicted = false;
    for (auto& c : candidates) {
      Session& s = *std::get<2>(c);
      std::unique_lock<std::mutex> lock(s.Mutex, std::try_to_lock);
      if (!lock.owns_lock() || s.Gone || !s.Brain) continue;  // busy: it is not idle
      if (Evict(s)) {
        evicted = true;
        break;
      }
    }
    if (!evicted) return;  // every other session is busy or cannot be written now
  }
}

Reply Sessions::Create(const std::string& client) {
  Reply reply;
  if (!create_rate_.Take(client, NowMs(), reply.RetryAfter)) {
    reply.Result = Outcome::RateLimited;
    return reply;
  }
  if (options_.MaxSessions && KnownSessions() >= options_.MaxSessions) {
    reply.Result = Outcome::Full;
    return reply;
  }
  auto s = std::make_shared<Session>(NewSessionId(), options_);
  std::unique_lock<std::mutex> lock(s->Mutex);
  std::string why;
  {
    Collecting collect(*s, reply.Texts);
    s->Brain = SessionBrain::Start(source_, OnOutput, OnMessage, s.get(), why);
  }
  if (!s->Brain) {
    std::cerr << "velmor serve: a new session could not start: " << why << "\n";
    reply.Result = Outcome::Failed;
    reply.Texts.clear();
    return reply;
  }
  s->LastActive = NowMs();
  s->DirtySince = NowMs();
  s->Dirty = true;
  if (store_.Durable()) {
    // The id is given out only once the session is in the store.
    const StoreResult written = Write(*s);
    if (!written.ok()) {
      if (written.Status != StoreStatus::Full) LogStoreFailure("a new session could not be stored: " + written.Detail);
      s->Brain.reset();
      reply.Result = written.Status == StoreStatus::Full ? Outcome::Full : Outcome::StoreUnavailable;
      reply.Texts.clear();
      return reply;
    }
  }
  s->Live = true;
  ++live_;
  ++created_;
  reply.Id = s->Id;
  {
    std::lock_guard<std::mutex> map_lock(map_mutex_);
    sessions_.emplace(s->Id, s);
  }
  lock.unlock();
  EnforceLiveLimit(s.get());
  return reply;
}

Reply Sessions::Message(const std::string& id, const std::string& text) {
  const auto started = std::chrono::steady_clock::now();
  Reply reply = Turn(id, text);
  TurnOutcome counted = TurnOutcome::Other;
  switch (reply.Result) {
    case Outcome::Ok: counted = TurnOutcome::Ok; break;
    case Outcome::Busy: counted = TurnOutcome::Busy; break;
    case Outcome::Conflict: counted = TurnOutcome::Conflict; break;
    case Outcome::StoreUnavailable: counted = TurnOutcome::Unavailable; break;
    case Outcome::UnknownSession: counted = TurnOutcome::Unknown; break;
    case Outcome::Broken: counted = TurnOutcome::Unreadable; break;
    case Outcome::RateLimited: counted = TurnOutcome::Limited; break;
    case Outcome::Full:
    case Outcome::TooManyStreams:
    case Outcome::Failed: break;
  }
  metrics_.Turn(counted, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return reply;
}

bool Sessions::Speak(Session& s, const std::string& text, std::vector<std::string>& texts) {
  Collecting collect(s, texts);
  return s.Brain->Reply(text);
}

Reply Sessions::Turn(const std::string& id, const std::string& text) {
  if (shared_) return SharedTurn(id, text);
  Reply reply;
  Held held;
  reply.Result = Hold(id, held, reply.RetryAfter);
  if (reply.Result != Outcome::Ok) return reply;
  Session& s = *held.S;
  reply.CutShort = !Speak(s, text, reply.Texts);
  if (!s.Dirty.exchange(true)) s.DirtySince = NowMs();
  if (store_.Durable()) {
    const StoreResult written = Write(s);
    if (!written.ok()) {
      // The client never sees this turn; the conversation goes back to its
      // record, so that what was answered and what is stored agree.
      LogStoreFailure("a turn of session " + ShortId(s.Id) + " could not be stored (" + written.Detail +
                      "); it is undone");
      Release(s, false);
      reply.Texts.clear();
      reply.Result = Outcome::StoreUnavailable;
      return reply;
    }
  }
  held.Lock.unlock();
  EnforceLiveLimit(&s);
  return reply;
}

Outcome Sessions::Delete(const std::string& id) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    Outcome why;
    std::shared_ptr<Session> s = Find(id, why);
    if (!s) return why;
    std::unique_lock<std::mutex> lock(s->Mutex);
    if (s->Gone) continue;
    const StoreResult removed = store_.Remove(id, 0);
    if (removed.Status == StoreStatus::Unavailable) return Outcome::StoreUnavailable;
    const bool was_live = s->Brain != nullptr;
    if (!was_live && removed.Status == StoreStatus::NotFound) {
      Unmap(*s);
      return Outcome::UnknownSession;
    }
    Release(*s, true);
    maintain_wake_.notify_all();  // memory goes back soon after deletes
    return Outcome::Ok;
  }
  return Outcome::UnknownSession;
}

Outcome Sessions::Describe(const std::string& id, SessionInfo& info, double& retry_after) {
  Held held;
  const Outcome o = Hold(id, held, retry_after);
  if (o != Outcome::Ok) return o;
  info = held.S->Brain->Describe();
  if (shared_) shared_->Release(held.Lease);
  return Outcome::Ok;
}

std::shared_ptr<Subscription> Sessions::Subscribe(const std::string& id, const std::string& client,
                                                  uint64_t last_event_id, bool has_last_event_id, Outcome& outcome,
                                                  double& retry_after) {
  if (streams_stopping_) {
    outcome = Outcome::TooManyStreams;
    return nullptr;
  }
  if (shared_) return SubscribeShared(id, client, last_event_id, has_last_event_id, outcome, retry_after);
  Held held;
  outcome = Hold(id, held, retry_after);
  if (outcome != Outcome::Ok) return nullptr;
  Session& s = *held.S;
  std::lock_guard<std::mutex> events(s.EventsMutex);
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    if (!TakeStreamSlot(s, client)) {
      outcome = Outcome::TooManyStreams;
      return nullptr;
    }
  }
  const uint64_t cursor = has_last_event_id && last_event_id < s.NextEvent ? last_event_id : s.Delivered;
  return std::make_shared<Subscription>(*this, held.S, cursor, client);
}

bool Sessions::TakeStreamSlot(Session& s, const std::string& client) {
  int& mine = client_streams_[client];
  if (streams_ >= options_.MaxStreams || static_cast<size_t>(s.Subscribers) >= options_.StreamsPerSession ||
      static_cast<size_t>(mine) >= options_.StreamsPerClient) {
    if (mine == 0) client_streams_.erase(client);
    return false;
  }
  ++mine;
  ++streams_;
  ++s.Subscribers;
  return true;
}

SessionStats Sessions::Stats() {
  SessionStats st;
  for (auto& s : AllSessions())
    if (s->Live && s->Dirty && store_.Durable()) ++st.Unsaved;
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    st.Broken = broken_.size();
    st.Streams = streams_;
  }
  st.Store = store_.Usage();
  st.Known = KnownSessions();
  st.Live = live_;
  st.Evicted = evicted_;
  st.Revived = revived_;
  st.Created = created_;
  st.Expired = expired_;
  st.WriteFailures = write_failures_;
  return st;
}

void Sessions::Maintain() {
  uint64_t trimmed_at = 0;
  int64_t expired_at = 0;
  std::unique_lock<std::mutex> wait_lock(maintain_mutex_);
  while (!stopping_) {
    maintain_wake_.wait_for(wait_lock, std::chrono::milliseconds(200));
    if (stopping_) break;
    wait_lock.unlock();
    const int64_t now = NowMs();
    const auto idle_timeout = static_cast<int64_t>(options_.IdleTimeout * 1000);
    const auto ttl = static_cast<int64_t>(options_.SessionTtl * 1000);
    const auto volition_interval = static_cast<int64_t>(options_.VolitionWriteInterval * 1000);
    if (shared_) MaintainShared(now);  // writes, expiry and the live limit work otherwise there
    else for (auto& s : AllSessions()) {
      if (!s->Live) continue;
      const int64_t quiet = now - s->LastActive;
      bool idle = idle_timeout > 0 && quiet >= idle_timeout;
      if (idle) {
        std::lock_guard<std::mutex> lock(s->EventsMutex);
        idle = s->Subscribers == 0;  // an open page is not idle
      }
      const bool expired = ttl > 0 && quiet >= ttl;
      // Volition's changes: written at most once an interval (no client
      // saw them acknowledged, so they may wait).
      const bool write = store_.Durable() && s->Dirty && now - s->LastWritten >= volition_interval;
      if (!idle && !expired && !write) continue;
      std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
      if (!lock.owns_lock() || s->Gone || !s->Brain) continue;  // in use: next round
      if (expired) {
        store_.Remove(s->Id, 0);
        Release(*s, true);
        ++expired_;
      } else if (idle) {
        Evict(*s);
      } else {
        Write(*s);
      }
    }
    if (ttl > 0 && now - expired_at >= 10000) {
      expired_at = now;
      expired_ += store_.Expire(WallMs(), ttl, [this](const std::string& id) {
        std::lock_guard<std::mutex> lock(map_mutex_);
        return sessions_.count(id) > 0;
      });
    }
#ifdef __GLIBC__
    // Freed brains leave their memory with the allocator; give it back to
    // the system once the frees have stopped for a round.
    if (freed_ != trimmed_at) {
      trimmed_at = freed_;
      ::malloc_trim(0);
    }
#endif
    wait_lock.lock();
  }
}

void Sessions::StopStreams() {
  streams_stopping_ = true;
  for (auto& s : AllSessions()) {
    std::lock_guard<std::mutex> lock(s->EventsMutex);
    for (auto& [who, notify] : s->Listeners) notify();
  }
}

bool Sessions::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(maintain_mutex_);
    if (stopping_) return true;
    stopping_ = true;
  }
  maintain_wake_.notify_all();
  if (maintainer_.joinable()) maintainer_.join();
  if (pump_.joinable()) pump_.join();
  StopStreams();
  bool all_written = true;
  // What volition said last is heard on the other replicas.
  if (shared_)
    for (auto& s : AllSessions())
      if (s->HasUnwritten) WriteVolition(s);
  for (auto& s : AllSessions()) {
    std::lock_guard<std::mutex> lock(s->Mutex);
    if (s->Gone || !s->Brain) continue;
    if (!store_.Durable()) {
      Release(*s, true);  // in memory only, the conversation ends here
      continue;
    }
    if (s->Dirty) {
      const StoreResult written = Write(*s);
      if (!written.ok()) {
        all_written = false;
        std::cerr << "velmor serve: session " << ShortId(s->Id)
                  << " could not be written at stop; what its brain said by itself since " << "its last turn is lost ("
                  << written.Detail << ")\n";
      }
    }
    Release(*s, false);  // out of memory; the conversation goes on from its record
  }
  return all_written;
}

}  // namespace velmor::serve
