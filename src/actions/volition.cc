// Volition: the timer that lets the current mode's volition patterns speak
// unprompted once their delay has passed.
#include <chrono>
#include <memory>
#include <thread>

#include "actions/firing.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/knowledge.h"

namespace velmor {

void BrainClass::Wakeup() {
  if (!HasVolition) return;
  LastInput = Engine->Clock.Now();
  VolitionTimer.Disable();
  VolitionTimer.Interval = 1000;
  VolitionTimer.SetHandler([this](const std::atomic<bool>& stopping) {
    // Wait for the lock while polling the stop flag: a thread that holds
    // the lock and is stopping the timer must not wait for us forever.
    // A plain try_lock and a short sleep, not try_lock_for: ThreadSanitizer
    // cannot see a timed wait on the steady clock, and would report every
    // tick as releasing a lock it never took.
    // The lock outlives this brain if the tick destroys it.
    const std::shared_ptr<std::recursive_timed_mutex> lock = Engine->TickLockForTick();
    while (!stopping) {
      if (!lock->try_lock()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      } else {
        std::lock_guard<std::recursive_timed_mutex> held(*lock, std::adopt_lock);
        if (stopping) return;
        if (Engine->TickWrapper) {
          // A copy: the tick may destroy this brain, and with it TickWrapper.
          std::function<void(BrainClass&)> wrapper = Engine->TickWrapper;
          wrapper(*this);
        } else {
          VolitionTick();
        }
        return;  // this brain may be gone now; touch nothing of it
      }
    }
  });
  VolitionTimer.Enable();
}

void BrainClass::ResumeVolition() {
  const double clock = LastInput;
  Wakeup();
  LastInput = clock;
}

void BrainClass::Sleep() {
  if (!HasVolition) return;
  VolitionTimer.Disable();
  VolitionTimer.Interval = 0;
}

// The mode's tick is a turn, and so an engine call.
void BrainClass::VolitionTick() {
  KnowledgeClass* mode = CurrentModeObject();
  if (!mode) return;
  if (mode->HasVolition) TickModeVolition(*this, *mode);
}

}  // namespace velmor
