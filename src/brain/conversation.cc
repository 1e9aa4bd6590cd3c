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

// Fires each pattern of a Do-Before or Do-After list. The list is taken as
// it stands at the start (patterns added meanwhile wait for the next
// input); a pattern detached meanwhile (deleted, or its mode displaced) is
// skipped. Walking the live list by index instead would skip the pattern
// after one that removed itself, as the removal shifts the rest down.
void FireEach(BrainClass& brain, std::vector<PatternClass*> BrainClass::*list, const std::string& input) {
  const std::vector<PatternClass*> patterns = brain.*list;
  for (PatternClass* pattern : patterns)
    if (pattern && !pattern->Detached) pattern->Fire(input);
}

}  // namespace

void BrainClass::RequestResponseFor(const std::string& input) {
  EngineCall call(*this);
  if (CycleDepth >= kMaxCycleNesting || CallCycles >= kMaxCallCycles || FuelSpent()) return;
  ++CallCycles;
  ChargeFuel(kFuelPerCycle + input.size());
  DepthLevel level(CycleDepth);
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
