// The trace of `velmor ask --trace`, `test --trace`, `/trace on` and `/why`:
// for each input, the Do-Before and Do-After patterns that fired, the mode
// or procedure step that answered with every candidate it scored (each
// fragment's score, zeros included, the order bonus or penalty, ties), the
// route an untraced reply of the mode takes and why, which one fired, the
// responses that ran and the prompt that followed. It is
// recorded from the engine's own trace events, so tracing never changes
// what the brain does; recording costs a copy of each event, so the chat
// records every input and can explain the last reply afterwards.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "model_index.h"
#include "velmor/velmor_brain.h"

namespace velmor::cli {

struct TraceEvent {
  velmor_trace_kind Kind = VELMOR_TRACE_MODE_PASS;
  uintptr_t Object = 0, Owner = 0;
  int32_t Score = 0;
  bool InOrder = false;
  int32_t Order = 0;
  std::string Name, File, Type, Text;
  std::string Detail;  // what a fragment read besides the input
  int Line = 0;
};

class TraceRecorder {
 public:
  TraceRecorder() = default;
  ~TraceRecorder() { Attach(nullptr); }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // Records the events of brain from now on (nullptr: stops).
  void Attach(velmor_brain* brain);
  // While off, events are let go: a chat records its inputs only, not the
  // volition checks of every second in between.
  void SetRecording(bool on);
  // Forgets what was recorded.
  void Clear();
  // What was recorded since the last Clear or Take, and forgets it.
  std::vector<TraceEvent> Take();

 private:
  static void OnEvent(void* user, const velmor_trace_event* event);

  velmor_brain* brain_ = nullptr;
  std::mutex mutex_;  // events come from the volition timer's thread too
  std::vector<TraceEvent> events_;
  bool recording_ = true;
};

// The events of one input as text lines. index (built after the input)
// gives each pattern its place in its mode; shown limits the candidates
// listed for each pass (0: all of them).
std::vector<std::string> TraceLines(const std::vector<TraceEvent>& events, const ModelIndex& index,
                                    size_t shown = 0);

}  // namespace velmor::cli
