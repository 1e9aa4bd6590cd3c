// Sessions in Redis: the Lua scripts that take and renew a session's
// lease, write its record and events under the lease's fence, and the
// calls around them.
#include "redis_store.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "session_id.h"
#include "session_record.h"

namespace velmor::serve {
namespace {

// Scripts run atomically in Redis, so a lease, a version check and a
// write never interleave with another replica's.
enum ScriptIndex : size_t { kAcquire, kCommit, kExtend, kRelease, kListening, kRemove, kUsage, kScriptCount };

// The store's usage, kept beside the sessions and changed in the scripts
// that write and remove them: every session by its expiry (ms of Redis's
// clock, "+inf" when kept for ever), its record's bytes, and their sum.
// A session that Redis expired is in the index with a past score: it is
// not counted, and its bytes are taken off the sum when a new session is
// made (a few at a time, so a creation stays short).
constexpr const char* kIndexKey = "velmor:sessions";
constexpr const char* kSizesKey = "velmor:sizes";
constexpr const char* kBytesKey = "velmor:bytes";

// KEYS: s l q w t. ARGV: token, lease ms, waiter ms, cached version, wait.
// {0, pttl}: wait; {1, ver}: taken, the copy is current; {1, ver, rec}:
// taken, with the record; {2}: no such session.
constexpr const char* kAcquireLua = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then
  redis.call('ZREM', KEYS[3], ARGV[1])
  redis.call('ZREM', KEYS[4], ARGV[1])
  return {2}
end
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
local holder = redis.call('GET', KEYS[2])
local queued = redis.call('ZCARD', KEYS[3])
if queued > 0 then
  local gone = redis.call('ZRANGEBYSCORE', KEYS[4], '-inf', now)
  for _, w in ipairs(gone) do
    redis.call('ZREM', KEYS[3], w)
    redis.call('ZREM', KEYS[4], w)
  end
  queued = redis.call('ZCARD', KEYS[3])
end
local first = queued == 0 or redis.call('ZRANGE', KEYS[3], 0, 0)[1] == ARGV[1]
if holder or not first then
  if ARGV[5] ~= '1' then return {0, holder and redis.call('PTTL', KEYS[2]) or 0} end
  if not redis.call('ZSCORE', KEYS[3], ARGV[1]) then
    redis.call('ZADD', KEYS[3], redis.call('INCR', KEYS[5]), ARGV[1])
  end
  redis.call('ZADD', KEYS[4], now + tonumber(ARGV[3]), ARGV[1])
  redis.call('PEXPIRE', KEYS[3], 600000)
  redis.call('PEXPIRE', KEYS[4], 600000)
  redis.call('PEXPIRE', KEYS[5], 600000)
  return {0, holder and redis.call('PTTL', KEYS[2]) or 0}
end
if queued > 0 then
  redis.call('ZREM', KEYS[3], ARGV[1])
  redis.call('ZREM', KEYS[4], ARGV[1])
end
redis.call('SET', KEYS[2], ARGV[1], 'PX', ARGV[2])
local ver = redis.call('HGET', KEYS[1], 'ver')
if ver == ARGV[4] then return {1, ver} end
return {1, ver, redis.call('HGET', KEYS[1], 'rec')}
)lua";

// KEYS: s l e, index sizes bytes, q w. ARGV: token (empty: no lease),
// expected version (0: a new session), record, owner, ttl ms (0: kept for
// ever), stream length, id, most sessions and most bytes (0: no limit),
// free ('1': a turn run without the lease, written only while no one
// holds the lease or waits for it), deadline (ms of Redis's clock after
// which the writer has given up waiting; 0: none), the stream's most
// bytes, lines skipped (said but dropped before this write: they take
// their numbers before the events), events...
// {1, ver, ev}: written; {0, ver}: refused (the version or the lease moved
// on); {2}: no such session; {3, why}: a new session past a limit; {4}:
// too late, nothing written. A lease that ran out while no one else took
// it still fences by the version.
constexpr const char* kCommitLua = R"lua(
local cur = redis.call('HMGET', KEYS[1], 'ver', 'ev', 'eb')
local ver = cur[1]
if not ver then
  if ARGV[2] ~= '0' then return {2} end
  ver = '0'
end
local holder = redis.call('GET', KEYS[2])
if ver ~= ARGV[2] or (holder and ARGV[1] ~= '' and holder ~= ARGV[1]) then return {0, ver} end
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
if ARGV[11] ~= '0' and now > tonumber(ARGV[11]) then return {4} end
if ARGV[10] == '1' then
  if holder then return {0, ver} end
  if redis.call('ZCARD', KEYS[7]) > 0 then
    -- waiters that stopped asking do not count
    for _, w in ipairs(redis.call('ZRANGEBYSCORE', KEYS[8], '-inf', now)) do
      redis.call('ZREM', KEYS[7], w)
      redis.call('ZREM', KEYS[8], w)
    end
    if redis.call('ZCARD', KEYS[7]) > 0 then return {0, ver} end
  end
end
local size = string.len(ARGV[3])
if ver == '0' then
  local gone = redis.call('ZRANGEBYSCORE', KEYS[4], '-inf', now, 'LIMIT', 0, 100)
  for _, id in ipairs(gone) do
    redis.call('DECRBY', KEYS[6], tonumber(redis.call('HGET', KEYS[5], id) or '0'))
    redis.call('HDEL', KEYS[5], id)
    redis.call('ZREM', KEYS[4], id)
  end
  local most, bytes = tonumber(ARGV[8]), tonumber(ARGV[9])
  if most > 0 and redis.call('ZCOUNT', KEYS[4], '(' .. now, '+inf') >= most then return {3, 'sessions'} end
  if bytes > 0 and tonumber(redis.call('GET', KEYS[6]) or '0') + size > bytes then return {3, 'bytes'} end
end
redis.call('ZADD', KEYS[4], ARGV[5] == '0' and '+inf' or now + tonumber(ARGV[5]), ARGV[7])
local old = tonumber(redis.call('HGET', KEYS[5], ARGV[7]) or '0')
if old ~= size then
  redis.call('INCRBY', KEYS[6], size - old)
  redis.call('HSET', KEYS[5], ARGV[7], size)
end
local nv = tonumber(ver) + 1
local ev = tonumber(cur[2] or '0') + tonumber(ARGV[13])
if #ARGV >= 14 then
  -- eb: the bytes of the stream's texts (counted afresh when not kept yet,
  -- or when the stream went)
  local n = redis.call('XLEN', KEYS[3])
  local eb = tonumber(cur[3] or '-1')
  if n == 0 then eb = 0 end
  if eb < 0 then
    eb = 0
    for _, e in ipairs(redis.call('XRANGE', KEYS[3], '-', '+')) do eb = eb + string.len(e[2][2]) end
  end
  for i = 14, #ARGV do
    ev = ev + 1
    redis.call('XADD', KEYS[3], '0-' .. ev, 't', ARGV[i])
    eb = eb + string.len(ARGV[i])
    n = n + 1
  end
  -- Past either cap the oldest lines go (TrimEvents' rule); a reader finds
  -- the gap before the first line kept and hears it as dropped.
  local most_lines, most_bytes = tonumber(ARGV[6]), tonumber(ARGV[12])
  local keep = nil
  while n > 0 and (n > most_lines or eb > most_bytes) do
    local oldest = redis.call('XRANGE', KEYS[3], keep and ('(' .. keep) or '-', '+', 'COUNT', 64)
    if #oldest == 0 then break end
    for _, e in ipairs(oldest) do
      if not (n > most_lines or eb > most_bytes) then break end
      eb = eb - string.len(e[2][2])
      n = n - 1
      keep = e[1]
    end
  end
  if keep then
    local gone = tonumber(string.match(keep, '%-(%d+)$'))
    redis.call('XTRIM', KEYS[3], 'MINID', '0-' .. (gone + 1))
  end
  redis.call('HSET', KEYS[1], 'eb', eb)
end
redis.call('HSET', KEYS[1], 'rec', ARGV[3], 'ver', nv, 'ev', ev, 'own', ARGV[4])
if ARGV[5] == '0' then
  redis.call('PERSIST', KEYS[1])
  redis.call('PERSIST', KEYS[3])
else
  redis.call('PEXPIRE', KEYS[1], ARGV[5])
  redis.call('PEXPIRE', KEYS[3], ARGV[5])  -- no stream yet: nothing happens
end
if holder and holder == ARGV[1] then redis.call('DEL', KEYS[2]) end
return {1, nv, ev}
)lua";

