// Sessions in a store that several replicas share (--store redis://...).
//
// Any replica serves any request. A turn takes the session's lease in the
// store (in arrival order, waiting up to --lock-wait), then the session's
// Mutex here; reads the record when this replica's copy is not the
// current version; runs; and writes the record with what volition said
// since the last write, fenced by the lease and the version, before it
// answers. A write that is refused (another replica wrote meanwhile) or
// that fails drops this replica's copy and answers no reply, so what a
// client saw acknowledged is always in the store.
//
// Volition speaks on the replica that wrote last: its copy is the current
// one and stays awake; its words wait in Unwritten until the maintainer
// writes them (with the record) under a lease, after which any replica's
// event stream reads them from the store. A copy that another replica
// has since written past is found by the once-a-second watch and freed.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <thread>

#include "redis_store.h"
#include "session_record.h"
#include "session_id.h"
#include "sessions.h"

namespace velmor::serve {
namespace {

// How often a replica compares its copies with the store, and how long a
// stream's "I listen" keeps a session awake on its owner.
constexpr int64_t kWatchEveryMs = 1000;
constexpr int64_t kListenerFreshMs = 15000;
// A stream says again that it listens at least this often.
constexpr int64_t kListenEveryMs = 5000;
// Entries without a brain or a stream are forgotten after this long.
constexpr int64_t kForgetEntryMs = 60000;

// The identity of the brain a record belongs to: a checksum of the
// script's bytes, so that replicas serving the same script agree and a
// record of another brain is refused.
std::string BrainIdentity(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return "xxh3:" + RecordChecksum(bytes);
}

}  // namespace

// The record of a session at version, its brain's snapshot inside; empty
// when the brain has no snapshot to give.
std::string Sessions::RecordOf(const Session& s, uint64_t version) {
  SessionRecord record;
  record.Id = s.Id;
  record.Brain = brain_identity_;
  record.Version = version;
  record.WrittenMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  auto keep = [](void* user, const char* text) { static_cast<SessionRecord*>(user)->State = text; };
  if (velmor_snapshot_text(s.Brain, keep, &record) != VELMOR_OK) return std::string();
  return EncodeRecord(record);
}

namespace {

}  // namespace

bool Sessions::OpenSharedStore(std::string& problem) {
  RedisAddress address;
  if (!ParseRedisAddress(options_.Store, address, problem)) return false;
  RedisStoreSettings settings;
  auto ms = [](double seconds) { return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)); };
  settings.Timeout = ms(options_.StoreTimeout);
  settings.Lease = ms(options_.Lease);
  settings.LockWait = ms(options_.LockWait);
  settings.Ttl = ms(options_.SessionTtl);
  settings.Replica = options_.Replica;
  auto store = std::make_unique<RedisStore>(std::move(address), std::move(settings));
  const StoreResult opened = store->Open();
  if (!opened.ok()) {
    problem = opened.Detail;
    return false;
  }
  brain_identity_ = BrainIdentity(options_.Brain);
  shared_ = std::move(store);
  return true;
}

bool Sessions::Ready(std::string& why) {
  if (draining_) {
    why = "draining: the server is stopping";
    return false;
  }
  if (shared_) {
    std::string problem;
    if (!shared_->Reachable(problem)) {
      why = "the session store cannot be reached: " + problem;
      return false;
    }
  }
  return true;
}

std::string Sessions::MetricsPage(size_t open_streams) {
  const StoreStats st = Stats();
  std::vector<std::pair<std::pair<std::string, std::string>, double>> gauges = {
      {{"velmor_sessions_live", "Sessions whose brain is in this replica's memory."}, static_cast<double>(st.Live)},
      {{"velmor_sessions_known", "Sessions this replica keeps an entry for."}, static_cast<double>(st.Known)},
      {{"velmor_event_streams", "Event streams open on this replica."}, static_cast<double>(open_streams)},
      {{"velmor_draining", "1 while the server drains before it stops."}, draining_ ? 1.0 : 0.0},
  };
  std::string page = metrics_.Render(gauges);
  if (shared_) {
    page += "# HELP velmor_store_connection_failures_total Connections to the store closed after an error.\n"
            "# TYPE velmor_store_connection_failures_total counter\n"
            "velmor_store_connection_failures_total " + std::to_string(shared_->Errors()) + "\n";
  }
  return page;
}

std::shared_ptr<Session> Sessions::FindShared(const std::string& id, bool make) {
  if (!LooksLikeSessionId(id)) return nullptr;
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) return it->second;
  if (!make) return nullptr;
  auto s = std::make_shared<Session>(id, true);
  sessions_.emplace(id, s);
  return s;
}

