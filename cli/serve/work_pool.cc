// Fair request workers: round robin over client addresses.
#include "work_pool.h"

#include <time.h>

namespace velmor::serve {

WorkPool::WorkPool(size_t threads, size_t per_key_running, size_t per_key_queued, size_t inline_max)
    : per_key_running_(per_key_running ? per_key_running : threads),
      per_key_queued_(per_key_queued),
      inline_max_(inline_max) {
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

WorkPool::~WorkPool() { Stop(); }

void WorkPool::Schedule(const std::string& name, Key& key) {
  while (key.Scheduled < key.Tasks.size() && key.Scheduled + key.Running < per_key_running_) {
    ++key.Scheduled;
    ready_.push_back(name);
    changed_.notify_one();
  }
}

bool WorkPool::Submit(const std::string& name, std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  Key& key = keys_[name];
  if (key.Tasks.size() >= per_key_queued_) {
    if (key.Tasks.empty() && key.Running == 0) keys_.erase(name);
    return false;
  }
  key.Tasks.push_back(std::move(task));
  Schedule(name, key);
  return true;
}

namespace {

// The processor time of this thread: what a task did, not how long it
// waited for a core on a busy machine.
std::chrono::nanoseconds ThreadTime() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

bool WorkPool::TryInline(const std::string& name, std::function<void()>& task) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || inline_running_ >= inline_max_ || now < no_inline_until_) return false;
    auto it = keys_.find(name);
    if (it != keys_.end()) return false;  // something of this key runs or waits: keep its order
    keys_[name].Running = 1;
    ++inline_running_;
  }
  const auto started = ThreadTime();
  task();
  const bool long_task = ThreadTime() - started > kLongInline;
  std::lock_guard<std::mutex> lock(mutex_);
  // A long task held up the other connections of its thread: for a while
  // every task goes to the workers, where a long one holds only a worker.
  if (long_task) no_inline_until_ = std::chrono::steady_clock::now() + kInlinePause;
  --inline_running_;
  Finished(name);
  return true;
}

void WorkPool::Finished(const std::string& name) {
  Key& key = keys_[name];
  --key.Running;
  if (key.Tasks.empty() && key.Running == 0) {
    keys_.erase(name);
    if (stopping_ && keys_.empty()) changed_.notify_all();
  } else {
    Schedule(name, key);
  }
}

void WorkPool::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !ready_.empty() || (stopping_ && keys_.empty()); });
    if (ready_.empty()) return;
    std::string name = std::move(ready_.front());
    ready_.pop_front();
    Key& key = keys_[name];
    --key.Scheduled;
    std::function<void()> task = std::move(key.Tasks.front());
    key.Tasks.pop_front();
    ++key.Running;
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
    Finished(name);
  }
}

void WorkPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && threads_.empty()) return;
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace velmor::serve