// KEYS: l. ARGV: token, lease ms.
constexpr const char* kExtendLua = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('PEXPIRE', KEYS[1], ARGV[2]) end
return 0
)lua";

constexpr const char* kReleaseLua = R"lua(
if redis.call('GET', KEYS[1]) == ARGV[1] then return redis.call('DEL', KEYS[1]) end
return 0
)lua";

// KEYS: s. ARGV: delivered. Moves dlv forward and stamps lis.
constexpr const char* kListeningLua = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return 0 end
local t = redis.call('TIME')
redis.call('HSET', KEYS[1], 'lis', tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000))
if tonumber(redis.call('HGET', KEYS[1], 'dlv') or '0') < tonumber(ARGV[1]) then
  redis.call('HSET', KEYS[1], 'dlv', ARGV[1])
end
return 1
)lua";

// KEYS: s l q w t e, index sizes bytes. ARGV: id, version (0: any).
// 1: removed; 0: no such session; {2, ver}: another version is stored.
constexpr const char* kRemoveLua = R"lua(
local ver = redis.call('HGET', KEYS[1], 'ver')
if not ver then return 0 end
if ARGV[2] ~= '0' and ver ~= ARGV[2] then return {2, ver} end
redis.call('DEL', KEYS[1], KEYS[2], KEYS[3], KEYS[4], KEYS[5], KEYS[6])
redis.call('ZREM', KEYS[7], ARGV[1])
redis.call('DECRBY', KEYS[9], tonumber(redis.call('HGET', KEYS[8], ARGV[1]) or '0'))
redis.call('HDEL', KEYS[8], ARGV[1])
return 1
)lua";

