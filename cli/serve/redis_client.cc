// The Redis client of `velmor serve` on hiredis's blocking interface.
#include "redis_client.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <charconv>
#include <cstdlib>
#include <utility>

namespace velmor::serve {
namespace {

// After a connect fails, others fail at once for this long: a replica
// whose Redis is down answers 503 quickly instead of every request
// waiting out its own connect.
constexpr int64_t kRetryConnectMs = 200;
// Idle connections kept for reuse; more are made when needed and closed
// when given back past this.
constexpr size_t kMaxIdle = 256;

// Steady time does not jump when the wall clock is set, so the pause after a failed connect keeps
// its length. The value means something only next to another reading of the same clock.
int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Splits whole seconds from the rest: 1500 ms becomes 1 s and 500000 us.
timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// Deep copy, recursing into arrays, so the caller can free the hiredis reply right after. A null
// reply, a nil and any type without a case of its own all come out as Nil.
RedisValue Copy(const redisReply* r) {
  RedisValue v;
  if (!r) return v;
  switch (r->type) {
    case REDIS_REPLY_STRING:
      v.Type = RedisValue::Kind::String;
      // The length is taken from the reply, not from a terminator, so values with zero bytes
      // inside survive whole.
      v.Str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_STATUS:
      v.Type = RedisValue::Kind::Status;
      v.Str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_ERROR:
      v.Type = RedisValue::Kind::Error;
      v.Str.assign(r->str, r->len);
      break;
    case REDIS_REPLY_INTEGER:
      v.Type = RedisValue::Kind::Integer;
      v.Int = r->integer;
      break;
    case REDIS_REPLY_ARRAY:
      v.Type = RedisValue::Kind::Array;
      v.Items.reserve(r->elements);
      for (size_t i = 0; i < r->elements; ++i) v.Items.push_back(Copy(r->element[i]));
      break;
    default:
      break;
  }
  return v;
}

// Reads the error text out of the context itself, so it has to run before redisFree. A null
// context leaves just the given text.
std::string ContextProblem(const redisContext* c, const char* what) {
  std::string p = what;
  if (c && c->err) p += std::string(": ") + c->errstr;
  return p;
}

// The whole text must be one number within low..high: "80x" stops before the end and fails, as do
// empty text and a number too big for int. out changes only on success, which lets callers keep a
// default in it.
bool ParseInt(std::string_view text, int low, int high, int& out) {
  int n = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), n);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || n < low || n > high) return false;
  out = n;
  return true;
}

}  // namespace

long long RedisValue::AsInt(long long def) const {
  if (Type == Kind::Integer) return Int;
  if (Type == Kind::String) {
    long long n = 0;
    auto r = std::from_chars(Str.data(), Str.data() + Str.size(), n);
    // Both tests are needed: "42" gives 42, while "42x" parses 42 but stops early and so gives
    // def.
    if (r.ec == std::errc() && r.ptr == Str.data() + Str.size()) return n;
  }
  return def;
}

