// The actions of the 40 response and task types, in one table indexed by
// type value, generated with the types' names from response_types.def.
#include "actions/action_table.h"

#include <array>

#include "engine/engine_support.h"
#include "engine/turn.h"
#include "expand/expand.h"
#include "lookup/lorewell.h"
#include "model/brain.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/response.h"
#include "model/response_types.h"
#include "model/task.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "modify/self_authoring.h"
#include "script/script_reader.h"

namespace velmor {

// Expansion has lasting effects (random draws, the member caches), so the
// handlers expand A before B, never both inside one argument list, whose
// order of evaluation C++ leaves open.
std::string ActionArgs::A(TurnContext& turn) const {
  return MayHoldToken(the_name) ? ExpandText(turn, the_name, turn.Input) : the_name;
}
std::string ActionArgs::B(TurnContext& turn) const {
  return MayHoldToken(the_value) ? ExpandText(turn, the_value, turn.Input) : the_value;
}

namespace {

void DoNone(TurnContext&, ActionArgs& args) {
  if (args.InResponse()) args.reply->clear();
}
void DoJustText(TurnContext& turn, ActionArgs& args) {
  if (!args.InResponse()) turn.Brain.Output(args.out);
}
void DoModeChange(TurnContext& turn, ActionArgs& args) { turn.Brain.SwitchMode(args.A(turn)); }
// No script line can attach a mode to a "Nested" response, so it speaks its
// text like "Just Text"; a task of this type does nothing.
void DoNested(TurnContext&, ActionArgs&) {}
void DoAssignment(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.AddFact(a, args.B(turn));
}
// The command line is TheName as stored, never expanded.
void DoAction(TurnContext& turn, ActionArgs& args) {
  if (turn.Brain.NativeCodeAllowed("Action")) turn.Brain.Engine->Children.Start(args.the_name);
}
// The turn's pattern is the one the response belongs to (none for a step
// pattern's response).
void DoResetHits(TurnContext& turn, ActionArgs&) {
  if (PatternClass* p = turn.Pattern()) turn.Brain.SetHitCount(*p, 0);
}
void DoStateChange(TurnContext& turn, ActionArgs& args) { turn.Brain.SwitchState(args.A(turn)); }
void DoResetState(TurnContext& turn, ActionArgs&) { turn.Brain.ClearState(); }
// Task lists do not nest: a task of this type does nothing.
void DoTaskList(TurnContext& turn, ActionArgs& args) {
  if (args.InResponse()) args.response.RunTaskList(turn);
}
void DoResetKMHits(TurnContext& turn, ActionArgs&) {
  if (KnowledgeClass* m = turn.Pattern() ? turn.Pattern()->Owner : nullptr) turn.Brain.ResetHits(*m);
}
void DoResetBrainHits(TurnContext& turn, ActionArgs&) { turn.Brain.ResetAllHits(); }
void DoAddToCollection(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.AddMember(a, args.B(turn));
}
void DoRemoveFromCollection(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.RemoveMember(a, args.B(turn));
}
void DoSubmitThis(TurnContext& turn, ActionArgs& args) {
  const std::string input = args.A(turn);
  turn.Brain.RequestResponseFor(turn, input);
}
void DoLogThis(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  const std::string line = args.B(turn);
  turn.Brain.ChargeFuel(kFuelPerFile + line.size());
  AppendLine(a, line);
}
void DoStartProc(TurnContext& turn, ActionArgs& args) { turn.Brain.ActivateProc(turn, args.A(turn)); }
void DoGotoStep(TurnContext& turn, ActionArgs& args) { turn.Brain.GotoProcStep(args.A(turn)); }
void DoHaltProc(TurnContext& turn, ActionArgs&) { turn.Brain.HaltProc(); }
void DoAskLorewell(TurnContext& turn, ActionArgs& args) {
  std::string question = args.A(turn);
  std::string folder = args.B(turn);
  // An index record read for each word, at most one word per two bytes.
  turn.Brain.ChargeFuel(kFuelPerFile + (question.size() / 2 + 1) * kIndexRecordSize);
  std::string problem;
  // The brain's own generator makes the choice: velmor_seed repeats it.
  std::string answer = LorewellAsk(question, folder, turn.Brain.Random, &problem);
  // A database that cannot be opened is said once per folder, so that an
  // empty answer is not a mystery.
  if (!problem.empty()) turn.Brain.Engine->ShowMessage(problem);
  if (args.InResponse()) *args.reply = answer;
  else turn.Brain.Output(answer);
}
void DoCallProc(TurnContext& turn, ActionArgs& args) {
  std::string name = args.A(turn);
  turn.Brain.PushProcCall();
  turn.Brain.ActivateProc(turn, name);
}
void DoProcReturn(TurnContext& turn, ActionArgs&) { turn.Brain.ProcReturn(turn); }
void DoSelfModify(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  ModifyNamedObject(turn.Brain, args.out, a, args.B(turn));
}
void DoLoadCollection(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.LoadCollection(a, args.B(turn));
}
void DoSaveCollection(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.SaveCollection(a, args.B(turn));
}
void DoClearCollection(TurnContext& turn, ActionArgs& args) { turn.Brain.ClearCollection(args.A(turn)); }
void DoParseCollection(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.ParseCollection(a, args.B(turn), args.out);
}
void DoDeleteObject(TurnContext& turn, ActionArgs& args) { DeleteObject(turn.Brain, args.out); }
void DoMakeCode(TurnContext& turn, ActionArgs& args) { MakeCode(turn.Brain, args.out); }
void DoMergeCollection(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  turn.Brain.MergeCollection(a, args.B(turn));
}
void DoDoResponseFor(TurnContext& turn, ActionArgs& args) {
  const std::string name = args.A(turn);
  turn.Brain.DoResponseFor(turn, name);
}
void DoWordsToCollection(TurnContext& turn, ActionArgs& args) { turn.Brain.WordsToCollection(args.out, args.A(turn)); }
void DoCreateAutoPattern(TurnContext& turn, ActionArgs& args) {
  const std::string a = args.A(turn);
  CreateAutoPattern(turn.Brain, args.out, a, args.B(turn));
}
void DoAddResponse(TurnContext& turn, ActionArgs& args) { AddResponseToLastPat(turn.Brain, args.out); }
void DoAddFragment(TurnContext& turn, ActionArgs& args) { AddFragmentToLastPat(turn.Brain, args.out, args.A(turn)); }
void DoSetUnsorted(TurnContext& turn, ActionArgs& args) { turn.Brain.SetCollectionUnsorted(args.A(turn)); }
// "Set Label", "Goto" and "BranchIf" act only inside a task list, whose
// interpreter handles them itself; a response of these types, or of a value
// above the table, says so.
void DoUnknown(TurnContext&, ActionArgs& args) {
  if (args.InResponse()) *args.reply = kUnknownResponseReply;
}
void DoCallDLL(TurnContext& turn, ActionArgs& args) {
  std::string library = args.A(turn);
  std::string function = args.B(turn);
  turn.Brain.CallDLL(library, function, args.out);
}

const std::array<ActionEntry, kResponseTypeCount> kActions = {{
#define VELMOR_RESPONSE_TYPE(constant, name, handler, takes_out_text) {handler, takes_out_text},
#include "model/response_types.def"
#undef VELMOR_RESPONSE_TYPE
}};

const ActionEntry kUnknownEntry = {DoUnknown, false};

}  // namespace

const ActionEntry& ActionFor(int type) {
  if (type < 0 || type >= kResponseTypeCount) return kUnknownEntry;
  return kActions[static_cast<size_t>(type)];
}

}  // namespace velmor
