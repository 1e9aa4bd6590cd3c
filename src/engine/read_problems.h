// ReadProblems: counts what a read into a fresh brain said was wrong.
#pragma once

#include "engine/engine_support.h"

namespace velmor {

class BrainClass;

// While it lives, counts every diagnostic (and, when asked, every message)
// that a read into a fresh instance produces, passing each on to the
// handlers the instance had; those handlers are put back when it ends. A
// load reports a script error when the count is not 0, and a snapshot
// whose script reads with one is refused.
class ReadProblems {
 public:
  ReadProblems(BrainClass& brain, bool count_messages);
  ~ReadProblems();
  ReadProblems(const ReadProblems&) = delete;
  ReadProblems& operator=(const ReadProblems&) = delete;
  int Count() const { return count_; }

 private:
  BrainClass& brain_;
  bool count_messages_;
  int count_ = 0;
  decltype(EngineSupport::OnDiagnostic) diagnostic_;
  decltype(EngineSupport::ShowMessage) message_;
};

}  // namespace velmor
