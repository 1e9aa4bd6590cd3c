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
  if (brain->CallResponses >= kMaxCallResponses || brain->FuelSpent()) return;
  ++brain->CallResponses;
  brain->ChargeFuel(kFuelPerResponse);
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
void ResponseClass::RunTaskList(const std::string& input) {
  BrainClass* brain = Brain();
  if (!brain) return;
  // A run is an engine call of its own when nothing called it through one
  // (a benchmark, a test): it then has the call's budget to itself.
  EngineCall call(*brain);
  NameList labels(true);
  brain->ChargeFuel(kFuelPerMember * Tasks.size());  // the label table is built anew for every run
  for (size_t i = 0; i < Tasks.size(); ++i) {
    if (Tasks[i]->ResponseType != kTaskSetLabel) continue;
    labels.Add(Trim(Expand(Tasks[i]->TheName, input)) + "=" + std::to_string(i));
  }
  long steps = 0;
  for (size_t i = 0; i < Tasks.size(); ++i) {
    if (++steps > kMaxTaskSteps || ++brain->CallTaskSteps > kMaxCallTaskSteps) break;
    if (!brain->ChargeFuel(kFuelPerTaskStep)) break;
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
