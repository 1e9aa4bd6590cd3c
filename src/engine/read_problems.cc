// ReadProblems: the brain's diagnostic and message handlers, wrapped for
// the read's time in counting ones.
#include "engine/read_problems.h"

#include "model/brain.h"

namespace velmor {

ReadProblems::ReadProblems(BrainClass& brain, bool count_messages)
    : brain_(brain),
      count_messages_(count_messages),
      diagnostic_(brain.Engine->OnDiagnostic),
      message_(brain.Engine->ShowMessage) {
  brain.Engine->OnDiagnostic = [this](const ScriptDiagnostic& d) {
    ++count_;
    if (diagnostic_) diagnostic_(d);
  };
  if (count_messages_)
    brain.Engine->ShowMessage = [this](const std::string& text) {
      ++count_;
      if (message_) message_(text);
    };
}

ReadProblems::~ReadProblems() {
  brain_.Engine->OnDiagnostic = diagnostic_;
  if (count_messages_) brain_.Engine->ShowMessage = message_;
}

}  // namespace velmor