// KEYS: index bytes. {sessions not expired, their records' bytes}.
constexpr const char* kUsageLua = R"lua(
local t = redis.call('TIME')
local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)
return {redis.call('ZCOUNT', KEYS[1], '(' .. now, '+inf'), tonumber(redis.call('GET', KEYS[2]) or '0')}
)lua";

std::vector<RedisScript> Scripts() {
  std::vector<RedisScript> s(kScriptCount);
  s[kAcquire] = {"acquire", kAcquireLua};
  s[kCommit] = {"commit", kCommitLua};
  s[kExtend] = {"extend", kExtendLua};
  s[kRelease] = {"release", kReleaseLua};
  s[kListening] = {"listening", kListeningLua};
  s[kRemove] = {"remove", kRemoveLua};
  s[kUsage] = {"usage", kUsageLua};
  return s;
}

struct Keys {
  explicit Keys(const std::string& id)
      : S("velmor:{" + id + "}:s"),
        L("velmor:{" + id + "}:l"),
        Q("velmor:{" + id + "}:q"),
        W("velmor:{" + id + "}:w"),
        T("velmor:{" + id + "}:t"),
        E("velmor:{" + id + "}:e") {}
  std::string S, L, Q, W, T, E;
};

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A waiter that stops asking for this long is taken out of the queue.
constexpr int64_t kWaiterMs = 1000;

// No answer, or an error reply (loading its data after a restart, a
// read-only replica, out of memory): the store cannot do it now.
bool Failed(const RedisResult& r) { return !r.Ok || r.Value.IsError(); }

