// The volition timer: raises its event every Interval milliseconds while
// enabled, on a thread of its own (the platform has no message loop).
// The event handler is responsible for taking whatever lock serialises it
// with the rest of the engine; it is given a flag to poll while it waits, so
// that Disable never deadlocks against a handler waiting for a lock that the
// disabling thread holds.
//
// Disable and the destructor stop the thread and wait for it, except when
// called from the timer's own thread (from inside its handler): the thread
// then ends by itself once the handler returns.
//
// With Manual set no thread is started: tests call the handler themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmor {

class VolitionTimerClass {
 public:
  // The handler receives the stop flag of its run.
  using Handler = std::function<void(const std::atomic<bool>& stopping)>;

  VolitionTimerClass() = default;
  VolitionTimerClass(const VolitionTimerClass&) = delete;
  VolitionTimerClass& operator=(const VolitionTimerClass&) = delete;
  ~VolitionTimerClass() { Disable(); }

  int Interval = 0;     // milliseconds
  bool Manual = false;  // no thread; the owner drives the handler

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  bool Enabled() const { return enabled_; }
  void Enable();
  void Disable();

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::atomic<bool> stopping{false};
  };

  Handler handler_;
  bool enabled_ = false;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace velmor
