// The request workers of `velmor serve`: a fixed set of threads that run
// the work of requests (turns, session creation), shared fairly between
// client addresses. Each client address has a queue of its own and at most
// PerKeyRunning of its tasks run at once; the workers take the next task
// from the clients in turn, so a client that sends many expensive turns
// waits behind its own and never takes every core from the others.
#pragma once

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
  WorkPool(size_t threads, size_t per_key_running, size_t per_key_queued);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // Queues task for key; false (task dropped) when key already has
  // per_key_queued tasks waiting or the pool is stopping.
  bool Submit(const std::string& key, std::function<void()> task);
  // Runs what is queued, then ends the threads.
  void Stop();

 private:
  struct Key {
    std::deque<std::function<void()>> Tasks;
    size_t Running = 0;
    bool Ready = false;  // in ready_
  };
  void Work();
  // With mutex_ held: puts key in the ready list if it may run one more.
  void MaybeReady(const std::string& name, Key& key);

  const size_t per_key_running_, per_key_queued_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::unordered_map<std::string, Key> keys_;
  std::deque<std::string> ready_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmor::serve
