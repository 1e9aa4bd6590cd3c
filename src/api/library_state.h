// The library-level state of the classic C interface (velmor.h): the one
// brain instance that all classic exports work on, kept behind a handle of
// the multi-brain interface, with the host callback, the path flag of
// LoadVLF, the message handler and the library lock. Nothing else in the
// library is global (besides the common-sense lookup's own state).
#pragma once

#include <mutex>
#include <string>

#include "api/brain_handle.h"
#include "velmor/velmor.h"

namespace velmor {

struct LibraryState {
  // Held by every classic export. It is also the classic handle's lock, so
  // the classic brain's volition ticks hold this same lock: exports and
  // ticks can never wait for each other in opposite orders.
  std::recursive_timed_mutex Lock;
  // The one engine instance of the classic exports; its Brain is null when
  // no brain exists (at load, after FinalBrain).
  velmor_brain Classic;
  bool BrainExists = false;          // created and not yet finalized
  bool LoadedViaCurrentDir = false;  // the last LoadVLF prefixed the current directory
  VelmorCallback HostCallback = nullptr;
  VelmorMessageHandler MessageHandler = nullptr;  // null: standard error
  std::string LastReply;             // what the last GetResponseFor collected

  LibraryState();
  ~LibraryState();
  LibraryState(const LibraryState&) = delete;
  LibraryState& operator=(const LibraryState&) = delete;
};

LibraryState& Library();

}  // namespace velmor