StoreResult Unavailable(const RedisResult& r) {
  return {StoreStatus::Unavailable, r.Ok ? "Redis: " + r.Value.Str : r.Problem};
}

StoreResult Unexpected(const char* what) { return {StoreStatus::Unavailable, std::string("Redis answered ") + what}; }

}  // namespace

RedisStore::RedisStore(RedisAddress address, RedisStoreSettings settings, StoreLimits limits)
    : pool_(std::move(address), settings.Timeout, Scripts()), settings_(std::move(settings)), limits_(limits) {}

RedisStore::~RedisStore() { Close(); }

StoreResult RedisStore::Open() {
  std::string problem;
  if (!pool_.Check(problem)) return {StoreStatus::Unavailable, problem};
  {
    RedisConnection c = pool_.Take(problem);
    std::vector<RedisValue> replies;
    const int64_t sent = SteadyMs();
    if (c.Valid() && c.Pipeline({{"TIME"}}, replies, problem)) LearnClock(replies[0], sent, SteadyMs());
  }
  {
    std::lock_guard<std::mutex> lock(leases_mutex_);
    stopping_ = false;
  }
  if (!keeper_.joinable()) keeper_ = std::thread([this] { KeepLeases(); });
  return {};
}

StoreResult RedisStore::Close() {
  {
    std::lock_guard<std::mutex> lock(leases_mutex_);
    stopping_ = true;
  }
  leases_wake_.notify_all();
  if (keeper_.joinable()) keeper_.join();
  return {};
}

bool RedisStore::Reachable(std::string& problem) { return pool_.Check(problem); }

int64_t RedisStore::LearnClock(const RedisValue& time, int64_t sent, int64_t received) {
  if (time.Type != RedisValue::Kind::Array || time.Items.size() != 2) return 0;
  const int64_t now = time.Items[0].AsInt() * 1000 + time.Items[1].AsInt() / 1000;
  // Redis read its clock somewhere between sending and receiving; a slow
  // answer says little about when, so it teaches nothing.
  if (received - sent <= 50) clock_offset_ms_ = now - (sent + received) / 2;
  return now;
}

std::string RedisStore::Describe() const {
  return "shared in " + pool_.Address().Text + " (replica " + settings_.Replica + ")";
}

std::unique_ptr<RedisStore> OpenRedisStore(const ServeOptions& options, std::string& problem) {
  RedisAddress address;
  if (!ParseRedisAddress(options.Store, address, problem)) return nullptr;
  RedisStoreSettings settings;
  auto ms = [](double seconds) { return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000)); };
  settings.Timeout = ms(options.StoreTimeout);
  settings.Lease = ms(options.Lease);
  settings.LockWait = ms(options.LockWait);
  // 0 keeps sessions for ever; Redis takes a number of milliseconds.
  settings.Ttl = options.SessionTtl > 0 ? ms(options.SessionTtl) : std::chrono::milliseconds(0);
  settings.MaxEvents = options.MaxQueuedLines;
  settings.MaxEventBytes = options.MaxQueuedBytes;
  settings.Replica = options.Replica;
  if (settings.Replica.empty()) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    settings.Replica = std::string(host) + ":" + std::to_string(::getpid()) + ":" + NewSessionId().substr(0, 6);
  }
  StoreLimits limits;
  limits.MaxSessions = options.MaxSessions;
  limits.MaxBytes = options.MaxSessionBytes;
  return std::make_unique<RedisStore>(std::move(address), std::move(settings), limits);
}

StoreUsage RedisStore::Usage() {
  StoreUsage u;
  u.Commits = commits_;
  u.Records = commits_;
  u.Failures = failures_;
  // Unreachable: counted as empty here; a new session's write checks the
  // limits again, in the store, and fails there.
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return u;
  RedisResult r = c.Script(kUsage, {kIndexKey, kBytesKey}, {});
  if (!Failed(r) && r.Value.Type == RedisValue::Kind::Array && r.Value.Items.size() == 2) {
    u.Sessions = static_cast<size_t>(std::max<long long>(0, r.Value.Items[0].AsInt(0)));
    u.Bytes = static_cast<uint64_t>(std::max<long long>(0, r.Value.Items[1].AsInt(0)));
  }
  return u;
}