bool ParseRedisAddress(const std::string& text, RedisAddress& a, std::string& problem) {
  a = RedisAddress{};
  a.Text = text;
  const std::string_view t = text;
  if (t.substr(0, 7) == "unix://") {
    std::string_view rest = t.substr(7);
    const size_t q = rest.find('?');
    if (q != std::string_view::npos) {
      const std::string_view query = rest.substr(q + 1);
      rest = rest.substr(0, q);
      if (query.substr(0, 3) != "db=" || !ParseInt(query.substr(3), 0, 1000000, a.Db)) {
        problem = "the only setting of a unix:// address is ?db=N, not \"" + std::string(query) + "\"";
        return false;
      }
    }
    if (rest.empty() || rest[0] != '/') {
      problem = "a unix:// address names the socket by its full path (unix:///run/redis/redis.sock)";
      return false;
    }
    a.Path = std::string(rest);
    return true;
  }
  if (t.substr(0, 8) != "redis://") {
    problem = "a store is redis://HOST:PORT/DB or unix:///PATH, not \"" + text + "\"";
    return false;
  }
  std::string_view rest = t.substr(8);
  if (rest.find('@') != std::string_view::npos) {
    // A password on the command line is seen by every user of the machine.
    problem = "give Redis's password in the environment (VELMOR_REDIS_PASSWORD), not in the address";
    return false;
  }
  const size_t slash = rest.find('/');
  // Without a slash the position is npos, and substr then takes all of the rest.
  std::string_view hostport = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    const std::string_view db = rest.substr(slash + 1);
    // A trailing slash with nothing after it is accepted and leaves database 0.
    if (!db.empty() && !ParseInt(db, 0, 1000000, a.Db)) {
      problem = "the database of a redis:// address is a number (redis://HOST:PORT/0), not \"" + std::string(db) +
                "\"";
      return false;
    }
  }
  std::string_view port;
  // Brackets keep the colons of an IPv6 address apart from the one before the port: [::1]:6380
  // gives host "::1" and port 6380.
  if (!hostport.empty() && hostport[0] == '[') {
    const size_t close = hostport.find(']');
    if (close == std::string_view::npos) {
      problem = "an IPv6 address in brackets lacks its \"]\": " + text;
      return false;
    }
    a.Host = std::string(hostport.substr(1, close - 1));
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        problem = "a port follows the host after \":\": " + text;
        return false;
      }
      port = after.substr(1);
    }
  } else {
    // The last colon separates host and port here, so an IPv6 address has to come in the bracketed
    // form.
    const size_t colon = hostport.rfind(':');
    a.Host = std::string(hostport.substr(0, colon));
    if (colon != std::string_view::npos) port = hostport.substr(colon + 1);
  }
  if (a.Host.empty()) {
    problem = "a redis:// address names its host (redis://127.0.0.1:6379/0)";
    return false;
  }
  // A host followed by a bare colon has an empty port and keeps the default.
  if (!port.empty() && !ParseInt(port, 1, 65535, a.Port)) {
    problem = "the port of a redis:// address is a number from 1 to 65535, not \"" + std::string(port) + "\"";
    return false;
  }
  return true;
}

// ---- RedisConnection ---------------------------------------------------------

RedisConnection::RedisConnection(RedisConnection&& other) noexcept
    : pool_(std::exchange(other.pool_, nullptr)), context_(std::exchange(other.context_, nullptr)) {}

// The connection held so far goes back to the pool before the other's is taken over. The source is
// left empty, so one context is never given back by two handles.
RedisConnection& RedisConnection::operator=(RedisConnection&& other) noexcept {
  if (this != &other) {
    if (context_) pool_->Give(context_);
    pool_ = std::exchange(other.pool_, nullptr);
    context_ = std::exchange(other.context_, nullptr);
  }
  return *this;
}

// Giving back goes through the raw pool pointer, so the pool must outlive every handle that still
// holds a connection.
RedisConnection::~RedisConnection() {
  if (context_) pool_->Give(context_);
}

// Clearing the context makes the handle invalid and stops the destructor from returning a freed
// connection. Failed() locks the pool's mutex, which is not recursive, so no caller may hold it
// here.
void RedisConnection::Fail() {
  if (context_) redisFree(context_);
  context_ = nullptr;
  if (pool_) pool_->Failed();
}

// The setting belongs to the connection and Give does not reset it. Whoever lengthens it sets it
// back with zero before the handle goes, or the next user inherits the long wait.
void RedisConnection::SetTimeout(std::chrono::milliseconds timeout) {
  if (!context_) return;
  redisSetTimeout(context_, ToTimeval(timeout.count() > 0 ? timeout : pool_->Timeout()));
}

// Ok means only that a reply arrived; an error reply from Redis is also Ok, so callers check
// Value.IsError() too. Arguments go with their lengths and may hold any bytes.
RedisResult RedisConnection::Command(const std::vector<std::string_view>& args) {
  RedisResult result;
  if (!context_) {
    result.Problem = "no connection to Redis";
    return result;
  }
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  argv.reserve(args.size());
  lens.reserve(args.size());
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* reply = static_cast<redisReply*>(
      redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lens.data()));
  if (!reply) {
    // Timed out or the connection broke: what comes next on it would be
    // out of step, so it is closed.
    result.Problem = ContextProblem(context_, "Redis did not answer");
    Fail();
    return result;
  }
  result.Ok = true;
  result.Value = Copy(reply);
  freeReplyObject(reply);
  return result;
}

