// Sessions of `velmor serve`: creation, turns, event queues, snapshots on
// disk, eviction and revival, and the thread that writes idle sessions.
#include "sessions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string_view>
#include <tuple>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "redis_store.h"
#include "session_id.h"

namespace velmor::serve {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

uint64_t FirstEventId() {
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count()) +
         1;
}

namespace {
thread_local Collector* tl_collector = nullptr;
}  // namespace

Collecting::Collecting(const Session& s, std::vector<std::string>& texts) : collector_{&s, &texts} {
  previous_ = tl_collector;
  tl_collector = &collector_;
}

Collecting::~Collecting() { tl_collector = previous_; }

std::string ShortId(const std::string& id) { return id.substr(0, 8); }

namespace {

// Events a session keeps for streams that have not read them yet.
constexpr size_t kMaxQueuedEvents = 100;

bool IsBlank(const char* text) {
  for (const char* p = text; *p; ++p)
    if (static_cast<unsigned char>(*p) > 32) return false;
  return true;
}

void OnOutput(void* user, const char* text) {
  auto* s = static_cast<Session*>(user);
  if (tl_collector && tl_collector->For == s) {
    if (!IsBlank(text)) tl_collector->Texts->push_back(text);
    return;
  }
  if (s->Shared) {
    // Heard once it is in the shared store, with the next write.
    if (IsBlank(text)) return;
    std::lock_guard<std::mutex> lock(s->EventsMutex);
    s->Unwritten.emplace_back(text);
    if (s->Unwritten.size() > kMaxQueuedEvents) s->Unwritten.erase(s->Unwritten.begin());
    s->HasUnwritten = true;
    return;
  }
  // Volition changed the brain: it must be written again.
  if (!s->Dirty.exchange(true)) s->DirtySince = NowMs();
  if (IsBlank(text)) return;
  std::lock_guard<std::mutex> lock(s->EventsMutex);
  s->Events.emplace_back(s->NextEvent++, text);
  while (s->Events.size() > kMaxQueuedEvents) s->Events.pop_front();
  s->EventsChanged.notify_all();
}

void OnMessage(void* user, const char* text) {
  auto* s = static_cast<Session*>(user);
  std::cerr << "velmor serve: session " << ShortId(s->Id) << "...: " << text << "\n";
}

// Script errors were shown once, when the server read the script at start.
void OnDiagnostic(void*, const velmor_diagnostic*) {}

// A text getter of the library, called until the buffer holds it whole.
std::string GetText(const std::function<size_t(char*, size_t)>& get) {
  std::string buf(256, '\0');
  size_t n = get(buf.data(), buf.size());
  if (n >= buf.size()) {
    buf.assign(n + 1, '\0');
    n = get(buf.data(), buf.size());
  }
  buf.resize(std::min(n, buf.size() - 1));
  return buf;
}

}  // namespace

Sessions::Sessions(ServeOptions options) : options_(std::move(options)) {}

Sessions::~Sessions() { Shutdown(); }

void Sessions::Start() { maintainer_ = std::thread([this] { Maintain(); }); }

std::string Sessions::PathOf(const std::string& id) const { return options_.SessionsDir + "/" + id + ".vlsnap"; }

std::vector<std::shared_ptr<Session>> Sessions::AllSessions() {
  std::lock_guard<std::mutex> lock(map_mutex_);
  std::vector<std::shared_ptr<Session>> all;
  all.reserve(sessions_.size());
  for (auto& [id, s] : sessions_) all.push_back(s);
  return all;
}

velmor_brain* Sessions::NewBrain(Session& s) {
  velmor_brain* brain = velmor_new();
  if (!brain) return nullptr;
  velmor_set_output(brain, OnOutput, &s);
  velmor_set_message_handler(brain, OnMessage, &s);
  velmor_set_diagnostic_handler(brain, OnDiagnostic, &s);
  return brain;
}

