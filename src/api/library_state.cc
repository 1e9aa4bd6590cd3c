// The one instance of the library-level state.
#include "api/library_state.h"

#include "platform/messages.h"

namespace velmor {
namespace {

void ShowClassicMessage(void*, const char* text) {
  if (VelmorMessageHandler h = Library().MessageHandler) h(text);
  else DefaultMessageHandler(text);
}

}  // namespace

LibraryState::LibraryState() {
  Classic.Lock = &Lock;
  Classic.MessageFn = ShowClassicMessage;
}

LibraryState::~LibraryState() {
  // Stop the timers first: no tick may wait for a lock that is going away.
  if (Classic.Brain) Classic.Brain->VolitionTimer.Disable();
  for (auto& b : Classic.Retired) b->VolitionTimer.Disable();
}

LibraryState& Library() {
  // Destroyed when the library is unloaded (or the process ends): a brain
  // still alive then is released without running its Finalize clauses, as
  // unloading never finalizes.
  static LibraryState state;
  return state;
}

}  // namespace velmor
