// Moving a conversation to another version of its brain
// (script/conversation_move.h).
#include "script/conversation_move.h"

#include "model/brain.h"
#include "model/data_collection.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"

namespace velmor {

namespace {

// The Last... names and the time of the last input, which a brain and a
// summary of its conversation both hold under the same names.
template <class From, class To>
void CopyLastNames(const From& from, To& to) {
  to.LastPat = from.LastPat;
  to.LastSPat = from.LastSPat;
  to.LastFrag = from.LastFrag;
  to.LastResp = from.LastResp;
  to.LastTask = from.LastTask;
  to.LastKnow = from.LastKnow;
  to.LastInput = from.LastInput;
}

}  // namespace

ConversationSummary Summarize(const BrainClass& old) {
  ConversationSummary s;
  for (int i = 0; i < old.Facts.Count(); ++i) s.Facts.emplace_back(old.Facts.Name(i), old.Facts.Value(i));
  for (int i = 0; i < old.StateNames.Count(); ++i) s.States.push_back(old.StateNames[i]);
  s.InState = old.CurrentState >= 0;
  if (s.InState) s.State = old.GetCurrentState();
  if (KnowledgeClass* mode = old.CurrentModeObject()) {
    s.InMode = true;
    s.Mode = mode->ModeName;
  }
  if (ProcClass* proc = old.CurrentProcObject()) {
    s.InProc = true;
    s.Proc = proc->ProcName;
    s.Step = old.CurrentStepOf(*proc);
  }
  s.CallStack = old.CallStack;
  s.InputStack = old.InputStack;
  s.OutputStack = old.OutputStack;
  s.OutputList = old.OutputList;
  for (int i = 0; i < old.Collections().Count(); ++i) {
    const DataCollectionClass* c = old.Collections()[static_cast<size_t>(i)];
    if (!c) continue;
    ConversationSummary::Collection kept{old.Collections().NameAt(static_cast<size_t>(i)), c->Members.Sorted(), {}};
    for (int m = 0; m < c->Members.Count(); ++m) kept.Members.push_back(c->Members[m]);
    s.Collections.push_back(std::move(kept));
  }
  CopyLastNames(old, s);
  s.Random = old.Random.State();
  for (const KnowledgeClass* mode : old.Modes()) {
    ConversationSummary::ModeHits hits{mode->ModeName, {}};
    bool counted = false;
    for (size_t i = 0; i < mode->PatternCount(); ++i) {
      hits.Hits.push_back(old.HitCount(*mode->PatternAt(i)));
      counted = counted || hits.Hits.back() != 0;
    }
    if (counted) s.Hits.push_back(std::move(hits));
  }
  return s;
}

void MoveConversation(const ConversationSummary& old, BrainClass& fresh, const std::string& what,
                      std::vector<std::string>& lost) {
  // Facts: the conversation's values win over the script's.
  for (const auto& [name, value] : old.Facts) fresh.AddFact(name, value);

  // States are plain names, so every one of them can be kept.
  for (const std::string& state : old.States)
    if (!fresh.StateNames.Contains(state)) fresh.StateNames.Add(state);
  if (!old.InState) fresh.ClearState();
  else fresh.SwitchState(old.State);

  if (old.InMode) {
    const int at = fresh.Modes().Names().IndexOf(old.Mode);
    if (at >= 0) {
      fresh.CurrentMode = at;
    } else {
      KnowledgeClass* now = fresh.CurrentModeObject();
      lost.push_back(what + ": the mode " + old.Mode + " is gone; the conversation goes on in " +
                     (now ? "the mode " + now->ModeName : std::string("no mode")) + ".");
    }
  }

  if (old.InProc) {
    const int at = fresh.Procs().Names().IndexOf(old.Proc);
    if (at < 0) {
      lost.push_back(what + ": the procedure " + old.Proc + " is gone; no procedure is active.");
    } else {
      // Made active without starting it: nothing is said now, and the step's
      // prompt follows the next answer as always.
      fresh.CurrentProc = at;
      ProcClass& now = *fresh.Procs()[static_cast<size_t>(at)];
      if (now.StepNames.Contains(old.Step)) {
        fresh.SetCurrentStep(now, old.Step);
      } else {
        fresh.SetCurrentStep(now, now.StepNames.Contains(now.StartStep) ? now.StartStep : std::string());
        const std::string& first = fresh.CurrentStepOf(now);
        lost.push_back(what + ": the step " + old.Step + " of the procedure " + old.Proc +
                       " is gone; the procedure goes on at " +
                       (first.empty() ? std::string("no step") : "its first step, " + first) + ".");
      }
    }
  }

  // The procedures that Call Proc left to return to.
  for (const ProcCall& call : old.CallStack) {
    const int at = fresh.Procs().Names().IndexOf(call.Proc);
    if (at < 0) {
      lost.push_back(what + ": the procedure " + call.Proc + " that a Proc Return would go back to is gone.");
      continue;
    }
    if (!fresh.Procs()[static_cast<size_t>(at)]->StepNames.Contains(call.Step))
      lost.push_back(what + ": the step " + call.Step + " of the procedure " + call.Proc +
                     " that a Proc Return would go back to is gone.");
    fresh.CallStack.push_back(call);
  }

  // The stacks, newest first, as they were.
  fresh.InputStack = old.InputStack;
  fresh.OutputStack = old.OutputStack;
  fresh.OutputList = old.OutputList;

  // Collections the new brain does not have.
  for (const ConversationSummary::Collection& c : old.Collections) {
    if (fresh.FindCollection(c.Name)) continue;
    DataCollectionClass* to = fresh.FindOrCreateCollection(c.Name);
    if (!to) continue;
    to->Members.SetSorted(c.Sorted);
    to->AddMembers(c.Members);
  }

  CopyLastNames(old, fresh);
  fresh.Random.SetState(old.Random);

  // Hit counts go over to a mode of the same name whose patterns are as
  // many (an edited text or score); patterns added or removed leave no
  // telling which is which.
  for (const ConversationSummary::ModeHits& mode : old.Hits) {
    const int at = fresh.Modes().Names().IndexOf(mode.Mode);
    KnowledgeClass* to = at >= 0 ? fresh.Modes()[static_cast<size_t>(at)] : nullptr;
    if (to && to->PatternCount() == mode.Hits.size()) {
      for (size_t i = 0; i < to->PatternCount(); ++i) fresh.SetHitCount(*to->PatternAt(i), mode.Hits[i]);
    } else if (to) {
      lost.push_back(what + ": the hit counts of the mode " + mode.Mode +
                     " start again from 0 (it has not the same number of patterns).");
    }
  }
}

}  // namespace velmor
