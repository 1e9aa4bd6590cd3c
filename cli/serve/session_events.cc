// The bound on queued volition lines: oldest first, one mark in front.
#include "session_events.h"

namespace velmor::serve {

// Both functions pop from the front and put one mark back there, with the id of the last line it
// stands for, lowering bytes by each text removed.
void TrimEvents(std::deque<SessionEvent>& events, size_t& bytes, size_t max_lines, size_t max_bytes) {
  // A mark is not a line: with max_lines 3, a mark of 5 and four lines give 4, so the mark and one
  // line go and a mark of 6 replaces them.
  size_t lines = events.size() - (!events.empty() && events.front().Dropped ? 1 : 0);
  size_t dropped = 0;
  uint64_t last = 0;
  while (!events.empty() && (lines > max_lines || bytes > max_bytes)) {
    SessionEvent& front = events.front();
    if (front.Dropped) {
      dropped += front.Dropped;
    } else {
      ++dropped;
      --lines;
    }
    last = front.Id;
    bytes -= front.Text.size();
    events.pop_front();
  }
  if (dropped) events.push_front({last, "", dropped});
}

bool DropEventsThrough(std::deque<SessionEvent>& events, size_t& bytes, uint64_t last, size_t dropped) {
  if (!events.empty() && events.front().Dropped && events.front().Id >= last) return false;
  while (!events.empty() && events.front().Id <= last) {
    bytes -= events.front().Text.size();
    events.pop_front();
  }
  events.push_front({last, "", dropped});
  return true;
}

}  // namespace velmor::serve
