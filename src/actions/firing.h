// Firing: what runs once the engine has chosen. A mode, a procedure's step
// or a named object answers the turn's input by firing a pattern or step
// pattern, which runs one of its responses; a procedure speaks its prompt;
// the volition tick and the start-up and shut-down clauses fire the
// patterns of a mode that are due. Choosing (scoring) is match/'s; these
// run responses, which may run whole nested cycles, so they sit with them.
#pragma once

#include <string>

namespace velmor {

class BrainClass;
class KnowledgeClass;
class PatternClass;
class ProcClass;
class StepClass;
class StepPatternClass;
class TurnContext;

// Counts a hit of pattern and runs one response of the set that the hit
// count and the state choose, in the turn; points the turn at pattern.
void FirePattern(TurnContext& turn, PatternClass& pattern);
// Runs one response of step_pattern, picked at random, in the turn; points
// the turn at step_pattern.
void FireStepPattern(TurnContext& turn, StepPatternClass& step_pattern);

// Fires the best pattern of mode for the turn's input.
void RespondInMode(TurnContext& turn, KnowledgeClass& mode);
// Fires the best step pattern of step for the turn's input.
void RespondInStep(TurnContext& turn, StepClass& step);
// Answers the turn's input with the current step of proc, then speaks the
// prompt of the step the procedure is at then.
void RespondInProc(TurnContext& turn, ProcClass& proc);

// Each in a turn of its own on brain, the conversation mode answers in (a
// shared model's mode belongs to no conversation): the volition patterns
// whose delay has passed score the empty input and fire, and the
// Initialize or Finalize clauses fire.
void TickModeVolition(BrainClass& brain, KnowledgeClass& mode);
void RunModeInitialize(BrainClass& brain, KnowledgeClass& mode);
void RunModeFinalize(BrainClass& brain, KnowledgeClass& mode);

// Puts proc at its start step and speaks that step's prompt, in the turn.
void StartProc(TurnContext& turn, ProcClass& proc);
// The prompt of proc's current step, expanded in a turn of its own inside
// turn (a prompt belongs to no pattern) for the newest input.
std::string CurrentStepPrompt(TurnContext& turn, ProcClass& proc);
// Outputs a step's prompt (step may be null: the text alone is output),
// telling the brain's observer which step spoke.
void SpeakPrompt(TurnContext& turn, const StepClass* step, const std::string& prompt);

}  // namespace velmor