bool RedisConnection::Pipeline(const std::vector<std::vector<std::string_view>>& commands,
                               std::vector<RedisValue>& replies, std::string& problem) {
  replies.clear();
  if (!context_) {
    problem = "no connection to Redis";
    return false;
  }
  // Appending only queues the commands in the context's output buffer; the first redisGetReply
  // below sends them.
  for (const auto& args : commands) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
      argv.push_back(a.data());
      lens.push_back(a.size());
    }
    if (redisAppendCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
      problem = ContextProblem(context_, "Redis command");
      Fail();
      return false;
    }
  }
  replies.reserve(commands.size());
  for (size_t i = 0; i < commands.size(); ++i) {
    void* raw = nullptr;
    // Replies come in the order of the commands. If one is missing, those already read are
    // discarded and the connection is closed, though Redis may have run some of the commands. An
    // error reply does not stop the loop: it is stored in its place for the caller to check.
    if (redisGetReply(context_, &raw) != REDIS_OK || !raw) {
      problem = ContextProblem(context_, "Redis did not answer");
      Fail();
      replies.clear();
      return false;
    }
    replies.push_back(Copy(static_cast<redisReply*>(raw)));
    freeReplyObject(raw);
  }
  return true;
}

// Reads the pool before Command checks the connection, so the handle must have come from a
// successful Take. By then Connect has filled the digests, and script is an index into that list.
RedisResult RedisConnection::Script(size_t script, const std::vector<std::string_view>& keys,
                                    const std::vector<std::string_view>& args) {
  std::string digest;
  {
    // The digest is copied under the lock because another thread's Connect may be replacing the
    // list.
    std::lock_guard<std::mutex> lock(pool_->mutex_);
    digest = pool_->digests_.at(script);
  }
  const std::string nkeys = std::to_string(keys.size());
  std::vector<std::string_view> cmd{"EVALSHA", digest, nkeys};
  cmd.insert(cmd.end(), keys.begin(), keys.end());
  cmd.insert(cmd.end(), args.begin(), args.end());
  RedisResult r = Command(cmd);
  // Redis answers NOSCRIPT without having run anything, so sending the script again cannot apply
  // it twice.
  if (r.Ok && r.Value.IsError() && r.Value.Str.rfind("NOSCRIPT", 0) == 0) {
    // Redis restarted (or its scripts were flushed): the text loads it again.
    cmd[0] = "EVAL";
    cmd[1] = pool_->scripts_.at(script).Source;
    r = Command(cmd);
  }
  return r;
}

// ---- RedisPool ---------------------------------------------------------------

RedisPool::RedisPool(RedisAddress address, std::chrono::milliseconds timeout, std::vector<RedisScript> scripts)
    : address_(std::move(address)), timeout_(timeout), scripts_(std::move(scripts)) {
  // An unset variable and an empty one both leave the password empty, and Connect then sends no
  // AUTH.
  if (const char* pw = std::getenv("VELMOR_REDIS_PASSWORD")) password_ = pw;
}

// Frees idle connections only; those in use belong to their handles.
RedisPool::~RedisPool() {
  for (redisContext* c : idle_) redisFree(c);
}

uint64_t RedisPool::Failures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failures_;
}

void RedisPool::Failed() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++failures_;
  // Every idle connection was made to the same server: after one fails,
  // the others are likely dead too (Redis restarted), so they go as well.
  for (redisContext* c : idle_) redisFree(c);
  idle_.clear();
}

// A context with its error flag set cannot be used again in hiredis, so it is closed rather than
// pooled.
void RedisPool::Give(redisContext* context) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (context->err || idle_.size() >= kMaxIdle) {
    redisFree(context);
    return;
  }
  idle_.push_back(context);
}