std::string RedisStore::NewToken() {
  std::lock_guard<std::mutex> lock(leases_mutex_);
  return settings_.Replica + "/" + std::to_string(++next_token_);
}

StoreResult RedisStore::Write(const std::string& id, const std::string& token, bool free, uint64_t expected,
                              const std::string& bytes, const std::vector<std::string>& events, size_t skipped,
                              uint64_t& last_event) {
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) {
    ++failures_;
    return {StoreStatus::Unavailable, problem};
  }
  const Keys k(id);
  const std::string exp = std::to_string(expected);
  const std::string ttl = std::to_string(settings_.Ttl.count());
  const std::string maxlen = std::to_string(settings_.MaxEvents);
  const std::string max_event_bytes = std::to_string(settings_.MaxEventBytes);
  const std::string skip = std::to_string(skipped);
  const std::string most = std::to_string(limits_.MaxSessions), most_bytes = std::to_string(limits_.MaxBytes);
  // A write that Redis runs only after this replica stopped waiting for
  // it (Redis stalled with the command in its socket) is refused by Redis
  // itself, so that a turn answered 503 never lands later: half the wait
  // leaves room for the clocks' measured difference to be off.
  const int64_t offset = clock_offset_ms_.load();
  const std::string deadline =
      offset == kNoOffset ? "0" : std::to_string(SteadyMs() + offset + pool_.Timeout().count() / 2);
  std::vector<std::string_view> args{token, exp, bytes, settings_.Replica, ttl, maxlen, id, most, most_bytes,
                                     free ? "1" : "0", deadline, max_event_bytes, skip};
  for (const auto& e : events) args.push_back(e);
  RedisResult r = c.Script(kCommit, {k.S, k.L, k.E, kIndexKey, kSizesKey, kBytesKey, k.Q, k.W}, args);
  // A write that got no answer may or may not have been made: the caller
  // takes it as not made (no reply is sent) and reads the record again.
  if (Failed(r)) {
    ++failures_;
    return Unavailable(r);
  }
  const RedisValue& v = r.Value;
  if (v.Type != RedisValue::Kind::Array || v.Items.empty()) return Unexpected("a write with no result");
  const long long code = v.Items[0].AsInt(-1);
  if (code == 2) return {StoreStatus::NotFound, ""};
  if (code == 4) {
    ++failures_;
    return {StoreStatus::Unavailable, "Redis ran the write after its deadline; it was not made"};
  }
  if (code == 3)
    return {StoreStatus::Full, (v.Items.size() > 1 && v.Items[1].Str == "bytes")
                                   ? "the store holds its most bytes (" + most_bytes + ")"
                                   : "the store holds its most sessions (" + most + ")"};
  if (code == 0)
    return {StoreStatus::Conflict, "the stored version is " + (v.Items.size() > 1 ? v.Items[1].Str : "?") +
                                       ", not " + exp + ", or another replica holds the lease"};
  if (code != 1 || v.Items.size() < 3) return Unexpected("a write with a result it never gives");
  last_event = static_cast<uint64_t>(v.Items[2].AsInt());
  ++commits_;
  return {};
}

StoreResult RedisStore::Put(const SessionRecord& record) {
  if (record.Version == 0) return {StoreStatus::Conflict, "version 0"};
  uint64_t last_event = 0;
  return Write(record.Id, "", false, record.Version - 1, EncodeRecord(record), {}, 0, last_event);
}

