// Responses: expansion context, execution, task lists.
#include "model/response.h"

#include "actions/action_table.h"
#include "brain/owned_lists.h"
#include "engine/score_observer.h"
#include "engine/turn.h"
#include "expand/conditions.h"
#include "expand/expand.h"
#include "model/brain.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response_types.h"
#include "model/task.h"
#include "platform/case_fold.h"
#include "text/text_utils.h"

namespace velmor {

namespace {

// text expanded in turn for the turn's input.
std::string Expand(TurnContext& turn, const std::string& text) {
  return MayHoldToken(text) ? ExpandText(turn, text, turn.Input) : text;
}

}  // namespace

void ResponseClass::ResolveToString(TurnContext& turn) {
  // The reply text and name are secured before the action: the action may
  // detach this response or its owners. Detached objects stay alive until
  // the outermost engine call returns, so reading them is safe.
  BrainClass* brain = &turn.Brain;
  if (turn.Call.ResponseDepth >= kMaxResponseNesting) return;
  if (turn.Call.CallResponses >= kMaxCallResponses || brain->FuelSpent()) return;
  ++turn.Call.CallResponses;
  brain->ChargeFuel(kFuelPerResponse);
  DepthLevel level(turn.Call.ResponseDepth);
  if (turn.Observer) turn.Observer->Response(*this);
  const ActionEntry& action = ActionFor(ResponseType);
  std::string reply = action.takes_out_text ? std::string() : Expand(turn, OutText);
  const std::string out = action.takes_out_text ? Expand(turn, OutText) : reply;
  ActionArgs args{*this, out, TheName, TheValue, &reply};
  action.handler(turn, args);
  brain->Output(reply);
  brain->LastResp = Name;
}

namespace {

// "label=position" entries: the position after the first "=" of the first
// entry, in the table's sorted order, whose text before that "=" equals the
// label; -1 when there is none. The entries that begin with the label and
// "=" stand together in the sorted table, from the first one not below that
// text, so bisection finds the first of them: a jump costs the logarithm of
// the table, not its length. A label holding "=" matches no entry, whose
// text before its first "=" holds none.
long FindLabel(const NameList& labels, const std::string& label) {
  if (label.find('=') != std::string::npos) return -1;
  const std::string key = label + "=";
  const auto& entries = labels.Entries();
  const auto it = std::lower_bound(entries.begin(), entries.end(), key, [](const NameList::Entry& e, const std::string& k) {
    return CompareNoCase(e.Text, k) < 0;
  });
  if (it == entries.end() || it->Text.size() < key.size() ||
      !EqualNoCase(std::string_view(it->Text).substr(0, key.size()), key))
    return -1;
  {
    const std::string digits = it->Text.substr(key.size());
    if (digits.empty()) return -1;
    long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
      if (value > 0x7FFFFFFF) return -1;
    }
    return value;
  }
}

}  // namespace

// The interpreter: build the label table, then fetch, check the step
// limit, dispatch, and re-read what the action may have changed (the task
// count is read anew before every step).
void ResponseClass::RunTaskList(TurnContext& turn) {
  BrainClass* brain = &turn.Brain;
  NameList labels(true);
  brain->ChargeFuel(kFuelPerMember * Tasks.size());  // the label table is built anew for every run
  for (size_t i = 0; i < Tasks.size(); ++i) {
    if (Tasks[i]->ResponseType != kTaskSetLabel) continue;
    labels.Add(Trim(Expand(turn, Tasks[i]->TheName)) + "=" + std::to_string(i));
  }
  // The list read at each step: a task may change the response's tasks,
  // which over a shared model the conversation does on a copy of its own
  // (the run goes on with that copy, as it would go on with the response).
  ResponseClass* self = this;
  for (size_t i = 0; i < self->Tasks.size(); ++i) {
    if (++turn.Call.CallTaskSteps > kMaxCallTaskSteps) break;
    if (!brain->ChargeFuel(kFuelPerTaskStep)) break;
    TaskClass* task = self->Tasks[i].get();
    const std::string out = Expand(turn, task->OutText);
    const int type = task->ResponseType;
    if (type == kTaskSetLabel) {
      // collected above
    } else if (type == kTaskGoto) {
      const long target = FindLabel(labels, Trim(Expand(turn, task->TheName)));
      if (target >= 0) i = static_cast<size_t>(target);
    } else if (type == kTaskBranchIf) {
      const long target = FindLabel(labels, Trim(Expand(turn, task->TheName)));
      if (target >= 0 && EvaluateCondition(Expand(turn, task->TheValue))) i = static_cast<size_t>(target);
    } else {
      ActionArgs args{*this, out, task->TheName, task->TheValue, nullptr};
      ActionFor(type).handler(turn, args);
    }
    brain->LastTask = task->Name;
    // A run whose own response has left the model stops at once.
    if (brain->IsGone(self)) break;
    self = brain->Live(self);
  }
}

}  // namespace velmor
