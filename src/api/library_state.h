// The library-level state of the C interface: the one brain instance all
// exports work on, the host callback, the path flag of LoadVLF, the message
// handler and the lock every export holds. Nothing else in the library is
// global (besides the common-sense lookup's own state).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/brain.h"
#include "velmor/velmor.h"

namespace velmor {

struct LibraryState {
  std::unique_ptr<BrainClass> BrainInstance;  // the one engine instance
  bool BrainExists = false;          // created and not yet finalized
  bool LoadedViaCurrentDir = false;  // the last LoadVLF prefixed the current directory
  VelmorCallback HostCallback = nullptr;
  VelmorMessageHandler MessageHandler = nullptr;  // null: standard error
  std::string LastReply;             // what the last GetResponseFor collected
  // Held by every export and by every volition tick: recursive, so that a
  // callback can call back in; timed, so that a stopping timer never waits
  // for it forever.
  std::recursive_timed_mutex Lock;
  int CallDepth = 0;                 // exports and ticks running, nested
  // Brains replaced or finalized while a call was still running on them;
  // destroyed when the outermost call returns.
  std::vector<std::unique_ptr<BrainClass>> Retired;

  ~LibraryState() {
    // Stop the timers first: no tick may wait for a lock that is going away.
    if (BrainInstance) BrainInstance->VolitionTimer.Disable();
    for (auto& b : Retired) b->VolitionTimer.Disable();
  }
};

LibraryState& Library();

}  // namespace velmor