void Sessions::ForgetShared(const std::shared_ptr<Session>& s) {
  {
    std::lock_guard<std::mutex> lock(s->Mutex);
    ReleaseLocal(*s);
    s->Gone = true;
  }
  EndStreams(*s);
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = sessions_.find(s->Id);
  if (it != sessions_.end() && it->second == s) sessions_.erase(it);
}

void Sessions::ReleaseLocal(Session& s) {
  if (s.Brain) {
    // Not the end of the conversation: it goes on from the store.
    velmor_evict(s.Brain);
    s.Brain = nullptr;
    s.Live = false;
    --live_;
    ++evicted_;
    ++freed_;
  }
  s.Version = 0;
  std::lock_guard<std::mutex> lock(s.EventsMutex);
  s.Unwritten.clear();
  s.HasUnwritten = false;
}

bool Sessions::StoreNew(Session& s) {
  const std::string record = RecordOf(s, 1);
  SessionLease none;
  none.Id = s.Id;
  uint64_t last_event = 0;
  const StoreResult st = record.empty() ? StoreResult{StoreStatus::Unavailable, "the brain gave no snapshot"}
                                        : shared_->Commit(none, record, {}, last_event);
  if (!st.ok()) {
    metrics_.StoreError();
    std::cerr << "velmor serve: could not store a new session in " << shared_->Address().Text << ": " << st.Detail
              << "\n";
    return false;
  }
  s.Version = 1;
  return true;
}

Outcome Sessions::HoldShared(const std::string& id, Held& held, SessionLease& lease, double& retry_after,
                                 bool limit) {
  std::shared_ptr<Session> s = FindShared(id, true);
  if (!s) return Outcome::UnknownSession;
  if (limit && !TakeToken(*s, retry_after)) return Outcome::RateLimited;
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The version of the copy here, or of a record known to be unreadable:
    // the store sends the record only when it is another.
    uint64_t cached;
    {
      std::lock_guard<std::mutex> lock(s->Mutex);
      cached = s->Brain ? s->Version.load() : s->UnreadableVersion;
    }
    switch (shared_->Acquire(id, cached, true, lease, retry_after)) {
      case LeaseStatus::Taken: break;
      case LeaseStatus::NotFound:
        ForgetShared(s);
        return Outcome::UnknownSession;
      case LeaseStatus::Busy:
        metrics_.LockWait();
        return Outcome::Busy;
      case LeaseStatus::Unavailable:
        metrics_.StoreError();
        retry_after = 1;
        return Outcome::StoreUnavailable;
    }
    std::unique_lock<std::mutex> lock(s->Mutex);
    if (s->Gone) {
      // Forgotten meanwhile (deleted elsewhere and seen so here): ask again.
      lock.unlock();
      shared_->Release(lease);
      s = FindShared(id, true);
      continue;
    }
    if (!lease.HasRecord && s->Brain && s->Version == lease.Version) {
      // The copy here is the current one.
    } else if (!lease.HasRecord && !s->Brain && s->UnreadableVersion == lease.Version) {
      lock.unlock();
      shared_->Release(lease);
      return Outcome::Broken;
    } else if (!lease.HasRecord) {
      // The copy was freed between asking and locking: ask for the record.
      lock.unlock();
      shared_->Release(lease);
      continue;
    } else {
      // Every check of the record first (framing, checksum, id, brain),
      // then the snapshot inside it.
      SessionRecord record;
      size_t used = 0;
      StoreResult decoded = DecodeRecord(lease.Record, record, used);
      if (decoded.ok() && used != lease.Record.size()) decoded = {StoreStatus::Unreadable, "bytes after the record"};
      if (decoded.ok() && record.Id != id) decoded = {StoreStatus::Unreadable, "the record is of another session"};
      if (decoded.ok() && record.Brain != brain_identity_)
        decoded = {StoreStatus::Unreadable, "the record is of another brain (" + record.Brain + ")"};
      velmor_brain* brain = decoded.ok() ? NewBrain(*s) : nullptr;
      velmor_status read = VELMOR_ERROR_FORMAT;
      if (brain) {
        read = velmor_snapshot_load_text(brain, record.State.c_str(), ("session " + ShortId(id)).c_str());
        if (read != VELMOR_OK) decoded = {StoreStatus::Unreadable, velmor_status_text(read)};
      }
      if (!decoded.ok()) {
        if (brain) velmor_evict(brain);
        ReleaseLocal(*s);
        s->UnreadableVersion = lease.Version;
        std::cerr << "velmor serve: session " << ShortId(id) << "... could not be read back from "
                  << shared_->Address().Text << ": " << decoded.Detail << " (the record is left as it is)\n";
        lock.unlock();
        shared_->Release(lease);
        return Outcome::Broken;
      }
      ReleaseLocal(*s);
      s->Brain = brain;
      s->Live = true;
      ++live_;
      ++revived_;
      s->Version = lease.Version;
      s->UnreadableVersion = 0;
      lease.Record.clear();
      lease.Record.shrink_to_fit();
    }
    s->LastActive = NowMs();
    held.S = std::move(s);
    held.Lock = std::move(lock);
    return Outcome::Ok;
  }
  return Outcome::Busy;
}

