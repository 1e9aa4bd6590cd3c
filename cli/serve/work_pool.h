// The request workers of `velmor serve`: a fixed set of threads that run
// the work of requests (turns, session creation), shared fairly between
// client addresses. Each client address has a queue of its own and at most
// PerKeyRunning of its tasks run at once; the workers take the next task
// from the clients in turn, so a client that sends many expensive turns
// waits behind its own and never takes every core from the others.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmor::serve {

class WorkPool {
 public:
  // inline_max: how many tasks may run at once on the callers' threads
  // (see TryInline).
  WorkPool(size_t threads, size_t per_key_running, size_t per_key_queued, size_t inline_max = 0);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues task for key; false (task dropped) when key already has
  // per_key_queued tasks waiting or the pool is stopping.
  bool Submit(const std::string& key, std::function<void()> task);
  // Runs task on this thread at once when key has nothing running or
  // waiting and fewer than inline_max tasks run so: a hand-off to a worker
  // costs two thread wake-ups, more than most turns. Counts against key's
  // cap like any task; false (task untouched) when it does not run here.
  // After a task that worked here for longer than kLongInline (processor
  // time of the thread), none runs here for kInlinePause: the caller's
  // thread serves other connections too.
  bool TryInline(const std::string& key, std::function<void()>& task);
  // Runs what is queued, then ends the threads.
  void Stop();

 private:
  // A key's tasks wait in Tasks; Scheduled of them have an entry in
  // ready_ (a worker will take one each), Running run. Scheduled + Running
  // never passes the per-key cap, so one key's entries in ready_ stand
  // between other keys' and no worker has to wake the next.
  struct Key {
    std::deque<std::function<void()>> Tasks;
    size_t Running = 0;
    size_t Scheduled = 0;
  };
  void Work();
  // With mutex_ held: gives key's waiting tasks entries in ready_, up to its cap.
  void Schedule(const std::string& name, Key& key);
  // With mutex_ held: one task of key has ended.
  void Finished(const std::string& name);

  static constexpr auto kLongInline = std::chrono::milliseconds(2);
  static constexpr auto kInlinePause = std::chrono::seconds(1);

  const size_t per_key_running_, per_key_queued_, inline_max_;
  size_t inline_running_ = 0;
  std::chrono::steady_clock::time_point no_inline_until_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, Key> keys_;
  std::deque<std::string> ready_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmor::serve
