// The actions of the 40 response and task types, in one table indexed by
// type value.
#include "actions/action_table.h"

#include <array>

#include "actions/response.h"
#include "actions/response_types.h"
#include "brain/brain.h"
#include "lookup/lorewell.h"
#include "match/knowledge.h"
#include "match/pattern.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "modify/self_authoring.h"
#include "actions/task.h"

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
// Nothing in a script attaches a mode to NestedMode, so a "Nested" response
// without one speaks its text like "Just Text"; a task of this type does
// nothing.
void DoNested(ActionContext& c) {
  if (c.InResponse() && c.response.NestedMode) c.response.NestedMode->Respond(c.input);
}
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
  const std::string line = c.B();
  c.brain.ChargeFuel(kFuelPerFile + line.size());
  AppendLine(a, line);
}
void DoStartProc(ActionContext& c) { c.brain.ActivateProc(c.A()); }
void DoGotoStep(ActionContext& c) { c.brain.GotoProcStep(c.A()); }
void DoHaltProc(ActionContext& c) { c.brain.HaltProc(); }
void DoAskLorewell(ActionContext& c) {
  std::string question = c.A();
  std::string folder = c.B();
  // An index record read for each word, at most one word per two bytes.
  c.brain.ChargeFuel(kFuelPerFile + (question.size() / 2 + 1) * kIndexRecordSize);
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
void DoMakeCode(ActionContext& c) { c.brain.MakeCode(c.out); }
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
    {DoNone, false},                   // 0 None
    {DoJustText, false},               // 1 Just Text
    {DoModeChange, false},             // 2 Mode Change
    {DoNested, false},                 // 3 Nested
    {DoAssignment, false},             // 4 Assignment
    {DoAction, false},                 // 5 Action
    {DoResetHits, false},              // 6 Reset Hits
    {DoStateChange, false},            // 7 State Change
    {DoResetState, false},             // 8 Reset State
    {DoTaskList, false},               // 9 Task List
    {DoResetKMHits, false},            // 10 Reset KM Hits
    {DoResetBrainHits, false},         // 11 Reset Brain Hits
    {DoAddToCollection, false},        // 12 Add To Collection
    {DoRemoveFromCollection, false},   // 13 Remove From Collection
    {DoSubmitThis, false},             // 14 Submit This
    {DoLogThis, false},                // 15 Log This
    {DoStartProc, false},              // 16 Start Proc
    {DoGotoStep, false},               // 17 Goto Step
    {DoHaltProc, false},               // 18 Halt Proc
    {DoAskLorewell, false},            // 19 Ask Lorewell
    {DoCallProc, false},               // 20 Call Proc
    {DoProcReturn, false},             // 21 Proc Return
    {DoSelfModify, true},              // 22 Self Modify
    {DoLoadCollection, false},         // 23 Load Collection
    {DoSaveCollection, false},         // 24 Save Collection
    {DoClearCollection, false},        // 25 Clear Collection
    {DoParseCollection, true},         // 26 Parse Collection
    {DoDeleteObject, false},           // 27 Delete Object (O is also the reply)
    {DoMakeCode, false},               // 28 Make Code (O is also the reply)
    {DoMergeCollection, false},        // 29 Merge Collection
    {DoDoResponseFor, false},          // 30 Do Response For
    {DoWordsToCollection, true},       // 31 Words To Collection
    {DoCreateAutoPattern, true},       // 32 Create AutoPattern
    {DoAddResponse, true},             // 33 Add Response
    {DoAddFragment, true},             // 34 Add Fragment
    {DoSetUnsorted, false},            // 35 Set Unsorted
    {DoUnknown, false},                // 36 Set Label
    {DoUnknown, false},                // 37 Goto
    {DoUnknown, false},                // 38 BranchIf
    {DoCallDLL, true},                 // 39 CallDLL
}};

const ActionEntry kUnknownEntry = {DoUnknown, false};

}  // namespace

const ActionEntry& ActionFor(int type) {
  if (type < 0 || type >= kResponseTypeCount) return kUnknownEntry;
  return kActions[static_cast<size_t>(type)];
}

}  // namespace velmor