StoreResult RedisStore::Get(const std::string& id, SessionRecord& record) {
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return {StoreStatus::Unavailable, problem};
  RedisResult r = c.Command({"HGET", Keys(id).S, "rec"});
  if (Failed(r)) return Unavailable(r);
  if (r.Value.IsNil()) return {StoreStatus::NotFound, ""};
  if (r.Value.Type != RedisValue::Kind::String) return {StoreStatus::Unreadable, "the record is no string"};
  size_t used = 0;
  StoreResult d = DecodeRecord(r.Value.Str, record, used);
  if (!d.ok()) return d;
  if (used != r.Value.Str.size()) return {StoreStatus::Unreadable, "bytes after the record"};
  if (record.Id != id) return {StoreStatus::Unreadable, "the record is of another session"};
  return {};
}

StoreResult RedisStore::Remove(const std::string& id, uint64_t version) {
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return {StoreStatus::Unavailable, problem};
  const Keys k(id);
  RedisResult r = c.Script(kRemove, {k.S, k.L, k.Q, k.W, k.T, k.E, kIndexKey, kSizesKey, kBytesKey},
                           {id, std::to_string(version)});
  if (Failed(r)) return Unavailable(r);
  // The record is the session; its other keys may have expired already.
  if (r.Value.Type == RedisValue::Kind::Array && r.Value.Items.size() == 2)
    return {StoreStatus::Conflict, "the stored version is " + r.Value.Items[1].Str};
  if (r.Value.AsInt() != 1) return {StoreStatus::NotFound, ""};
  return {};
}

LeaseStatus RedisStore::Acquire(const std::string& id, uint64_t cached_version, bool wait, SessionLease& lease,
                                double& retry_after) {
  lease = SessionLease{};
  lease.Id = id;
  lease.Token = NewToken();
  const Keys k(id);
  const std::string lease_ms = std::to_string(settings_.Lease.count());
  const std::string waiter_ms = std::to_string(kWaiterMs);
  const std::string cached = std::to_string(cached_version);
  const int64_t deadline = SteadyMs() + settings_.LockWait.count();
  std::chrono::microseconds pause(500);
  for (;;) {
    RedisResult r;
    {
      std::string problem;
      RedisConnection c = pool_.Take(problem);
      if (!c.Valid()) return LeaseStatus::Unavailable;
      r = c.Script(kAcquire, {k.S, k.L, k.Q, k.W, k.T}, {lease.Token, lease_ms, waiter_ms, cached, wait ? "1" : "0"});
    }
    if (Failed(r)) return LeaseStatus::Unavailable;
    RedisValue& v = r.Value;
    if (v.Type != RedisValue::Kind::Array || v.Items.empty()) return LeaseStatus::Unavailable;
    const long long code = v.Items[0].AsInt(-1);
    if (code == 2) return LeaseStatus::NotFound;
    if (code == 1 && v.Items.size() >= 2) {
      const long long version = v.Items[1].AsInt(-1);
      if (version < 1) return LeaseStatus::Unavailable;
      lease.Version = static_cast<uint64_t>(version);
      if (v.Items.size() >= 3) {
        if (v.Items[2].Type != RedisValue::Kind::String) return LeaseStatus::Unavailable;
        lease.HasRecord = true;
        lease.Record = std::move(v.Items[2].Str);
      }
      std::lock_guard<std::mutex> lock(leases_mutex_);
      held_[{id, lease.Token}] = SteadyMs();
      return LeaseStatus::Taken;
    }
    if (code != 0) return LeaseStatus::Unavailable;
    const long long pttl = v.Items.size() >= 2 ? v.Items[1].AsInt(0) : 0;
    if (!wait || SteadyMs() >= deadline) {
      if (wait) {
        // Leave the queue now rather than when the waiter entry expires.
        std::string problem;
        RedisConnection c = pool_.Take(problem);
        std::vector<RedisValue> ignored;
        if (c.Valid()) c.Pipeline({{"ZREM", k.Q, lease.Token}, {"ZREM", k.W, lease.Token}}, ignored, problem);
      }
      retry_after = std::max(1.0, (pttl > 0 ? static_cast<double>(pttl) : 1000.0) / 1000.0);
      lease.Token.clear();
      return LeaseStatus::Busy;
    }
    // Turns are short: ask again soon, a little less often the longer it takes.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(8000));
  }
}

