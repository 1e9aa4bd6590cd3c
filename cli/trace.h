// The trace of `velmor ask --trace` and `/trace on`: for each input, the
// mode or procedure step that answered, its best-scoring candidates with
// each fragment's contribution and the order bonus or penalty, and which
// one fired. It is recorded from the engine's own scoring pass through the
// brain's ScoreObserver, so tracing never changes what the brain does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/score_observer.h"

namespace velmor {
class BrainClass;
}

namespace velmor::cli {

class TraceRecorder {
 public:
  // How many candidates a pass shows.
  static constexpr size_t kShown = 5;

  TraceRecorder();
  // Installs the recorder as brain's observer (nullptr: removes it).
  void Attach(BrainClass* brain);
  BrainClass* Attached() const { return brain_; }
  // Forgets what was recorded.
  void Clear();
  // The recorded passes as text lines, oldest first.
  std::vector<std::string> Lines() const;
  bool Empty() const { return passes_.empty(); }

 private:
  struct Candidate {
    const void* object = nullptr;  // identity only, never dereferenced later
    std::string label;             // name, or "#position"
    int32_t total = 0;
    std::vector<std::string> fragments;  // "AND \"hello\" +100", those that scored
    int zeros = 0;                       // word tests and the like that scored 0
    int32_t order = 0;                   // bonus (+) or penalty (-) applied
    bool has_order = false;
  };
  enum class PassKind { Mode, Step, Volition, Direct };
  struct Pass {
    PassKind kind = PassKind::Mode;
    const void* owner = nullptr;  // the mode or step; identity only
    std::string label;            // "mode Default", "procedure Order, step size"
    std::vector<Candidate> candidates;
    std::string fired;            // label of the candidate that fired
    const void* fired_object = nullptr;
    bool fired_set = false;
  };

  // description empty: the fragment scored 0 (counted unless a marker).
  void Fragment(const void* scorer, const std::string& description, bool marker);
  void Scored(const void* object, const void* owner, std::string label, int32_t total, bool has_order,
              int32_t order, bool step);

  ScoreObserver observer_;
  BrainClass* brain_ = nullptr;
  std::vector<Pass> passes_;
  const void* pending_scorer_ = nullptr;
  std::vector<std::string> pending_fragments_;
  int pending_zeros_ = 0;
};

}  // namespace velmor::cli
