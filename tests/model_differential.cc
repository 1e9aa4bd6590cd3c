// The differential check of shared models (model_differential.h).
#include "model_differential.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/brain.h"
#include "model/brain_model.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/procedure.h"
#include "modify/delete_object.h"
#include "modify/named_object.h"
#include "script/conversation_record.h"
#include "script/model_publish.h"
#include "script/script_reader.h"
#include "script/script_writer.h"

namespace velmor::model_differential {

// A brain that names an object of every class, and whose inputs teach it,
// change it and delete from it while it talks.
std::vector<std::string> Script() {
  // Draw picks some of these names by hand: colors, list, code, Order, done, size, Happy, Quiz and
  // Greeter. Renaming one here turns those operations into calls on something absent. The lines of
  // Worker also need the fact DIR, which RunPair sets, for their file paths. Its BranchIf jumps
  // back to the label while N is below 3, after adding 1 each time round, so the loop ends.
  return {
      "Fact {NAME} = {Ann}",
      "Fact {N} = {0}",
      "State {Happy}",
      "Start-Collection {colors}",
      "red",
      "green",
      "blue",
      "End-Collection",
      "Name-Object {ColorsObject}",
      "Start-Collection {list}, {UNSORTED}",
      "b",
      "a",
      "End-Collection",
      "Start-Collection {code}, {UNSORTED}",
      "For-Mode 0,0",
      "Fragment AND,0,0, {learned}, {}, {}",
      "Response {I learned that.},Just Text,{},{}",
      "Name-Object {CodeResponse}",
      "Mode {Extra}",
      "For-Mode 0,0",
      "Response {extra mode},Just Text,{},{}",
      "End-Collection",
      "Mode {Quiz}",
      "Name-Object {QuizMode}",
      "For-Mode 1,1",
      "Fragment AND,0,0, {back}, {}, {}",
      "Response {Back to normal.},Mode Change,{Default},{}",
      "For-Mode 0,0",
      "Response {quiz fallback ^Member{colors}},Just Text,{},{}",
      "Mode {Default}",
      "Name-Object {DefaultMode}",
      "For-Mode 0,0",
      "Name-Object {Fallback}",
      "Response {Sorry? ^Input{0}},Just Text,{},{}",
      "For-Mode 5,2",
      "Name-Object {Greeter}",
      "Fragment AND,0,0, {hello}, {}, {}",
      "Name-Object {HelloWord}",
      "Fragment CUSTOM,10,5, {^Fact{NAME}}, {}, {}",
      "Response {Hello ^Fact{NAME}, ^Member{colors}!},Just Text,{},{}",
      "Name-Object {GreetResponse}",
      "Response {x=^Fact{N}},Assignment,{N},{^Add{^Fact{N}|1}}",
      "Response {happy},State Change,{Happy},{}",
      "Response {quiz},Mode Change,{Quiz},{}",
      "  Threshold 2,4",
      "  Name-Object {GreetThreshold}",
      "  Response {Again?},Just Text,{},{}",
      "  For-State {Happy}",
      "  Name-Object {GreetHappy}",
      "  Response {Happy hello},Just Text,{},{}",
      "",
      "For-Mode 0,0",
      "Name-Object {Teacher}",
      "Fragment AND,0,0, {teach}, {}, {}",
      "Response {taught},Task List,{},{}",
      "Name-Object {TeachResponse}",
      "Task {when ^Remain{}},Create AutoPattern,{5},{you said ^Input{0}}",
      "Name-Object {TeachTask}",
      "Task {another reply},Add Response,{},{}",
      "Task {word},Add Fragment,{3},{}",
      "",
      "For-Mode 0,0",
      "Name-Object {Changer}",
      "Fragment AND,0,0, {change}, {}, {}",
      "Response {changed},Task List,{},{}",
      "Task {HelloWord},Self Modify,{WORDFRAG},{hi}",
      "Task {GreetResponse},Self Modify,{OUTTEXT},{Changed hello ^Fact{N}}",
      "Task {Greeter},Self Modify,{HITCOUNT},{3}",
      "Task {GreetThreshold},Self Modify,{THRESHTO},{9}",
      "Task {ChangeLater},Self Modify,{OUTTEXT},{later text changed}",
      "Task {later},Just Text,{},{}",
      "Name-Object {ChangeLater}",
      "",
      "For-Mode 0,0",
      "Name-Object {Forgetter}",
      "Fragment AND,0,0, {forget}, {}, {}",
      "Response {Greeter},Delete Object,{},{}",
      "Response {GreetResponse},Delete Object,{},{}",
      "Response {QuizMode},Delete Object,{},{}",
      "Response {ColorsObject},Delete Object,{},{}",
      "Response {Forgetter},Delete Object,{},{}",
      "",
      "For-Mode 0,0",
      "Name-Object {Worker}",
      "Fragment AND,0,0, {work}, {}, {}",
      "Fragment EXTRACT,5,0, {my name is ^Extr{NAME}}, {}, {}",
      "Response {done ^Remain{}},Task List,{},{}",
      "Task {},Add To Collection,{colors},{^Input{0}}",
      "Task {},Remove From Collection,{colors},{red}",
      "Task {},Set Label,{top},{}",
      "Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
      "Task {},BranchIf,{top},{^Fact{N}<3}",
      "Task {},Save Collection,{colors},{^Fact{DIR}/colors.txt}",
      "Task {},Load Collection,{loaded},{^Fact{DIR}/colors.txt}",
      "Task {^Input{0}},Parse Collection,{colors},{found}",
      "Task {},Merge Collection,{list},{list}",
      "Task {^Input{0}},Words To Collection,{words},{}",
      "Task {},Set Unsorted,{words},{}",
      "Task {code},Make Code,{},{}",
      "Task {},Do Response For,{Greeter},{}",
      "Task {},Submit This,{hello},{}",
      "Task {},Start Proc,{Order},{}",
      "",
      "For-Mode 0,0",
      "Fragment Do-Before,0,0, {}, {}, {}",
      "Fragment AND,0,0, {before}, {}, {}",
      "Name-Object {BeforeWord}",
      "Response {seen ^Input{0}},Just Text,{},{}",
      "Name-Object {Before}",
      "",
      "For-Mode 0,0",
      "Fragment Do-After,0,0, {}, {}, {}",
      "Response {},Just Text,{},{}",
      "Name-Object {After}",
      "",
      "For-Mode 0,0",
      "Name-Object {Waiter}",
      "Fragment Volition,0,0, {0.0001}, {}, {}",
      "Response {anyone there?},Just Text,{},{}",
      "",
      "For-Mode 0,0",
      "Fragment Initialize,0,0, {}, {}, {}",
      "Response {Hi, I am up.},Just Text,{},{}",
      "",
      "Procedure {Order}",
      "Name-Object {OrderProc}",
      "Step {size},{Which size? ^Input{0}}",
      "Name-Object {SizeStep}",
      "For-Step",
      "Name-Object {LargeStepPattern}",
      "Fragment AND,0,0, {large}, {}, {}",
      "Response {Large it is.},Goto Step,{done},{}",
      "For-Step",
      "Fragment NOT,0,0, {large}, {}, {}",
      "Response {},Halt Proc,{},{}",
      "Step {done},{Thanks.}",
      "For-Step",
      "Response {bye},Task List,{},{}",
      "Task {SizeStep},Self Modify,{THEPROMPT},{Size again?}",
      "Task {},Halt Proc,{},{}",
  };
}

namespace {

// Most entries match a fragment of the script, so that its patterns fire. Others, such as small,
// appear in none of them, two hold tokens in place of plain words, and the last is an empty input.
const char* const kWords[] = {"hello", "teach", "change", "forget", "work", "before", "back", "large",
                              "small", "my name is Bob", "when ^Fact{NAME}", "red", "green", "learned",
                              "^Input{1}", "word", "another", "sample", "quiz", ""};

// Draw picks the field without regard to the object's class, so many pairs do not fit, such as a
// prompt for a fragment. Both sides must treat those alike too.
const char* const kFields[] = {"WORDFRAG", "RELATION", "BONUS", "PENALTY", "THENAME", "THEVALUE",
                               "RESPONSETYPE", "OUTTEXT", "THRESHFROM", "THRESHTO", "STATE", "HITCOUNT",
                               "HASVOLITION", "LASTVOLITION", "VOLITIONWHEN", "THEPROMPT", "CURRENTSTEP",
                               "STARTSTEP", "MYNAME", "CURRENTMODE", "CURRENTSTATE", "CURRENTPROC",
                               "LASTINPUT", "LASTOUTPUT", "SHOWBLANKOUTPUT", "NOSUCH", ""};

// Picked independently of the field, so numbers, words, a negative and an empty value can meet any
// of the fields.
const char* const kValues[] = {"1", "0", "yes", "no", "x", "hello", "Just Text", "CUSTOM", "Happy", "size",
                               "done", "0.5", "45000.75", "-3", "CurrentStep text", "", "2"};

// One side of a pair: a brain with a clock that the pair moves.
struct Side {
  std::unique_ptr<BrainClass> brain;
  std::vector<std::string> messages;
};

// The host's side of a brain: its clock, its messages, no timer thread, a
// fuel limit that keeps every step well inside a second on the same paths.
void Wire(Side& side, const double& now) {
  // The two lambdas keep references to now and side, so both must stay in place as long as the
  // brain is used. In RunPair they are locals declared ahead of every step, and a Side keeps its
  // address when its brain is replaced.
  BrainClass& b = *side.brain;
  b.Engine->Clock.Source = [&now] { return now; };
  b.Engine->ShowMessage = [&side](const std::string& m) { side.messages.push_back(m); };
  b.VolitionTimer.Manual = true;
  b.Engine->Fuel = 2000000;
}

// Sets up a brain at the start of a pair. Both sides get the same seed, so that random picks such
// as ^Member{colors} agree. A brain restored from a record gets Wire alone: its last input time
// and random state must come from the record, and setting them here would hide their loss.
void Quiet(Side& side, const double& now) {
  Wire(side, now);
  side.brain->LastInput = now;
  side.brain->Random.Seed(11);
}

// The list is taken by reference so that an array keeps its length for std::size. The result of
// below(n) must stay under n.
template <class T>
const char* Pick(const Chooser& below, const T& list) {
  return list[below(static_cast<uint32_t>(std::size(list)))];
}

// The registered names as the brain has them now, in order.
std::vector<std::string> Names(const BrainClass& b) {
  // A deleted name keeps its index in the registry, so Size counts it as well and the removed ones
  // have to be passed over.
  std::vector<std::string> out;
  for (int i = 0; i < b.NameRegistry.Size(); ++i)
    if (!b.NameRegistry.Removed(i)) out.push_back(b.NameRegistry[i]);
  return out;
}

// One operation, drawn once and applied to both sides alike.
struct Op {
  // The kind decides which of the three strings are used and what they mean; Draw fills them and
  // Apply reads them, so the two switches must change together.
  int kind = 0;
  std::string a, b, c;
};

// Takes the names as an argument and touches no brain, so one drawn operation can be given to both
// sides.
Op Draw(const Chooser& below, const std::vector<std::string>& names) {
  Op op;
  // Of the values 0 to 15, the first five fold into kind 0, an input. The value 15 has no case of
  // its own and falls to default, which is MakeCode.
  op.kind = static_cast<int>(below(16));
  // With every name deleted there is nothing to choose from, and below(0) must not be asked.
  // "Greeter" then stands for an object that is gone.
  auto name = [&]() -> std::string { return names.empty() ? "Greeter" : names[below(static_cast<uint32_t>(names.size()))]; };
  switch (op.kind) {
    case 0: case 1: case 2: case 3: case 4:  // inputs are most of a conversation
      op.kind = 0;
      op.a = Pick(below, kWords);
      // About one input in three gets a second word, so that a single input can match two
      // patterns. If that word is the empty one, the input ends in a blank.
      if (below(3) == 0) op.a += std::string(" ") + Pick(below, kWords);
      break;
    case 5: op.a = name(); op.b = Pick(below, kFields); op.c = Pick(below, kValues); break;
    case 6: op.a = name(); break;
    case 7: op.a = below(2) ? "colors" : "list"; op.b = Pick(below, kWords); break;
    // The script does not declare "words"; a task of Worker fills it. Before that has run, this
    // removes from a collection that may not exist.
    case 8: op.a = below(2) ? "colors" : "words"; op.b = Pick(below, kWords); break;
    case 9: op.a = below(2) ? "colors" : "list"; break;
    // No procedure is called "Nothing", so half of these try to start one that is absent.
    case 10: op.a = below(2) ? "Order" : "Nothing"; break;
    case 11: op.a = below(2) ? "done" : "size"; break;
    case 12: op.a = name(); break;
    case 13: op.a = below(2) ? "Happy" : "Quiz"; break;
    case 14: break;
    default: op.a = "code"; break;
  }
  return op;
}

// Applies op to b inside one engine call; the reply, and the fuel the call
// burnt.
std::string Apply(BrainClass& b, const Op& op) {
  // Declared first so that it lasts through the operation and the reading of CallFuel in the
  // return statement.
  EngineCall call(b);
  std::string reply;
  switch (op.kind) {
    case 0: reply = b.GetResponseFor(op.a); break;
    case 5: ModifyNamedObject(b, op.a, op.b, op.c); break;
    case 6: DeleteObject(b, op.a); break;
    case 7: b.AddMember(op.a, op.b); break;
    case 8: b.RemoveMember(op.a, op.b); break;
    // The name chosen by Draw also selects the call: "list" is made unsorted, which the script has
    // already done, and "colors" is emptied. Kind 13 works the same way, with "Happy" for the
    // state and "Quiz" for the mode.
    case 9: if (op.a == "list") b.SetCollectionUnsorted(op.a); else b.ClearCollection(op.a); break;
    case 10: b.ActivateProc(op.a); break;
    case 11: b.GotoProcStep(op.a); break;
    case 12: b.DoResponseFor(op.a); break;
    case 13: if (op.a == "Happy") b.SwitchState(op.a); else b.SwitchMode(op.a); break;
    case 14: b.VolitionTick(); break;
    default: MakeCode(b, op.a); break;
  }
  // The fuel makes a difference visible even where the replies agree, since two sides that took
  // different paths will often have burnt different amounts. For operations other than an input
  // the reply part is empty.
  return reply + " | fuel " + std::to_string(b.CallFuel());
}

// Everything a host or a later turn could tell the two sides apart by.
std::string Observe(BrainClass& b) {
  // Must leave the brain as it was. RunPair calls it an extra time on the shared side after a
  // restore, so any change made here would drive the two sides apart.
  std::ostringstream s;
  s << "mode " << b.CurrentMode << " state " << b.CurrentState << " [" << b.GetCurrentState() << "] proc "
    << b.CurrentProc;
  if (ProcClass* p = b.CurrentProcObject()) s << " step [" << b.CurrentStepOf(*p) << "]";
  s << "\nlast " << b.LastPat << "|" << b.LastSPat << "|" << b.LastFrag << "|" << b.LastResp << "|" << b.LastTask
    << "|" << b.LastKnow << " name " << b.MyName << " volition " << b.HasVolition << "\n";
  for (int i = 0; i < b.Facts.Count(); ++i) s << "fact " << b.Facts.Name(i) << "=" << b.Facts.Value(i) << "\n";
  for (const auto& e : b.OutputStack.Entries()) s << "out " << e.Text << "\n";
  for (const auto& e : b.OutputList.Entries()) s << "queued " << e.Text << "\n";
  for (size_t m = 0; m < b.Modes().size(); ++m) {
    const KnowledgeClass& mode = *b.Modes()[m];
    s << "mode " << mode.ModeName << " hits";
    // The counts are asked of the brain and not of the pattern, because a pattern may belong to
    // the model that several conversations share.
    for (size_t i = 0; i < mode.PatternCount(); ++i) s << " " << b.HitCount(*mode.PatternAt(i)) << "/" << b.LastVolition(*mode.PatternAt(i));
    s << "\n";
  }
  for (const std::string& n : Names(b)) s << "name " << n << "\n";
  // The draw is made on a copy. It shows whether both generators stand at the same point without
  // moving the brain's own one forward.
  RandomClass next = b.Random;
  s << "next draw " << next.Below(1000000) << "\n";
  // The whole script text also brings out changes made to the contents, such as learned patterns,
  // altered fields and deleted objects.
  s << WriteScriptText(b);
  return s.str();
}

// Plays one conversation on two brains, one that read the script itself and one that stands on the
// published model. It stops at the first step where they differ and returns a description, or an
// empty string when they agree to the end.
std::string RunPair(const std::shared_ptr<const BrainModel>& model, const std::vector<std::string>& script,
                    const std::string& dir, const Options& options, const Chooser& below, int pair) {
  double now = 45000.5;
  Side own, shared;
  own.brain = std::make_unique<BrainClass>();
  Quiet(own, now);
  ReadScriptLines(*own.brain, script);
  shared.brain = std::make_unique<BrainClass>(model);
  Quiet(shared, now);
  // The member files of each pair in a folder of its own.
  const std::string folder = dir + "/pair" + std::to_string(pair);
  std::filesystem::create_directories(folder);
  for (Side* side : {&own, &shared}) {
    // Both get the same path, since facts are compared. It is set before the Initialize clauses
    // run, and on the shared side it is a change made on top of the model.
    side->brain->AddFact("DIR", folder);
    side->brain->RunInitializeClauses();
  }
  const std::string where = "pair " + std::to_string(pair);
  for (int step = 0; step < options.steps; ++step) {
    // The names come from the own side alone. The step before has shown that the shared side has
    // the same list.
    const Op op = Draw(below, Names(*own.brain));
    // The clock stands still for all other operations. The step of 0.0002 is twice the 0.0001
    // given in Waiter's Volition fragment.
    if (op.kind == 14) now += 0.0002;  // a volition tick comes a while later
    const std::string want = Apply(*own.brain, op);
    const std::string got = Apply(*shared.brain, op);
    const std::string what = where + " step " + std::to_string(step) + " (op " + std::to_string(op.kind) + " '" +
                             op.a + "' '" + op.b + "' '" + op.c + "')";
    // Checked at every step, because after a first difference the later ones would be mere
    // consequences of it.
    if (want != got) return what + ": replies differ\n  own:    " + want + "\n  shared: " + got;
    const std::string a = Observe(*own.brain), b = Observe(*shared.brain);
    if (a != b) {
      size_t at = 0;
      while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
      // Shows up to 200 bytes before the difference and 400 in all: for byte 1000 the excerpt
      // starts at 800. It cannot start past the end of either text, as the loop above stops at the
      // shorter one.
      const size_t from = at > 200 ? at - 200 : 0;
      return what + ": states differ at byte " + std::to_string(at) + "\n  own:    ..." + a.substr(from, 400) +
             "\n  shared: ..." + b.substr(from, 400);
    }
    if (own.messages != shared.messages) return what + ": messages differ";
    // Now and then the conversation leaves memory and comes back from its
    // record, over the same model: its future must be the one it had.
    if (options.snapshots && below(8) == 0) {
      // The draw that decides on this is made just when snapshots are on, so the same chooser
      // gives another sequence of operations with them than without.
      const std::string record = WriteConversationRecord(*shared.brain);
      // The old brain is destroyed by this assignment. What remains of it is the record and the
      // text observed in b.
      shared.brain = std::make_unique<BrainClass>(model);
      Wire(shared, now);
      const RecordRead read = ReadConversationRecord(record, *shared.brain);
      if (read.Result != RecordResult::Ok) return what + ": the record does not read back\n" + record;
      const std::string again = WriteConversationRecord(*shared.brain);
      // Writing the restored brain must give the same bytes, which shows up a field that is
      // written but read back wrongly.
      if (again != record) return what + ": the record reads back otherwise\n" + record + "\n---\n" + again;
      const std::string c = Observe(*shared.brain);
      // A field that the record leaves out would be missing from both records and pass the check
      // above. Comparing with what was observed before the restore can find it.
      if (c != b) {
        size_t at = 0;
        while (at < c.size() && at < b.size() && c[at] == b[at]) ++at;
        const size_t from = at > 200 ? at - 200 : 0;
        return what + ": the restored conversation differs at byte " + std::to_string(at) + "\n  before: ..." +
               b.substr(from, 400) + "\n  after:  ..." + c.substr(from, 400) + "\n" + record;
      }
    }
  }
  return std::string();
}

}  // namespace

// Publishes one model and runs every pair over it, returning the first difference in the order of
// the pairs or an empty string. With threads on, make_chooser is called from several threads at
// once and has to allow that.
std::string Compare(const Options& options, const std::function<Chooser(int pair)>& make_chooser) {
  const std::string dir = (std::filesystem::temp_directory_path() / "velmor-model-differential").string();
  std::filesystem::create_directories(dir);
  const std::vector<std::string> script = Script();
  std::shared_ptr<const BrainModel> model;
  {
    // The builder is gone before the first pair starts, so the model must stand without the brain
    // it was made from. Its messages are dropped, as no comparison uses them.
    BrainClass builder;
    builder.Engine->ShowMessage = [](const std::string&) {};
    ReadScriptLines(builder, script);
    model = PublishModel(builder, "differential.vlf");
  }
  // Sized in advance so that each thread writes an element of its own. The vector never grows
  // while they run, so no lock is needed.
  std::vector<std::string> results(static_cast<size_t>(options.conversations));
  if (options.threads) {
    std::vector<std::thread> threads;
    // p is captured by value because the loop changes it while threads are starting. The rest is
    // captured by reference and outlives the threads, which are joined below.
    for (int p = 0; p < options.conversations; ++p)
      threads.emplace_back([&, p] { results[static_cast<size_t>(p)] = RunPair(model, script, dir, options, make_chooser(p), p); });
    // All threads must be done before the results are read and before the locals they refer to go
    // away.
    for (auto& t : threads) t.join();
  } else {
    for (int p = 0; p < options.conversations; ++p)
      results[static_cast<size_t>(p)] = RunPair(model, script, dir, options, make_chooser(p), p);
  }
  // Goes by the number of the pair and not by which finished first, so with several failures the
  // choice does not depend on thread timing.
  for (const std::string& r : results)
    if (!r.empty()) return r;
  return std::string();
}

}  // namespace velmor::model_differential