StoreResult RedisStore::Commit(SessionLease& lease, const std::string& bytes, const std::vector<std::string>& events,
                               size_t skipped, uint64_t& last_event) {
  {
    std::lock_guard<std::mutex> lock(leases_mutex_);
    held_.erase({lease.Id, lease.Token});
  }
  StoreResult r = Write(lease.Id, lease.Token, lease.Unleased, lease.Version, bytes, events, skipped, last_event);
  if (r.ok()) {
    ++lease.Version;
    lease.Token.clear();  // released by the write
  }
  return r;
}

void RedisStore::Release(SessionLease& lease) {
  if (lease.Token.empty()) return;
  {
    std::lock_guard<std::mutex> lock(leases_mutex_);
    held_.erase({lease.Id, lease.Token});
  }
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  // Unreachable: the lease runs out by itself.
  if (c.Valid()) c.Script(kRelease, {Keys(lease.Id).L}, {lease.Token});
  lease.Token.clear();
}

StoreResult RedisStore::Watch(const std::vector<std::string>& ids, std::vector<SessionWatch>& out) {
  out.assign(ids.size(), SessionWatch{});
  if (ids.empty()) return {};
  std::vector<std::string> keys;
  keys.reserve(ids.size());
  for (const auto& id : ids) keys.push_back(Keys(id).S);
  std::vector<std::vector<std::string_view>> commands;
  commands.push_back({"TIME"});
  for (const auto& key : keys) commands.push_back({"HMGET", key, "ver", "own", "lis"});
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return {StoreStatus::Unavailable, problem};
  std::vector<RedisValue> replies;
  const int64_t sent = SteadyMs();
  if (!c.Pipeline(commands, replies, problem)) return {StoreStatus::Unavailable, problem};
  const int64_t now = LearnClock(replies[0], sent, SteadyMs());
  for (size_t i = 0; i < ids.size(); ++i) {
    const RedisValue& v = replies[i + 1];
    if (v.IsError()) return {StoreStatus::Unavailable, "Redis: " + v.Str};
    if (v.Type != RedisValue::Kind::Array || v.Items.size() != 3) return Unexpected("a watch with no fields");
    SessionWatch& w = out[i];
    w.Exists = !v.Items[0].IsNil();
    w.Version = static_cast<uint64_t>(v.Items[0].AsInt(0));
    w.Owner = v.Items[1].Str;
    if (!v.Items[2].IsNil()) w.ListenedMsAgo = std::max<int64_t>(0, now - v.Items[2].AsInt(now));
  }
  return {};
}

StoreResult RedisStore::EventStart(const std::string& id, bool has_last, uint64_t last_event_id, uint64_t& cursor,
                                   uint64_t& last_event) {
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return {StoreStatus::Unavailable, problem};
  RedisResult r = c.Command({"HMGET", Keys(id).S, "ver", "ev", "dlv"});
  if (Failed(r)) return Unavailable(r);
  if (r.Value.Type != RedisValue::Kind::Array || r.Value.Items.size() != 3) return Unexpected("no fields");
  if (r.Value.Items[0].IsNil()) return {StoreStatus::NotFound, ""};
  const auto last = static_cast<uint64_t>(r.Value.Items[1].AsInt(0));
  const auto delivered = static_cast<uint64_t>(r.Value.Items[2].AsInt(0));
  cursor = has_last && last_event_id <= last ? last_event_id : std::min(delivered, last);
  last_event = last;
  return {};
}

