// The actions of the 40 response and task types, in one table indexed by
// type value, generated with the types' names from response_types.def.
#include "actions/action_table.h"

#include <array>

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
std::string ActionContext::A() const { return response.Expand(the_name, input); }
std::string ActionContext::B() const { return response.Expand(the_value, input); }

namespace {

void DoNone(ActionContext& c) {
  if (c.InResponse()) c.reply->clear();
}
void DoJustText(ActionContext& c) {
  if (!c.InResponse()) c.brain.Output(c.out);
}
void DoModeChange(ActionContext& c) { c.brain.SwitchMode(c.A()); }
// No script line can attach a mode to a "Nested" response, so it speaks its
// text like "Just Text"; a task of this type does nothing.
void DoNested(ActionContext&) {}
void DoAssignment(ActionContext& c) {
  const std::string a = c.A();
  c.brain.AddFact(a, c.B());
}
// The command line is TheName as stored, never expanded.
void DoAction(ActionContext& c) { c.brain.Children.Start(c.the_name); }
void DoResetHits(ActionContext& c) {
  if (PatternClass* p = c.response.OwnerPattern()) p->HitCount = 0;
}
void DoStateChange(ActionContext& c) { c.brain.SwitchState(c.A()); }
void DoResetState(ActionContext& c) { c.brain.ClearState(); }
// Task lists do not nest: a task of this type does nothing.
void DoTaskList(ActionContext& c) {
  if (c.InResponse()) c.response.RunTaskList(c.input);
}
void DoResetKMHits(ActionContext& c) {
  if (KnowledgeClass* m = c.response.OwnerMode()) m->ResetHits();
}
void DoResetBrainHits(ActionContext& c) { c.brain.ResetAllHits(); }
void DoAddToCollection(ActionContext& c) {
  const std::string a = c.A();
  c.brain.AddMember(a, c.B());
}
void DoRemoveFromCollection(ActionContext& c) {
  const std::string a = c.A();
  c.brain.RemoveMember(a, c.B());
}
void DoSubmitThis(ActionContext& c) { c.brain.RequestResponseFor(c.A()); }
void DoLogThis(ActionContext& c) {
  const std::string a = c.A();
  AppendLine(a, c.B());
}
void DoStartProc(ActionContext& c) { c.brain.ActivateProc(c.A()); }
void DoGotoStep(ActionContext& c) { c.brain.GotoProcStep(c.A()); }
void DoHaltProc(ActionContext& c) { c.brain.HaltProc(); }
void DoAskLorewell(ActionContext& c) {
  std::string question = c.A();
  std::string folder = c.B();
  std::string answer = LorewellAsk(question, folder);
  if (c.InResponse()) *c.reply = answer;
  else c.brain.Output(answer);
}
void DoCallProc(ActionContext& c) {
  std::string name = c.A();
  c.brain.PushProcCall();
  c.brain.ActivateProc(name);
}
void DoProcReturn(ActionContext& c) { c.brain.ProcReturn(); }
void DoSelfModify(ActionContext& c) {
  const std::string a = c.A();
  ModifyNamedObject(c.brain, c.out, a, c.B());
}
void DoLoadCollection(ActionContext& c) {
  const std::string a = c.A();
  c.brain.LoadCollection(a, c.B());
}
void DoSaveCollection(ActionContext& c) {
  const std::string a = c.A();
  c.brain.SaveCollection(a, c.B());
}
void DoClearCollection(ActionContext& c) { c.brain.ClearCollection(c.A()); }
void DoParseCollection(ActionContext& c) {
  const std::string a = c.A();
  c.brain.ParseCollection(a, c.B(), c.out);
}
void DoDeleteObject(ActionContext& c) { DeleteObject(c.brain, c.out); }
void DoMakeCode(ActionContext& c) { MakeCode(c.brain, c.out); }
void DoMergeCollection(ActionContext& c) {
  const std::string a = c.A();
  c.brain.MergeCollection(a, c.B());
}
void DoDoResponseFor(ActionContext& c) { c.brain.DoResponseFor(c.A()); }
void DoWordsToCollection(ActionContext& c) { c.brain.WordsToCollection(c.out, c.A()); }
void DoCreateAutoPattern(ActionContext& c) {
  const std::string a = c.A();
  CreateAutoPattern(c.brain, c.out, a, c.B());
}
void DoAddResponse(ActionContext& c) { AddResponseToLastPat(c.brain, c.out); }
void DoAddFragment(ActionContext& c) { AddFragmentToLastPat(c.brain, c.out, c.A()); }
void DoSetUnsorted(ActionContext& c) { c.brain.SetCollectionUnsorted(c.A()); }
// "Set Label", "Goto" and "BranchIf" act only inside a task list, whose
// interpreter handles them itself; a response of these types, or of a value
// above the table, says so.
void DoUnknown(ActionContext& c) {
  if (c.InResponse()) *c.reply = kUnknownResponseReply;
}
void DoCallDLL(ActionContext& c) {
  std::string library = c.A();
  std::string function = c.B();
  c.brain.CallDLL(library, function, c.out);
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
