// ConversationState: what one conversation is, apart from the model it
// answers from. Every field is the conversation's own and never shared:
// many conversations may run over one model at once, and each keeps here
// where it stands. BrainClass (the conversation) holds these fields as its
// own; a model keeps one as the state a new conversation starts in.
//
// What belongs to a model object but changes while a conversation runs
// (a pattern's hit count and volition clock, a procedure's current step,
// a collection's member caches) is kept here per object, and only where it
// is not the start value, so that a conversation over a large model costs
// what it has done, not what the model holds.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/fact_table.h"
#include "platform/random.h"
#include "text/name_list.h"

namespace velmor {

class PatternClass;
class ProcClass;
class DataCollectionClass;

// One entry of the procedure call stack: what a Proc Return goes back to.
struct ProcCall {
  std::string Proc;  // the procedure that was active at the Call Proc
  std::string Step;  // its current step then (possibly empty)
};

// The answers of the "^Member{" and "^MemberSub{" tokens for the input
// being answered: valid while their time equals LastInput. The times start
// at -1, a time that no input stamps.
struct MemberCache {
  std::string Match;
  double MatchTime = -1;
  std::string Sub;
  double SubTime = -1;
};

struct ConversationState {
  std::string MyName = "MyBrain";  // the brain's own name; its name registry entry names it
  int32_t CurrentMode = -1;        // index into the modes; -1 none
  int32_t CurrentState = -1;       // index into StateNames; -1 none
  int32_t CurrentProc = -1;        // index into the procedures; -1 none
  // The registered states (plain names): the script's, then those that
  // SwitchState registered.
  NameList StateNames;
  FactTable Facts;                 // the facts, over the model's when it is shared
  std::vector<ProcCall> CallStack;  // what Proc Return goes back to, oldest first
  // The names of the objects last fired or added ("^LastPat{}" and the
  // other Last tokens, self-authoring's LastPat).
  std::string LastPat, LastSPat, LastFrag, LastResp, LastTask, LastKnow;
  double LastInput = 0;            // clock time of the last input or wake-up
  NameList InputStack;             // the last 100 inputs, newest first
  NameList OutputStack;            // the last 100 non-blank outputs, newest first
  NameList OutputList;             // output waiting for GetResponseFor
  bool HasVolition = false;        // some pattern of a registered mode has volition
  RandomClass Random;              // one generator per conversation: conversations draw apart

  // Per model object, only where it differs from the start value. Keys
  // are the conversation's own version of each object; an entry goes when
  // its object leaves the model (BrainClass::Detach).
  std::unordered_map<const PatternClass*, int32_t> HitCounts;       // firings since the last reset, not 0
  std::unordered_map<const PatternClass*, double> VolitionClocks;   // time of the last volition try, not 0
  std::unordered_map<const ProcClass*, std::string> CurrentSteps;   // the step a procedure is at, not empty
  std::unordered_map<const DataCollectionClass*, MemberCache> MemberCaches;  // scratch of the member tokens
};

}  // namespace velmor
