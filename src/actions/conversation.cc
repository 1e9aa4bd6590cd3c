// The conversation cycle: one line of input answered by the Do-Before
// patterns, then the active procedure or the current mode, then the
// Do-After patterns; and the start-up and shut-down clauses, which fire
// the first mode's patterns.
#include "model/brain.h"

#include "actions/firing.h"
#include "engine/engine_call.h"
#include "engine/engine_support.h"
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
// after one that removed itself, as the removal shifts the rest down. A
// pattern the conversation copied meanwhile (a change of its own) fires as
// the copy.
void FireEach(TurnContext& turn, DoList BrainClass::*list) {
  const std::vector<PatternClass*> patterns = (turn.Brain.*list).Items();
  for (PatternClass* pattern : patterns)
    if (pattern && !turn.Brain.IsGone(pattern)) FirePattern(turn, *turn.Brain.Live(pattern));
}

// One cycle, in its own turn: every pattern, response, task and expansion
// below works in it.
void Cycle(TurnContext& turn) {
  BrainClass& brain = turn.Brain;
  if (turn.Call.CycleDepth >= kMaxCycleNesting || turn.Call.CallCycles >= kMaxCallCycles || brain.FuelSpent()) return;
  ++turn.Call.CallCycles;
  brain.ChargeFuel(kFuelPerCycle + turn.Input.size());
  DepthLevel level(turn.Call.CycleDepth);
  brain.LastInput = brain.Engine->Clock.Now();
  brain.AddToInputStack(turn.Input);
  FireEach(turn, &BrainClass::DoBeforePatterns);
  // CurrentProc and CurrentMode are read only now, after the Do-Before
  // patterns, which may have switched either.
  if (ProcClass* proc = brain.CurrentProcObject()) {
    RespondInProc(turn, *proc);  // Do-After patterns do not run for a procedure
  } else {
    if (KnowledgeClass* mode = brain.CurrentModeObject()) RespondInMode(turn, *mode);
    else brain.Output(kNoModeReply);
    FireEach(turn, &BrainClass::DoAfterPatterns);
  }
}

}  // namespace

// The cycle's turn is also the engine call it runs in, unless one runs.
void BrainClass::RequestResponseFor(const std::string& input) {
  TurnContext turn(*this, input);
  Cycle(turn);
}

void BrainClass::RequestResponseFor(TurnContext& outer, const std::string& input) {
  TurnContext turn(outer, input);
  Cycle(turn);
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

// Each clause run is a turn, and so an engine call.
void BrainClass::RunInitializeClauses() {
  if (!Modes().empty()) {
    KnowledgeClass* first = Modes()[0];
    RunModeInitialize(*this, *first);
  }
}

void BrainClass::RunFinalizeClauses() {
  if (!Modes().empty()) {
    KnowledgeClass* first = Modes()[0];
    RunModeFinalize(*this, *first);
  }
}

}  // namespace velmor
