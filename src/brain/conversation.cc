// The conversation cycle: one line of input answered by the Do-Before
// patterns, then the active procedure or the current mode, then the
// Do-After patterns.
#include "brain/brain.h"
#include "match/knowledge.h"
#include "match/pattern.h"
#include "match/procedure.h"

namespace velmor {
namespace {

constexpr const char* kNoModeReply = "Sorry, I do not know anything at all yet!";

// Fires each pattern of a Do-Before or Do-After list. The length is read
// once at the start, as the design says; a pattern that detaches others
// shortens the list, so every index is checked again before it is used,
// and detached patterns are not fired.
void FireEach(BrainClass& brain, std::vector<PatternClass*> BrainClass::*list, const std::string& input) {
  const size_t n = (brain.*list).size();
  for (size_t i = 0; i < n && i < (brain.*list).size(); ++i) {
    PatternClass* pattern = (brain.*list)[i];
    if (pattern && !pattern->Detached) pattern->Fire(input);
  }
}

// Counts one running cycle for as long as it runs, also when it ends by an
// exception (a C++ output procedure may throw): a count left behind would
// make the nesting bound refuse every later cycle.
class CycleLevel {
 public:
  explicit CycleLevel(int& depth) : depth_(depth) { ++depth_; }
  ~CycleLevel() { --depth_; }
  CycleLevel(const CycleLevel&) = delete;
  CycleLevel& operator=(const CycleLevel&) = delete;

 private:
  int& depth_;
};

}  // namespace

void BrainClass::RequestResponseFor(const std::string& input) {
  EngineCall call(*this);
  if (CycleDepth >= kMaxCycleNesting) return;
  CycleLevel level(CycleDepth);
  LastInput = Clock.Now();
  AddToInputStack(input);
  FireEach(*this, &BrainClass::DoBeforePatterns, input);
  // CurrentProc and CurrentMode are read only now, after the Do-Before
  // patterns, which may have switched either.
  if (ProcClass* proc = CurrentProcObject()) {
    proc->Respond(input);  // Do-After patterns do not run for a procedure
  } else {
    if (KnowledgeClass* mode = CurrentModeObject()) mode->Respond(input);
    else Output(kNoModeReply);
    FireEach(*this, &BrainClass::DoAfterPatterns, input);
  }
}

std::string BrainClass::GetResponseFor(const std::string& input) {
  EngineCall call(*this);
  RequestResponseFor(input);
  std::string result;
  for (const auto& entry : OutputList.Entries()) {
    if (result.empty()) result = entry.Text;
    else {
      result += "  ";
      result += entry.Text;
    }
  }
  OutputList.Clear();
  return result;
}

}  // namespace velmor
