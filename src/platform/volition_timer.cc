// Timer thread of the volition timer.
#include "platform/volition_timer.h"

#include <chrono>

namespace velmor {

void VolitionTimerClass::Enable() {
  Disable();
  enabled_ = true;
  if (Manual || Interval <= 0 || !handler_) return;
  auto shared = std::make_shared<Shared>();
  shared_ = shared;
  Handler handler = handler_;
  const auto interval = std::chrono::milliseconds(Interval);
  // The thread's first step waits for this, so thread_ is set before the
  // thread can read it (a handler that destroys the timer's owner calls
  // Disable on the timer thread).
  std::lock_guard<std::mutex> starting(shared->mutex);
  thread_ = std::thread([shared, handler, interval] {
    auto next = std::chrono::steady_clock::now() + interval;
    while (true) {
      {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->wake.wait_until(lock, next, [&] { return shared->stopping.load(); });
      }
      if (shared->stopping) return;
      handler(shared->stopping);
      if (shared->stopping) return;
      next += interval;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now + interval;  // a slow tick skips, never bursts
    }
  });
}

void VolitionTimerClass::Disable() {
  enabled_ = false;
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
  }
  shared_.reset();
}

}  // namespace velmor