Outcome Sessions::WriteThrough(Session& s, SessionLease& lease) {
  std::vector<std::string> events;
  {
    std::lock_guard<std::mutex> lock(s.EventsMutex);
    events.swap(s.Unwritten);
    s.HasUnwritten = false;
  }
  uint64_t last_event = 0;
  const std::string record = RecordOf(s, lease.Version + 1);
  const StoreResult st = record.empty() ? StoreResult{StoreStatus::Unavailable, "the brain gave no snapshot"}
                                        : shared_->Commit(lease, record, events, last_event);
  if (st.ok()) {
    s.Version = lease.Version;
    return Outcome::Ok;
  }
  // The store holds what it held: this copy is ahead of it (or unknown)
  // and goes, and nothing of it is said.
  ReleaseLocal(s);
  shared_->Release(lease);
  switch (st.Status) {
    case StoreStatus::Conflict:
      metrics_.StaleWrite();
      std::cerr << "velmor serve: session " << ShortId(s.Id) << "...: not written (" << st.Detail
                << "); the turn is not answered\n";
      return Outcome::Conflict;
    case StoreStatus::NotFound:
      return Outcome::UnknownSession;
    default:
      metrics_.StoreError();
      return Outcome::StoreUnavailable;
  }
}

Reply Sessions::SharedMessage(const std::string& id, const std::string& text) {
  Reply reply;
  Held held;
  SessionLease lease;
  reply.Result = HoldShared(id, held, lease, reply.RetryAfter, true);
  if (reply.Result != Outcome::Ok) return reply;
  Session& s = *held.S;
  {
    Collecting collect(s, reply.Texts);
    velmor_reply(s.Brain, text.c_str(), nullptr, 0);
  }
  reply.Result = WriteThrough(s, lease);
  if (reply.Result != Outcome::Ok) {
    reply.Texts.clear();
    reply.RetryAfter = 1;
  }
  held.Lock.unlock();
  if (reply.Result == Outcome::UnknownSession) ForgetShared(held.S);
  EnforceLiveLimit(&s);
  return reply;
}

Outcome Sessions::SharedDescribe(const std::string& id, SessionInfo& info, double& retry_after) {
  Held held;
  SessionLease lease;
  const Outcome o = HoldShared(id, held, lease, retry_after, true);
  if (o != Outcome::Ok) return o;
  DescribeHeld(held, info);
  held.Lock.unlock();
  shared_->Release(lease);
  return Outcome::Ok;
}

Outcome Sessions::SharedDelete(const std::string& id) {
  if (!LooksLikeSessionId(id)) return Outcome::UnknownSession;
  const StoreResult st = shared_->Remove(id, 0);
  if (!st.ok() && st.Status != StoreStatus::NotFound) {
    metrics_.StoreError();
    return Outcome::StoreUnavailable;
  }
  const bool existed = st.ok();
  if (std::shared_ptr<Session> s = FindShared(id, false)) {
    std::lock_guard<std::mutex> lock(s->Mutex);
    // The conversation ends here: its Finalize clauses run, and what they
    // say goes nowhere.
    if (s->Brain) velmor_set_output(s->Brain, nullptr, nullptr);
    Drop(*s);
  }
  return existed ? Outcome::Ok : Outcome::UnknownSession;
}