StoreResult RedisStore::ReadEvents(const std::vector<std::pair<std::string, uint64_t>>& from,
                                   std::chrono::milliseconds block,
                                   std::vector<std::pair<std::string, std::vector<StoredEvent>>>& out) {
  out.clear();
  if (from.empty()) return {};
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return {StoreStatus::Unavailable, problem};
  std::vector<std::string> words;  // kept alive for the views below
  words.reserve(from.size() * 2);
  for (const auto& [id, cursor] : from) words.push_back(Keys(id).E);
  for (const auto& [id, cursor] : from) words.push_back("0-" + std::to_string(cursor));
  const std::string wait = std::to_string(block.count());
  std::vector<std::string_view> cmd{"XREAD", "COUNT", "100"};
  if (block.count() > 0) {
    cmd.push_back("BLOCK");
    cmd.push_back(wait);
    // The reply may take as long as the block, and then some.
    c.SetTimeout(block + pool_.Timeout());
  }
  cmd.push_back("STREAMS");
  for (const auto& w : words) cmd.push_back(w);
  RedisResult r = c.Command(cmd);
  c.SetTimeout(std::chrono::milliseconds(0));
  if (Failed(r)) return Unavailable(r);
  if (r.Value.IsNil()) return {};
  // [[key, [[id, [field, value, ...]], ...]], ...]
  if (r.Value.Type != RedisValue::Kind::Array) return Unexpected("events of no form");
  for (const RedisValue& stream : r.Value.Items) {
    if (stream.Type != RedisValue::Kind::Array || stream.Items.size() != 2) return Unexpected("events of no form");
    const std::string& key = stream.Items[0].Str;
    const size_t open = key.find('{'), close = key.find('}');
    if (open == std::string::npos || close == std::string::npos || close < open) return Unexpected("a stray stream");
    out.emplace_back(key.substr(open + 1, close - open - 1), std::vector<StoredEvent>());
    for (const RedisValue& entry : stream.Items[1].Items) {
      if (entry.Type != RedisValue::Kind::Array || entry.Items.size() != 2) return Unexpected("events of no form");
      const std::string& eid = entry.Items[0].Str;
      const size_t dash = eid.find('-');
      StoredEvent e;
      e.Number = std::strtoull(eid.c_str() + (dash == std::string::npos ? 0 : dash + 1), nullptr, 10);
      const auto& fields = entry.Items[1].Items;
      for (size_t i = 0; i + 1 < fields.size(); i += 2)
        if (fields[i].Str == "t") e.Text = fields[i + 1].Str;
      out.back().second.push_back(std::move(e));
    }
  }
  return {};
}

StoreResult RedisStore::Listening(const std::string& id, uint64_t delivered) {
  std::string problem;
  RedisConnection c = pool_.Take(problem);
  if (!c.Valid()) return {StoreStatus::Unavailable, problem};
  RedisResult r = c.Script(kListening, {Keys(id).S}, {std::to_string(delivered)});
  if (Failed(r)) return Unavailable(r);
  if (r.Value.AsInt() != 1) return {StoreStatus::NotFound, ""};
  return {};
}

void RedisStore::KeepLeases() {
  // A lease is renewed once a third of it has passed, so that a long turn
  // keeps it and a replica that died (or stopped) loses it soon.
  const int64_t renew_after = std::max<int64_t>(1, settings_.Lease.count() / 3);
  std::unique_lock<std::mutex> lock(leases_mutex_);
  while (!stopping_) {
    leases_wake_.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(1, renew_after / 2)));
    if (stopping_) break;
    const int64_t now = SteadyMs();
    std::vector<std::pair<std::string, std::string>> due;
    for (auto& [key, at] : held_)
      if (now - at >= renew_after) {
        due.push_back(key);
        at = now;
      }
    if (due.empty()) continue;
    lock.unlock();
    std::string problem;
    RedisConnection c = pool_.Take(problem);
    if (c.Valid()) {
      const std::string lease_ms = std::to_string(settings_.Lease.count());
      for (const auto& [id, token] : due) c.Script(kExtend, {Keys(id).L}, {token, lease_ms});
    }
    lock.lock();
  }
}

}  // namespace velmor::serve