// Runs without the pool's mutex, since it may block on the network and since a failing command
// locks that mutex itself. The caller owns the context returned; null comes with a problem.
redisContext* RedisPool::Connect(std::string& problem) {
  const timeval tv = ToTimeval(timeout_);
  redisContext* c = address_.Path.empty() ? redisConnectWithTimeout(address_.Host.c_str(), address_.Port, tv)
                                          : redisConnectUnixWithTimeout(address_.Path.c_str(), tv);
  if (!c || c->err) {
    problem = ContextProblem(c, ("cannot connect to Redis at " + address_.Text).c_str());
    if (c) redisFree(c);
    return nullptr;
  }
  // The timeout given at connect covers only connecting; this one bounds the wait for each reply.
  redisSetTimeout(c, tv);
  if (address_.Path.empty()) redisEnableKeepAlive(c);
  // A temporary handle lets the set-up use Command. It must be emptied on every way out, or its
  // destructor would put the connection in the pool.
  RedisConnection conn(this, c);
  // A connection that failed its set-up is closed here, never pooled.
  auto drop = [&conn] {
    if (conn.context_) redisFree(std::exchange(conn.context_, nullptr));
  };
  auto expect_ok = [&](const std::vector<std::string_view>& args, const char* what) {
    RedisResult r = conn.Command(args);
    if (!r.Ok || r.Value.IsError()) {
      problem = std::string("Redis at ") + address_.Text + " refused " + what + ": " +
                (r.Ok ? r.Value.Str : r.Problem);
      drop();
      return false;
    }
    return true;
  };
  // AUTH comes first because a server with a password refuses other commands until then.
  if (!password_.empty() && !expect_ok({"AUTH", password_}, "the password (VELMOR_REDIS_PASSWORD)")) return nullptr;
  if (address_.Db != 0 && !expect_ok({"SELECT", std::to_string(address_.Db)}, "the database")) return nullptr;
  bool need_digests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Digests depend only on the script text, so one successful load serves later connections,
    // even after a restart.
    need_digests = digests_.size() != scripts_.size();
  }
  if (need_digests) {
    std::vector<std::string> digests;
    for (const auto& s : scripts_) {
      RedisResult r = conn.Command({"SCRIPT", "LOAD", s.Source});
      if (!r.Ok || r.Value.Type != RedisValue::Kind::String) {
        problem = "Redis at " + address_.Text + " did not load the script " + s.Name + ": " +
                  (r.Ok ? r.Value.Str : r.Problem);
        drop();
        return nullptr;
      }
      digests.push_back(r.Value.Str);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    digests_ = std::move(digests);
  }
  // Takes the context out of the handle so that its destructor does nothing.
  return std::exchange(conn.context_, nullptr);
}

// Reuses the most recently returned connection first. The pause after a failed connect is looked
// at only when none is idle.
RedisConnection RedisPool::Take(std::string& problem) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      redisContext* c = idle_.back();
      idle_.pop_back();
      return RedisConnection(this, c);
    }
    if (SteadyMs() < down_until_ms_) {
      problem = down_problem_;
      return RedisConnection();
    }
  }
  // Connecting happens outside the lock so that a slow server does not hold up threads returning
  // or taking other connections. Several threads may therefore connect at once.
  redisContext* c = Connect(problem);
  if (!c) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++failures_;
    // Counted from the end of the failed try: a failure at 1000 ms makes calls fail at once until
    // 1200 ms, with the same message.
    down_until_ms_ = SteadyMs() + kRetryConnectMs;
    down_problem_ = problem;
    return RedisConnection();
  }
  return RedisConnection(this, c);
}

// PING is sent even on a reused connection, which may have died while idle.
bool RedisPool::Check(std::string& problem) {
  RedisConnection c = Take(problem);
  if (!c.Valid()) return false;
  RedisResult r = c.Command({"PING"});
  if (!r.Ok || r.Value.IsError()) {
    problem = "Redis at " + address_.Text + " did not answer PING: " + (r.Ok ? r.Value.Str : r.Problem);
    return false;
  }
  return true;
}

}  // namespace velmor::serve
