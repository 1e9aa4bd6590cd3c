// A small Redis client for `velmor serve`, on hiredis: where the server is
// (a redis:// or unix:// address), a pool of blocking connections with a
// bound on every connect and every command, connections that are dropped
// after any error and made again on the next use, and Lua scripts run by
// their digest (loaded again after Redis restarts).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct redisContext;

namespace velmor::serve {

// Where Redis is: redis://HOST[:PORT][/DB] or unix:///PATH[?db=N].
struct RedisAddress {
  std::string Host;  // empty for a socket path
  int Port = 6379;
  std::string Path;  // the socket, for unix://
  int Db = 0;
  // The address as written, for messages.
  std::string Text;
};

// Parses an address; false with a message that says what is wrong.
bool ParseRedisAddress(const std::string& text, RedisAddress& address, std::string& problem);

// A reply, copied out of hiredis.
struct RedisValue {
  enum class Kind { Nil, String, Integer, Array, Status, Error };
  Kind Type = Kind::Nil;
  std::string Str;  // String, Status, Error
  long long Int = 0;
  std::vector<RedisValue> Items;

  bool IsError() const { return Type == Kind::Error; }
  bool IsNil() const { return Type == Kind::Nil; }
  // The integer of an Integer, or of a String that holds one; def otherwise.
  long long AsInt(long long def = 0) const;
};

// A command's outcome: Ok with the reply (which may be a Redis error
// reply), or a failure of the connection (unreachable, timed out, closed).
struct RedisResult {
  bool Ok = false;
  std::string Problem;  // when !Ok
  RedisValue Value;
};

// A Lua script: its text and the digest Redis gave it.
struct RedisScript {
  std::string Name;
  std::string Source;
};

class RedisPool;

// One connection, taken from the pool for a while and given back when
// this handle goes. A connection that failed is closed, not given back.
class RedisConnection {
 public:
  RedisConnection() = default;
  RedisConnection(RedisConnection&& other) noexcept;
  RedisConnection& operator=(RedisConnection&& other) noexcept;
  RedisConnection(const RedisConnection&) = delete;
  RedisConnection& operator=(const RedisConnection&) = delete;
  ~RedisConnection();

  bool Valid() const { return context_ != nullptr; }

  RedisResult Command(const std::vector<std::string_view>& args);
  // Several commands sent at once, their replies in order; all fail together.
  bool Pipeline(const std::vector<std::vector<std::string_view>>& commands, std::vector<RedisValue>& replies,
                std::string& problem);
  // Runs a script of the pool's by its digest (EVAL if Redis forgot it).
  RedisResult Script(size_t script, const std::vector<std::string_view>& keys,
                     const std::vector<std::string_view>& args);
  // The time this connection may wait for one reply; the pool's own bound
  // again when timeout is zero (blocking reads wait longer).
  void SetTimeout(std::chrono::milliseconds timeout);

 private:
  friend class RedisPool;
  RedisConnection(RedisPool* pool, redisContext* context) : pool_(pool), context_(context) {}
  void Fail();

  RedisPool* pool_ = nullptr;
  redisContext* context_ = nullptr;
};

class RedisPool {
 public:
  // timeout bounds every connect and every command's reply.
  RedisPool(RedisAddress address, std::chrono::milliseconds timeout, std::vector<RedisScript> scripts);
  ~RedisPool();
  RedisPool(const RedisPool&) = delete;
  RedisPool& operator=(const RedisPool&) = delete;

  // A connection, made now if none is idle; an invalid one (and problem)
  // when Redis cannot be reached. After a failed connect, further tries
  // within a short while fail at once instead of waiting again.
  RedisConnection Take(std::string& problem);

  // Connects once and checks that Redis answers and runs scripts: the
  // start-up check. False with a message.
  bool Check(std::string& problem);

  const RedisAddress& Address() const { return address_; }
  std::chrono::milliseconds Timeout() const { return timeout_; }
  // Connections that failed (closed after an error) since the start.
  uint64_t Failures() const;

 private:
  friend class RedisConnection;
  redisContext* Connect(std::string& problem);
  void Give(redisContext* context);
  void Failed();

  const RedisAddress address_;
  const std::chrono::milliseconds timeout_;
  const std::vector<RedisScript> scripts_;
  std::string password_;

  mutable std::mutex mutex_;
  std::vector<redisContext*> idle_;
  std::vector<std::string> digests_;  // of scripts_, once loaded
  int64_t down_until_ms_ = 0;         // fail at once until then
  std::string down_problem_;
  uint64_t failures_ = 0;
};

}  // namespace velmor::serve