std::shared_ptr<Session> Sessions::Find(const std::string& id) {
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) return it->second;
  if (options_.SessionsDir.empty() || !LooksLikeSessionId(id)) return nullptr;
  struct stat st{};
  if (::stat(PathOf(id).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto s = std::make_shared<Session>(id);
  sessions_.emplace(id, s);
  return s;
}

bool Sessions::TakeToken(Session& s, double& retry_after) {
  if (options_.Rate <= 0) return true;
  std::lock_guard<std::mutex> lock(s.RateMutex);
  const int64_t now = NowMs();
  if (s.Tokens < 0) s.Tokens = options_.Burst;
  else s.Tokens = std::min(options_.Burst, s.Tokens + (now - s.TokensAt) / 1000.0 * options_.Rate);
  s.TokensAt = now;
  if (s.Tokens >= 1) {
    s.Tokens -= 1;
    return true;
  }
  retry_after = (1 - s.Tokens) / options_.Rate;
  return false;
}

Outcome Sessions::Hold(const std::string& id, Held& held, double& retry_after, bool limit) {
  // A session found gone was evicted or deleted in the meantime: look
  // again (an evicted one is then on disk).
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::shared_ptr<Session> s = Find(id);
    if (!s) return Outcome::UnknownSession;
    if (limit && attempt == 0 && !TakeToken(*s, retry_after)) return Outcome::RateLimited;
    std::unique_lock<std::mutex> lock(s->Mutex);
    if (s->Gone) continue;
    if (!s->Brain && !Revive(*s)) return Outcome::Broken;
    s->LastActive = NowMs();
    held.S = std::move(s);
    held.Lock = std::move(lock);
    return Outcome::Ok;
  }
  return Outcome::UnknownSession;
}

bool Sessions::Revive(Session& s) {
  velmor_brain* brain = NewBrain(s);
  const velmor_status status = brain ? velmor_snapshot_load(brain, PathOf(s.Id).c_str()) : VELMOR_ERROR_ARGUMENT;
  if (status != VELMOR_OK) {
    if (brain) velmor_free(brain);
    std::cerr << "velmor serve: session " << ShortId(s.Id) << "... could not be read back from its file in "
              << options_.SessionsDir << ": " << velmor_status_text(status) << " (the file is left as it is)\n";
    s.Gone = true;
    std::lock_guard<std::mutex> lock(map_mutex_);
    auto it = sessions_.find(s.Id);
    if (it != sessions_.end() && it->second.get() == &s) sessions_.erase(it);
    return false;
  }
  s.Brain = brain;
  s.Live = true;
  s.Dirty = false;
  ++live_;
  ++revived_;
  return true;
}

bool Sessions::Save(Session& s) {
  if (options_.SessionsDir.empty() || !s.Brain) return true;
  // Cleared first: output of a tick during the write marks it again.
  const bool was_dirty = s.Dirty.exchange(false);
  const int64_t since = s.DirtySince;
  if (velmor_snapshot_save(s.Brain, PathOf(s.Id).c_str()) == VELMOR_OK) {
    ++saved_;
    return true;
  }
  ++save_failures_;
  std::cerr << "velmor serve: could not write session " << ShortId(s.Id) << "... into " << options_.SessionsDir
            << " (kept in memory; will try again)\n";
  if (was_dirty) {
    s.DirtySince = since;
    s.Dirty = true;
  }
  return false;
}

void Sessions::EndStreams(Session& s) {
  std::lock_guard<std::mutex> lock(s.EventsMutex);
  s.Ended = true;
  s.EventsChanged.notify_all();
}

bool Sessions::Evict(Session& s) {
  if (s.Shared) {
    ReleaseLocal(s);  // written through already
    return true;
  }
  if (!s.Brain) return true;
  struct stat st{};
  const bool on_disk = ::stat(PathOf(s.Id).c_str(), &st) == 0;
  if ((s.Dirty || !on_disk) && !Save(s)) return false;  // never drop what is not written
  // Not the end of the conversation: its Finalize clauses do not run.
  velmor_evict(s.Brain);
  s.Brain = nullptr;
  s.Live = false;
  s.Gone = true;
  --live_;
  ++evicted_;
  ++freed_;
  EndStreams(s);
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = sessions_.find(s.Id);
  if (it != sessions_.end() && it->second.get() == &s) sessions_.erase(it);
  return true;
}

void Sessions::Drop(Session& s) {
  if (s.Brain) {
    // The conversation ends: the Finalize clauses run, and what they say
    // has no one to go to.
    velmor_set_output(s.Brain, nullptr, nullptr);
    velmor_free(s.Brain);
    s.Brain = nullptr;
    s.Live = false;
    --live_;
    ++freed_;
  }
  s.Gone = true;
  s.Dirty = false;
  EndStreams(s);
  std::lock_guard<std::mutex> lock(map_mutex_);
  auto it = sessions_.find(s.Id);
  if (it != sessions_.end() && it->second.get() == &s) sessions_.erase(it);
}

