// Responses: owner chains, expansion context, execution, task lists.
#include "actions/response.h"

#include "actions/action_table.h"
#include "actions/response_types.h"
#include "actions/task.h"
#include "brain/brain.h"
#include "brain/owned_lists.h"
#include "brain/states.h"
#include "expand/conditions.h"
#include "expand/expand.h"
#include "match/knowledge.h"
#include "match/pattern.h"
#include "match/procedure.h"
#include "match/score_observer.h"
#include "match/text_utils.h"
#include "platform/case_fold.h"

namespace velmor {

ResponseClass::ResponseClass() : ModelObject(ObjectKind::Response) {}
ResponseClass::~ResponseClass() = default;

StepPatternClass* ResponseClass::OwnerStepPattern() const {
  return Owner && Owner->Kind == ObjectKind::StepPattern ? static_cast<StepPatternClass*>(Owner) : nullptr;
}

PatternClass* ResponseClass::OwnerPattern() const {
  if (!Owner) return nullptr;
  switch (Owner->Kind) {
    case ObjectKind::Pattern:
      return static_cast<PatternClass*>(Owner);
    case ObjectKind::StateResponse:
      return static_cast<StateClass*>(Owner)->Owner;
    case ObjectKind::Threshold:
      return static_cast<ThresholdClass*>(Owner)->Owner;
    default:
      return nullptr;
  }
}

KnowledgeClass* ResponseClass::OwnerMode() const {
  PatternClass* p = OwnerPattern();
  return p ? p->Owner : nullptr;
}

ThresholdClass* ResponseClass::OwnerThreshold() const {
  return Owner && Owner->Kind == ObjectKind::Threshold ? static_cast<ThresholdClass*>(Owner) : nullptr;
}

StateClass* ResponseClass::OwnerState() const {
  return Owner && Owner->Kind == ObjectKind::StateResponse ? static_cast<StateClass*>(Owner) : nullptr;
}

BrainClass* ResponseClass::Brain() const {
  if (PatternClass* p = OwnerPattern()) return p->Brain();
  if (StepPatternClass* sp = OwnerStepPattern()) return sp->Brain();
  return nullptr;
}

std::string ResponseClass::Expand(const std::string& text, const std::string& input) const {
  BrainClass* brain = Brain();
  if (!brain || !MayHoldToken(text)) return text;
  return ExpandText(*brain, text, input, OwnerPattern(), OwnerStepPattern());
}

void ResponseClass::ResolveToString(const std::string& input) {
  // The brain, reply text and name are secured before the action: the
  // action may detach this response or its owners. Detached objects stay
  // alive until the outermost engine call returns, so reading them is safe.
  BrainClass* brain = Brain();
  if (!brain) return;
  if (brain->ResponseDepth >= kMaxResponseNesting) return;
  if (brain->CallResponses >= kMaxCallResponses) return;
  ++brain->CallResponses;
  DepthLevel level(brain->ResponseDepth);
  if (brain->Observer) brain->Observer->Response(*this);
  const ActionEntry& action = ActionFor(ResponseType);
  std::string reply = action.takes_out_text ? std::string() : Expand(OutText, input);
  const std::string out = action.takes_out_text ? Expand(OutText, input) : reply;
  ActionContext context{*brain, *this, input, out, TheName, TheValue, &reply};
  action.handler(context);
  brain->Output(reply);
  brain->LastResp = Name;
}

void ResponseClass::AddTask(std::unique_ptr<TaskClass> task) {
  TaskClass* t = Adopt(this, Tasks, std::move(task));
  if (!t) return;
  if (BrainClass* brain = Brain()) {
    brain->LastTask = t->Name;
    brain->Register(t->Name, t);
  }
}

namespace {

// "label=position" entries: the position after the first "=" of the first
// entry, in the table's sorted order, whose text before that "=" equals the
// label; -1 when there is none.
long FindLabel(const NameList& labels, const std::string& label) {
  for (const auto& e : labels.Entries()) {
    const size_t eq = e.Text.find('=');
    if (eq == std::string::npos) continue;
    if (!EqualNoCase(std::string_view(e.Text).substr(0, eq), label)) continue;
    const std::string digits = e.Text.substr(eq + 1);
    if (digits.empty()) return -1;
    long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
      if (value > 0x7FFFFFFF) return -1;
    }
    return value;
  }
  return -1;
}

}  // namespace

// The interpreter: build the label table, then fetch, check the step
// limit, dispatch, and re-read what the action may have changed (the task
// count is read anew before every step).
void ResponseClass::RunTaskList(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return;
  // A run is an engine call of its own when nothing called it through one
  // (a benchmark, a test): it then has the call's budget to itself.
  EngineCall call(*brain);
  NameList labels(true);
  for (size_t i = 0; i < Tasks.size(); ++i) {
    if (Tasks[i]->ResponseType != kTaskSetLabel) continue;
    labels.Add(Trim(Expand(Tasks[i]->TheName, input)) + "=" + std::to_string(i));
  }
  long steps = 0;
  for (size_t i = 0; i < Tasks.size(); ++i) {
    if (++steps > kMaxTaskSteps || ++brain->CallTaskSteps > kMaxCallTaskSteps) break;
    TaskClass* task = Tasks[i].get();
    const std::string out = Expand(task->OutText, input);
    const int type = task->ResponseType;
    if (type == kTaskSetLabel) {
      // collected above
    } else if (type == kTaskGoto) {
      const long target = FindLabel(labels, Trim(Expand(task->TheName, input)));
      if (target >= 0) i = static_cast<size_t>(target);
    } else if (type == kTaskBranchIf) {
      const long target = FindLabel(labels, Trim(Expand(task->TheName, input)));
      if (target >= 0 && EvaluateCondition(Expand(task->TheValue, input))) i = static_cast<size_t>(target);
    } else {
      ActionContext context{*brain, *this, input, out, task->TheName, task->TheValue, nullptr};
      ActionFor(type).handler(context);
    }
    brain->LastTask = task->Name;
    // A run whose own response has left the model stops at once.
    if (Detached) break;
  }
}

}  // namespace velmor
