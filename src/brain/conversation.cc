// The conversation cycle: one line of input answered by the Do-Before
// patterns, then the active procedure or the current mode, then the
// Do-After patterns.
#include "model/brain.h"

#include "engine/engine_call.h"
#include "engine/turn.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor {
namespace {

constexpr const char* kNoModeReply = "Sorry, I do not know anything at all yet!";

// Fires each pattern of a Do-Before or Do-After list. The list is taken as
// it stands at the start (patterns added meanwhile wait for the next
// input); a pattern detached meanwhile (deleted, or its mode displaced) is
// skipped. Walking the live list by index instead would skip the pattern
// after one that removed itself, as the removal shifts the rest down.
void FireEach(TurnContext& turn, std::vector<PatternClass*> BrainClass::*list) {
  const std::vector<PatternClass*> patterns = turn.Brain.*list;
  for (PatternClass* pattern : patterns)
    if (pattern && !pattern->Detached) pattern->Fire(turn);
}

}  // namespace

void BrainClass::RequestResponseFor(const std::string& input) {
  // One turn for the whole cycle, and the engine call it runs in: every
  // pattern, response, task and expansion below works in it.
  TurnContext turn(*this, input);
  if (turn.Call.CycleDepth >= kMaxCycleNesting || turn.Call.CallCycles >= kMaxCallCycles || FuelSpent()) return;
  ++turn.Call.CallCycles;
  ChargeFuel(kFuelPerCycle + input.size());
  DepthLevel level(turn.Call.CycleDepth);
  LastInput = Clock.Now();
  AddToInputStack(input);
  FireEach(turn, &BrainClass::DoBeforePatterns);
  // CurrentProc and CurrentMode are read only now, after the Do-Before
  // patterns, which may have switched either.
  if (ProcClass* proc = CurrentProcObject()) {
    proc->Respond(turn);  // Do-After patterns do not run for a procedure
  } else {
    if (KnowledgeClass* mode = CurrentModeObject()) mode->Respond(turn);
    else Output(kNoModeReply);
    FireEach(turn, &BrainClass::DoAfterPatterns);
  }
}

// The cycle's turn is the engine call; collecting the queued texts needs none.
std::string BrainClass::GetResponseFor(const std::string& input) {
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
