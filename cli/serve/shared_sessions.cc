// Sessions in a store that several replicas share (--store redis://...).
//
// Any replica serves any request. A turn takes the session's lease in the
// store (in arrival order, waiting up to --lock-wait), then the session's
// Mutex here; reads the record when this replica's copy is not the
// current version; runs; and writes the record with what volition said
// since the last write, fenced by the lease and the version, before it
// answers. A write that is refused (another replica wrote meanwhile) or
// that fails frees this replica's copy and answers no reply, so what a
// client saw answered is always in the store.
//
// Volition speaks on the replica that wrote last: its copy is the current
// one and stays awake; its words wait in Unwritten until the maintainer
// writes them (with the record) under a lease. Event streams read the
// store: a pump copies the store's events of the sessions listened to
// here into their Events, where Subscription reads them as ever. A copy
// that another replica has since written past is found by the watch, once
// a second, and freed.
#include <algorithm>
#include <iostream>
#include <thread>

#include "session_id.h"
#include "session_record.h"
#include "sessions.h"

namespace velmor::serve {
namespace {

// How often a replica compares its copies with the store, and how long a
// stream's "I listen" keeps a session awake on the replica that owns it.
constexpr int64_t kWatchEveryMs = 1000;
constexpr int64_t kListenerFreshMs = 15000;
// A stream here tells the store that it listens at least this often.
constexpr int64_t kListenEveryMs = 5000;
// Entries without a brain or a stream are forgotten after this long.
constexpr int64_t kForgetEntryMs = 60000;
// The pump waits this long for new events in one read.
constexpr std::chrono::milliseconds kPumpBlock(250);

std::string ShortId(const std::string& id) { return id.substr(0, 8) + "..."; }

}  // namespace

bool Sessions::Ready(std::string& why) {
  if (draining_) {
    why = "draining: the server is stopping";
    return false;
  }
  std::string problem;
  if (shared_ && !shared_->Reachable(problem)) {
    why = "the session store cannot be reached: " + problem;
    return false;
  }
  return true;
}

std::string Sessions::MetricsPage() {
  const SessionStats st = Stats();
  std::vector<std::pair<std::pair<std::string, std::string>, double>> gauges = {
      {{"velmor_sessions_live", "Sessions whose brain is in this replica's memory."}, static_cast<double>(st.Live)},
      {{"velmor_event_streams", "Event streams open on this replica."}, static_cast<double>(st.Streams)},
      {{"velmor_sessions_unreadable", "Sessions refused because their record cannot be read."},
       static_cast<double>(st.Broken)},
      {{"velmor_draining", "1 while the server drains before it stops."}, draining_ ? 1.0 : 0.0},
  };
  if (shared_)
    gauges.push_back({{"velmor_store_connection_failures", "Connections to the store closed after an error, so far."},
                      static_cast<double>(shared_->Errors())});
  return metrics_.Render(st.Created, gauges);
}

void Sessions::ReleaseLocal(Session& s) {
  if (s.Brain) {
    s.Brain.reset();  // leaves memory; the conversation goes on from the store
    s.Live = false;
    --live_;
    ++evicted_;
    ++freed_;
  }
  s.Version = 0;
  s.Proven = false;
  std::lock_guard<std::mutex> lock(s.EventsMutex);
  s.Unwritten.clear();
  s.UnwrittenBytes = 0;
  s.HasUnwritten = false;
}

void Sessions::ForgetShared(const std::shared_ptr<Session>& s) {
  {
    std::lock_guard<std::mutex> lock(s->Mutex);
    ReleaseLocal(*s);
    Unmap(*s);
  }
  EndStreams(*s);
}

Outcome Sessions::HoldShared(const std::string& id, Held& held, double& retry_after, bool limit, bool unleased) {
  if (limit && !session_rate_.Take(id, NowMs(), retry_after)) return Outcome::RateLimited;
  for (int attempt = 0; attempt < 8; ++attempt) {
    Outcome why;
    std::shared_ptr<Session> s = Find(id, why);
    if (!s) return why;
    if (unleased) {
      // This replica's copy was current under the lease and it wrote every
      // version since, as far as it knows: the turn runs on the copy and
      // the write checks that it still is so. Words volition said go with
      // a write under the lease.
      std::unique_lock<std::mutex> lock(s->Mutex);
      if (s->Gone) continue;
      if (s->Brain && s->Version != 0 && s->Proven && !s->HasUnwritten) {
        held.Lease = SessionLease{};
        held.Lease.Id = id;
        held.Lease.Version = s->Version;
        held.Lease.Unleased = true;
        s->LastActive = NowMs();
        held.S = std::move(s);
        held.Lock = std::move(lock);
        return Outcome::Ok;
      }
    }
    // The store sends the record only when this copy is not its version.
    uint64_t cached;
    {
      std::lock_guard<std::mutex> lock(s->Mutex);
      cached = s->Brain ? s->Version : 0;
    }
    SessionLease lease;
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
    const bool current = !lease.HasRecord && s->Brain && s->Version == lease.Version;
    if (s->Gone || (!lease.HasRecord && !current)) {
      // Forgotten, or the copy was freed between asking and locking: again.
      lock.unlock();
      shared_->Release(lease);
      continue;
    }
    // A copy that proved current: the next turns here may go without the
    // lease. One read from the record (or a stale copy, as in round robin)
    // does not: the next turn here takes the lease again, and wastes no
    // round trip on a copy another replica wrote past meanwhile.
    if (!lease.HasRecord) s->Proven = true;
    if (lease.HasRecord) {
      // Every check of the record first (framing, checksum, id, brain),
      // then the conversation inside it.
      SessionRecord record;
      size_t used = 0;
      StoreResult read = DecodeRecord(lease.Record, record, used);
      if (read.ok() && used != lease.Record.size()) read = {StoreStatus::Unreadable, "bytes after the record"};
      if (read.ok() && record.Id != id) read = {StoreStatus::Unreadable, "it is the record of another session"};
      if (read.ok() && record.Brain != source_.Identity)
        read = {StoreStatus::Unreadable, "it was made for another brain (" + record.Brain + ", this one is " +
                                             source_.Identity + ")"};
      std::unique_ptr<SessionBrain> brain;
      if (read.ok()) {
        brain = SessionBrain::Restore(source_, record.State, OnOutput, OnMessage, s.get(), read.Detail);
        if (!brain) read.Status = StoreStatus::Unreadable;
      }
      if (!read.ok()) {
        ReleaseLocal(*s);
        Unmap(*s);
        lock.unlock();
        shared_->Release(lease);
        MarkBroken(id, read.Detail);  // left as it is, and not read again
        return Outcome::Broken;
      }
      ReleaseLocal(*s);
      s->Brain = std::move(brain);
      s->Live = true;
      ++live_;
      ++revived_;
      s->Version = lease.Version;
      lease.Record.clear();
      lease.Record.shrink_to_fit();
    }
    s->LastActive = NowMs();
    held.S = std::move(s);
    held.Lock = std::move(lock);
    held.Lease = std::move(lease);
    return Outcome::Ok;
  }
  return Outcome::Busy;
}

Outcome Sessions::WriteThrough(Session& s, SessionLease& lease) {
  std::vector<std::string> events;
  size_t skipped = 0;  // said, then dropped unwritten past the caps
  {
    std::lock_guard<std::mutex> lock(s.EventsMutex);
    for (SessionEvent& e : s.Unwritten) {
      if (e.Dropped) skipped += e.Dropped;
      else events.push_back(std::move(e.Text));
    }
    s.Unwritten.clear();
    s.UnwrittenBytes = 0;
    s.HasUnwritten = false;
  }
  SessionRecord record;
  record.Id = s.Id;
  record.Brain = source_.Identity;
  record.Version = lease.Version + 1;
  record.WrittenMs = WallMs();
  StoreResult written;
  uint64_t last_event = 0;
  if (!s.Brain->State(record.State, written.Detail)) written.Status = StoreStatus::Unavailable;
  else written = shared_->Commit(lease, EncodeRecord(record), events, skipped, last_event);
  if (written.ok()) {
    s.Version = lease.Version;
    s.LastWritten = NowMs();
    return Outcome::Ok;
  }
  // The store holds what it held: this copy is ahead of it (or unknown)
  // and goes, and nothing of it is said.
  ReleaseLocal(s);
  if (written.Status == StoreStatus::Conflict && lease.Unleased)
    return Outcome::Conflict;  // run again under the lease: not a stale write
  ++write_failures_;
  shared_->Release(lease);
  switch (written.Status) {
    case StoreStatus::Conflict:
      metrics_.StaleWrite();
      std::cerr << "velmor serve: session " << ShortId(s.Id) << " was not written (" << written.Detail
                << "); the turn is not answered\n";
      return Outcome::Conflict;
    case StoreStatus::NotFound:
      Unmap(s);
      EndStreams(s);
      return Outcome::UnknownSession;
    default:
      metrics_.StoreError();
      std::cerr << "velmor serve: session " << ShortId(s.Id) << " could not be written (" << written.Detail
                << "); the turn is undone\n";
      return Outcome::StoreUnavailable;
  }
}

Reply Sessions::SharedTurn(const std::string& id, const std::string& text) {
  Reply reply;
  // First without the lease when this replica's copy is current; refused,
  // the copy is gone and the turn runs once more, under the lease.
  for (int run = 0; run < 2; ++run) {
    Held held;
    reply.Result = HoldShared(id, held, reply.RetryAfter, run == 0, run == 0);
    if (reply.Result != Outcome::Ok) return reply;
    Session& s = *held.S;
    reply.Texts.clear();
    reply.CutShort = !Speak(s, text, reply.Texts);
    reply.Result = WriteThrough(s, held.Lease);
    const bool again = reply.Result == Outcome::Conflict && held.Lease.Unleased;
    if (reply.Result != Outcome::Ok) {
      reply.Texts.clear();
      reply.CutShort = false;
      reply.RetryAfter = 1;
    }
    held.Lock.unlock();
    if (again) continue;
    EnforceLiveLimit(&s);
    return reply;
  }
  return reply;
}

void Sessions::AddStoredEvents(Session& s, uint64_t after, std::vector<StoredEvent>& events, uint64_t last) {
  bool added = false;
  // The store numbers lines 1, 2, ... and drops the oldest first: lines
  // missing between after and the first it still holds (or its last, when
  // it holds none) are gone, and every line before them with them.
  const uint64_t held = events.empty() ? last + 1 : events.front().Number;
  if (held > after + 1) added = DropEventsThrough(s.Events, s.EventBytes, held - 1, held - 1);
  for (StoredEvent& e : events) {
    // Kept in order of their numbers, each once (a stream that starts
    // further back brings older ones).
    auto at = std::lower_bound(s.Events.begin(), s.Events.end(), e.Number,
                               [](const SessionEvent& a, uint64_t n) { return a.Id < n; });
    s.Pumped = std::max(s.Pumped, e.Number);
    if (at != s.Events.end() && at->Id == e.Number) continue;
    if (!s.Events.empty() && s.Events.front().Dropped && e.Number <= s.Events.front().Id) continue;  // gone here
    s.EventBytes += e.Text.size();
    s.Events.insert(at, SessionEvent{e.Number, std::move(e.Text), 0});
    added = true;
  }
  TrimEvents(s.Events, s.EventBytes, options_.MaxQueuedLines, options_.MaxQueuedBytes);
  if (added)
    for (auto& [who, notify] : s.Listeners) notify();
}

std::shared_ptr<Subscription> Sessions::SubscribeShared(const std::string& id, const std::string& client,
                                                        uint64_t last_event_id, bool has_last_event_id,
                                                        Outcome& outcome, double& retry_after) {
  if (!session_rate_.Take(id, NowMs(), retry_after)) {
    outcome = Outcome::RateLimited;
    return nullptr;
  }
  std::shared_ptr<Session> s = Find(id, outcome);
  if (!s) return nullptr;
  // Where the stream starts, and what the store holds after it.
  uint64_t cursor = 0, last = 0;
  std::vector<std::pair<std::string, std::vector<StoredEvent>>> backlog;
  StoreResult st = shared_->EventStart(id, has_last_event_id, last_event_id, cursor, last);
  if (st.ok()) st = shared_->ReadEvents({{id, cursor}}, std::chrono::milliseconds(0), backlog);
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
  std::lock_guard<std::mutex> events(s->EventsMutex);
  {
    std::lock_guard<std::mutex> lock(map_mutex_);
    if (s->Gone || !TakeStreamSlot(*s, client)) {
      outcome = s->Gone ? Outcome::UnknownSession : Outcome::TooManyStreams;
      return nullptr;
    }
  }
  s->Pumped = std::max(s->Pumped, cursor);
  s->ListenedAt = NowMs();
  std::vector<StoredEvent> none;
  AddStoredEvents(*s, cursor, backlog.empty() ? none : backlog.front().second, last);
  outcome = Outcome::Ok;
  return std::make_shared<Subscription>(*this, s, cursor, client);
}

void Sessions::PumpEvents() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(maintain_mutex_);
      if (stopping_) return;
    }
    std::vector<std::shared_ptr<Session>> heard;
    std::vector<std::pair<std::string, uint64_t>> from;
    std::vector<std::pair<std::shared_ptr<Session>, uint64_t>> tell;
    const int64_t now = NowMs();
    for (auto& s : AllSessions()) {
      std::lock_guard<std::mutex> lock(s->EventsMutex);
      if (s->Subscribers == 0 || s->Ended) continue;
      heard.push_back(s);
      from.emplace_back(s->Id, s->Pumped);
      if (now - s->ListenedAt >= kListenEveryMs || s->Delivered != s->ToldDelivered) {
        s->ListenedAt = now;
        s->ToldDelivered = s->Delivered;
        tell.emplace_back(s, s->Delivered);
      }
    }
    if (heard.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    // Where streams here have read to, and that they still listen (the
    // owner keeps the session awake); a session gone from the store ends
    // its streams.
    for (auto& [s, delivered] : tell)
      if (shared_->Listening(s->Id, delivered).Status == StoreStatus::NotFound) ForgetShared(s);
    std::vector<std::pair<std::string, std::vector<StoredEvent>>> got;
    if (!shared_->ReadEvents(from, kPumpBlock, got).ok()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the store is away: again soon
      continue;
    }
    for (auto& [id, events] : got)
      for (size_t i = 0; i < heard.size(); ++i)
        if (heard[i]->Id == id) {
          std::lock_guard<std::mutex> lock(heard[i]->EventsMutex);
          AddStoredEvents(*heard[i], from[i].second, events);
        }
  }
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
    if (subscribers > 0 || now - s->LastActive < kForgetEntryMs) continue;
    std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
    if (lock.owns_lock() && !s->Brain && !s->Gone) Unmap(*s);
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
        ForgetShared(s);  // deleted on another replica, or expired
        continue;
      }
      std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
      if (!lock.owns_lock() || s->Gone || !s->Brain) continue;  // in a turn: looked at again next time
      // Another replica wrote since: its copy is the one that speaks.
      bool release = w.Version != s->Version;
      if (!release && idle_timeout > 0 && now - s->LastActive >= idle_timeout) {
        std::lock_guard<std::mutex> events(s->EventsMutex);
        const bool heard_here = s->Subscribers > 0;
        const bool heard_elsewhere = w.ListenedMsAgo >= 0 && w.ListenedMsAgo < kListenerFreshMs;
        // Idle with no page open anywhere: it stops speaking until asked.
        release = !heard_here && !heard_elsewhere && !s->HasUnwritten;
      }
      if (release) ReleaseLocal(*s);
    }
  }
}

}  // namespace velmor::serve