void Sessions::EnforceLiveLimit(const Session* keep) {
  if (options_.SessionsDir.empty() && !shared_) return;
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
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b)); });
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

Reply Sessions::Create() {
  Reply reply;
  if (options_.SessionsDir.empty() && !shared_ && live_ >= options_.MaxLive) {
    reply.Result = Outcome::Full;
    return reply;
  }
  auto s = std::make_shared<Session>(NewSessionId(), shared_ != nullptr);
  std::unique_lock<std::mutex> lock(s->Mutex);
  s->Brain = NewBrain(*s);
  if (!s->Brain) {
    reply.Result = Outcome::Failed;
    return reply;
  }
  if (options_.Seeded) velmor_seed(s->Brain, options_.Seed);
  {
    Collecting collect(*s, reply.Texts);
    if (velmor_load(s->Brain, options_.Brain.c_str()) == VELMOR_ERROR_FILE) {
      std::cerr << "velmor serve: cannot read " << options_.Brain << " for a new session\n";
      velmor_free(s->Brain);
      s->Brain = nullptr;
      reply.Result = Outcome::Failed;
      reply.Texts.clear();
      return reply;
    }
    for (const auto& [name, value] : options_.Facts) velmor_set_fact(s->Brain, name.c_str(), value.c_str());
    velmor_wake(s->Brain);
  }
  if (shared_ && !StoreNew(*s)) {
    // Never acknowledged: the conversation did not begin.
    velmor_evict(s->Brain);
    s->Brain = nullptr;
    reply.Result = Outcome::StoreUnavailable;
    reply.RetryAfter = 1;
    reply.Texts.clear();
    return reply;
  }
  metrics_.SessionCreated();
  s->Live = true;
  s->LastActive = NowMs();
  s->DirtySince = NowMs();
  s->Dirty = true;
  ++live_;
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
  Reply reply = shared_ ? SharedMessage(id, text) : LocalMessage(id, text);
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
    case Outcome::Failed: break;
  }
  metrics_.Turn(counted, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return reply;
}

Reply Sessions::LocalMessage(const std::string& id, const std::string& text) {
  Reply reply;
  Held held;
  reply.Result = Hold(id, held, reply.RetryAfter);
  if (reply.Result != Outcome::Ok) return reply;
  Session& s = *held.S;
  {
    Collecting collect(s, reply.Texts);
    velmor_reply(s.Brain, text.c_str(), nullptr, 0);
  }
  if (!s.Dirty.exchange(true)) s.DirtySince = NowMs();
  held.Lock.unlock();
  EnforceLiveLimit(&s);
  return reply;
}

Outcome Sessions::Delete(const std::string& id) {
  if (shared_) return SharedDelete(id);
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::shared_ptr<Session> s = Find(id);
    if (!s) return Outcome::UnknownSession;
    std::unique_lock<std::mutex> lock(s->Mutex);
    if (s->Gone) continue;
    Drop(*s);
    if (!options_.SessionsDir.empty()) ::unlink(PathOf(id).c_str());
    maintain_wake_.notify_all();  // memory goes back soon after deletes
    return Outcome::Ok;
  }
  return Outcome::UnknownSession;
}

Outcome Sessions::Describe(const std::string& id, SessionInfo& info, double& retry_after) {
  if (shared_) return SharedDescribe(id, info, retry_after);
  Held held;
  const Outcome o = Hold(id, held, retry_after);
  if (o != Outcome::Ok) return o;
  DescribeHeld(held, info);
  return Outcome::Ok;
}

void Sessions::DescribeHeld(Held& held, SessionInfo& info) {
  velmor_brain* b = held.S->Brain;
  info.Mode = GetText([b](char* buf, size_t n) { return velmor_get_mode(b, buf, n); });
  info.State = GetText([b](char* buf, size_t n) { return velmor_get_state(b, buf, n); });
  info.Procedure = GetText([b](char* buf, size_t n) { return velmor_get_proc(b, buf, n); });
  info.Step = GetText([b](char* buf, size_t n) { return velmor_get_step(b, buf, n); });
}