std::shared_ptr<Session> Sessions::SharedSubscribe(const std::string& id, uint64_t last_event_id,
                                                       bool has_last_event_id, uint64_t& cursor, Outcome& outcome,
                                                       double& retry_after) {
  std::shared_ptr<Session> s = FindShared(id, true);
  if (!s) {
    outcome = Outcome::UnknownSession;
    return nullptr;
  }
  if (!TakeToken(*s, retry_after)) {
    outcome = Outcome::RateLimited;
    return nullptr;
  }
  StoreResult st = shared_->EventStart(id, has_last_event_id, last_event_id, cursor);
  if (st.ok()) st = shared_->Listening(id, cursor);
  if (st.Status == StoreStatus::NotFound) {
    ForgetShared(s);
    outcome = Outcome::UnknownSession;
    return nullptr;
  }
  if (!st.ok()) {
    metrics_.StoreError();
    retry_after = 1;
    outcome = Outcome::StoreUnavailable;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(s->EventsMutex);
  ++s->Subscribers;
  outcome = Outcome::Ok;
  return s;
}

bool Sessions::SharedWait(Session& s, uint64_t& cursor, std::vector<std::pair<uint64_t, std::string>>& out,
                              std::chrono::milliseconds timeout) {
  out.clear();
  const int64_t start = NowMs();
  const int64_t deadline = start + timeout.count();
  auto ended = [&] {
    std::lock_guard<std::mutex> lock(s.EventsMutex);
    return s.Ended || streams_stopping_;
  };
  int64_t said_at = start;
  while (!ended()) {
    const int64_t now = NowMs();
    if (now - said_at >= kListenEveryMs) {
      said_at = now;
      if (shared_->Listening(s.Id, cursor).Status == StoreStatus::NotFound) return false;  // deleted or expired
    }
    if (now >= deadline) break;
    // Short blocks, so that a stopping server ends its streams soon.
    const auto block = std::chrono::milliseconds(std::min<int64_t>(1000, deadline - now));
    std::vector<StoredEvent> events;
    if (!shared_->ReadEvents(s.Id, cursor, block, events).ok()) {
      // The store is away: the stream stays open and tries again.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    if (events.empty()) continue;
    for (auto& e : events) out.emplace_back(e.Number, std::move(e.Text));
    cursor = out.back().first;
    if (shared_->Listening(s.Id, cursor).Status == StoreStatus::NotFound) return false;
    break;
  }
  return !ended();
}

void Sessions::WriteVolition(const std::shared_ptr<Session>& s) {
  std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
  if (!lock.owns_lock() || s->Gone || !s->Brain || !s->HasUnwritten) return;  // a turn writes it
  SessionLease lease;
  double retry_after = 0;
  const LeaseStatus st = shared_->Acquire(s->Id, s->Version, false, lease, retry_after);
  if (st == LeaseStatus::Busy) return;  // another replica's turn: this copy is about to be stale
  if (st == LeaseStatus::NotFound) {
    lock.unlock();
    ForgetShared(s);
    return;
  }
  if (st != LeaseStatus::Taken) {
    metrics_.StoreError();
    return;  // kept, to be written once the store is back
  }
  if (lease.HasRecord) {
    // Another replica wrote since: what this copy said is not heard.
    ReleaseLocal(*s);
    shared_->Release(lease);
    return;
  }
  WriteThrough(*s, lease);
}

void Sessions::MaintainShared(int64_t now) {
  std::vector<std::shared_ptr<Session>> all = AllSessions();
  for (auto& s : all)
    if (s->HasUnwritten) WriteVolition(s);
  if (now - watched_at_ < kWatchEveryMs) return;
  watched_at_ = now;

  std::vector<std::shared_ptr<Session>> live;
  for (auto& s : all) {
    if (s->Live) {
      live.push_back(s);
      continue;
    }
    // An entry with no brain and no stream is forgotten after a while.
    int subscribers;
    {
      std::lock_guard<std::mutex> lock(s->EventsMutex);
      subscribers = s->Subscribers;
    }
    if (subscribers == 0 && now - s->LastActive >= kForgetEntryMs) {
      std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
      if (!lock.owns_lock() || s->Brain || s->Gone) continue;
      s->Gone = true;
      lock.unlock();
      std::lock_guard<std::mutex> map_lock(map_mutex_);
      auto it = sessions_.find(s->Id);
      if (it != sessions_.end() && it->second == s) sessions_.erase(it);
    }
  }
  const auto idle_timeout = static_cast<int64_t>(options_.IdleTimeout * 1000);
  constexpr size_t kBatch = 512;
  for (size_t from = 0; from < live.size(); from += kBatch) {
    const size_t to = std::min(live.size(), from + kBatch);
    std::vector<std::string> ids;
    for (size_t i = from; i < to; ++i) ids.push_back(live[i]->Id);
    std::vector<SessionWatch> seen;
    if (!shared_->Watch(ids, seen).ok()) {
      metrics_.StoreError();
      return;
    }
    for (size_t i = from; i < to; ++i) {
      const std::shared_ptr<Session>& s = live[i];
      const SessionWatch& w = seen[i - from];
      if (!w.Exists) {
        ForgetShared(s);
        continue;
      }
      bool release = w.Version != s->Version;  // another replica wrote since: its copy speaks
      if (!release && idle_timeout > 0 && now - s->LastActive >= idle_timeout) {
        std::lock_guard<std::mutex> lock(s->EventsMutex);
        const bool heard_here = s->Subscribers > 0;
        const bool heard_elsewhere = w.ListenedMsAgo >= 0 && w.ListenedMsAgo < kListenerFreshMs;
        // Idle with no page open anywhere: it stops speaking until asked.
        release = !heard_here && !heard_elsewhere && !s->HasUnwritten;
      }
      if (!release) continue;
      std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
      if (!lock.owns_lock() || s->Gone) continue;  // in a turn: looked at again next time
      ReleaseLocal(*s);
    }
  }
}

}  // namespace velmor::serve
