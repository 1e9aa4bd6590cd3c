// What a session's brain said by itself, queued for its event streams, and
// the one rule that bounds such a queue: in the server's own memory, in a
// replica's copy of a shared store's events, and in what a replica has not
// written to the store yet. The store applies the same rule to its stream
// (redis_store.cc), so every reader sees the same newest lines and a mark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace velmor::serve {

// One line for event streams: what the brain said by itself, or (Dropped
// above 0) the mark of that many older lines dropped because no one read
// them in time; a mark carries the id of the last line it stands for.
struct SessionEvent {
  uint64_t Id = 0;
  std::string Text;
  size_t Dropped = 0;
};

// Past max_lines lines or max_bytes bytes of text, the oldest lines go
// first, and one mark in front of those kept says how many went (with
// those of the mark before it). bytes is the size of all the texts, kept
// up to date. A queue bounded here holds a mark only at its front.
void TrimEvents(std::deque<SessionEvent>& events, size_t& bytes, size_t max_lines, size_t max_bytes);

// Every line up to id last is gone elsewhere (dropped, dropped lines in
// all): those here go too, and the mark of them stands in front. False,
// and nothing changes, when the queue's mark is already at or past last.
bool DropEventsThrough(std::deque<SessionEvent>& events, size_t& bytes, uint64_t last, size_t dropped);

}  // namespace velmor::serve