std::shared_ptr<Session> Sessions::Subscribe(const std::string& id, uint64_t last_event_id,
                                                 bool has_last_event_id, uint64_t& cursor, Outcome& outcome,
                                                 double& retry_after) {
  if (shared_) return SharedSubscribe(id, last_event_id, has_last_event_id, cursor, outcome, retry_after);
  Held held;
  outcome = Hold(id, held, retry_after);
  if (outcome != Outcome::Ok) return nullptr;
  std::lock_guard<std::mutex> lock(held.S->EventsMutex);
  ++held.S->Subscribers;
  cursor = has_last_event_id && last_event_id < held.S->NextEvent ? last_event_id : held.S->Delivered;
  return held.S;
}

bool Sessions::Wait(Session& s, uint64_t& cursor, std::vector<std::pair<uint64_t, std::string>>& out,
                        std::chrono::milliseconds timeout) {
  if (s.Shared) return SharedWait(s, cursor, out, timeout);
  out.clear();
  std::unique_lock<std::mutex> lock(s.EventsMutex);
  auto ready = [&] {
    return s.Ended || streams_stopping_ || (!s.Events.empty() && s.Events.back().first > cursor);
  };
  s.EventsChanged.wait_for(lock, timeout, ready);
  for (const auto& e : s.Events)
    if (e.first > cursor) out.push_back(e);
  if (!out.empty()) {
    cursor = out.back().first;
    s.Delivered = std::max(s.Delivered, cursor);
  }
  return !s.Ended && !streams_stopping_;
}

void Sessions::Unsubscribe(Session& s) {
  {
    std::lock_guard<std::mutex> lock(s.EventsMutex);
    --s.Subscribers;
  }
  s.LastActive = NowMs();  // idle from now, not from the last message
}

StoreStats Sessions::Stats() {
  StoreStats st;
  for (auto& s : AllSessions()) {
    ++st.Known;
    if (s->Live && s->Dirty && !options_.SessionsDir.empty()) ++st.Unsaved;
  }
  st.Live = live_;
  st.Evicted = evicted_;
  st.Revived = revived_;
  st.Saved = saved_;
  st.SaveFailures = save_failures_;
  return st;
}

void Sessions::Maintain() {
  uint64_t trimmed_at = 0;
  std::unique_lock<std::mutex> wait_lock(maintain_mutex_);
  while (!stopping_) {
    maintain_wake_.wait_for(wait_lock, std::chrono::milliseconds(200));
    if (stopping_) break;
    wait_lock.unlock();
    const int64_t now = NowMs();
    const auto save_delay = static_cast<int64_t>(options_.SaveDelay * 1000);
    const auto save_at_most = static_cast<int64_t>(options_.SaveAtMost * 1000);
    const auto idle_timeout = static_cast<int64_t>(options_.IdleTimeout * 1000);
    if (shared_) MaintainShared(now);
    for (auto& s : AllSessions()) {
      if (!s->Live || s->Shared) continue;
      const int64_t quiet = now - s->LastActive;
      bool idle = idle_timeout > 0 && quiet >= idle_timeout;
      if (idle) {
        std::lock_guard<std::mutex> lock(s->EventsMutex);
        idle = s->Subscribers == 0;  // an open page is not idle
      }
      const bool write = !options_.SessionsDir.empty() && s->Dirty &&
                         (quiet >= save_delay || now - s->DirtySince >= save_at_most);
      if (!idle && !write) continue;
      std::unique_lock<std::mutex> lock(s->Mutex, std::try_to_lock);
      if (!lock.owns_lock() || s->Gone || !s->Brain) continue;  // in use: next round
      if (idle) {
        if (options_.SessionsDir.empty()) Drop(*s);
        else Evict(*s);
      } else {
        Save(*s);
      }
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
    s->EventsChanged.notify_all();
  }
}

void Sessions::Shutdown() {
  {
    std::lock_guard<std::mutex> lock(maintain_mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  maintain_wake_.notify_all();
  if (maintainer_.joinable()) maintainer_.join();
  StopStreams();
  for (auto& s : AllSessions())
    if (s->HasUnwritten) WriteVolition(s);  // what volition said last is heard elsewhere
  for (auto& s : AllSessions()) {
    std::lock_guard<std::mutex> lock(s->Mutex);
    if (s->Gone) continue;
    // Kept on disk or in the shared store, a conversation goes on after
    // the restart; in memory only, it ends here.
    if ((options_.SessionsDir.empty() && !s->Shared) || !Evict(*s)) Drop(*s);
  }
  if (shared_) shared_->Close();
}

}  // namespace velmor::serve
