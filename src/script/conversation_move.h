// Moving a conversation to another version of its brain: what /reload and
// velmor_reload do, and what restoring a snapshot made over an earlier
// version of a shared model does. What a conversation is, told by names
// (ConversationSummary), goes over to a brain that has just read the new
// script; what the new brain cannot take is said.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/conversation_state.h"
#include "text/name_list.h"

namespace velmor {

class BrainClass;

struct ConversationSummary {
  struct Collection {
    std::string Name;
    bool Sorted = true;
    std::vector<std::string> Members;
  };
  struct ModeHits {
    std::string Mode;                // the mode's name
    std::vector<int32_t> Hits;       // per pattern, in mode order
  };
  std::vector<std::pair<std::string, std::string>> Facts;  // in the order they stand
  std::vector<std::string> States;                          // every registered state
  bool InState = false;                                     // a current state, this one:
  std::string State;
  bool InMode = false;                                      // a current mode, this one:
  std::string Mode;
  bool InProc = false;                                      // an active procedure, at this step:
  std::string Proc, Step;
  std::vector<ProcCall> CallStack;
  NameList InputStack, OutputStack, OutputList;
  std::vector<Collection> Collections;  // those the new brain has not, it takes
  std::string LastPat, LastSPat, LastFrag, LastResp, LastTask, LastKnow;
  double LastInput = 0;
  std::string Random;                   // the generator's state
  std::vector<ModeHits> Hits;           // modes with a pattern counted
};

// What brain's conversation is, by names.
ConversationSummary Summarize(const BrainClass& brain);

// Carries the conversation over to fresh, a brain that has just read the
// new script (or a conversation just begun over the new version of a
// model): facts (the conversation's values win), states, mode, procedure
// and step, call stack, stacks, collections the new brain lacks, the
// Last... names, the clock and the generator, and the hit counts of a mode
// of the same name and as many patterns. What cannot be kept is told in
// lost, one text each, beginning with what (for instance "Reload").
void MoveConversation(const ConversationSummary& from, BrainClass& fresh, const std::string& what,
                      std::vector<std::string>& lost);

}  // namespace velmor
