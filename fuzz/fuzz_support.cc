// Shared pieces of the fuzz targets.
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>

#include "engine/engine_support.h"
#include "model/data_collection.h"
#include "model/fragment.h"
#include "model/knowledge.h"
#include "model/pattern.h"
#include "model/pattern_children.h"
#include "model/procedure.h"
#include "model/response.h"
#include "model/task.h"
#include "text/text_utils.h"

namespace velmor::fuzz {

// Gives the fuzz targets repeatable brains, a script to fill them with, and helpers to cut up fuzz
// data and judge texts. QuietBrain fixes the sources of variation, such as the random seed and the
// clock, so that the same data can be replayed. EveryTypeScript builds its lines once and places
// its file tasks in the folder from ScratchDir. WritesFaithfully walks the whole model of a brain
// and passes its texts through one small check, Faithful, to tell whether a written script could
// be read back unchanged.
std::unique_ptr<BrainClass> QuietBrain() {
  auto brain = std::make_unique<BrainClass>();
  brain->Engine->ShowMessage = [](const std::string&) {};
  brain->Random.Seed(7);
  // The clock returns the same moment at each call, so replies that depend on the time do not
  // differ between runs.
  brain->Engine->Clock.Source = [] { return 45000.5; };
  // Equal to the fixed clock, so the time since the last input is zero at the start.
  brain->LastInput = 45000.5;
  // No timer thread runs; a target that wants volition checks calls VolitionTick itself, which
  // keeps their place among the other calls repeatable.
  brain->VolitionTimer.Manual = true;
  // A call of the default fuel runs about a second in a release build, and
  // many times that under the sanitizers: a lower limit keeps every input
  // well inside the fuzzer's timeout while taking the same paths.
  brain->Engine->Fuel = static_cast<int64_t>(kFuzzFuel);
  return brain;
}

const std::string& ScratchDir() {
  // A static set by a lambda runs once, at the first call, so all later calls in the process share
  // one folder.
  static const std::string dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "velmor-fuzz-XXXXXX").string();
    // mkdtemp replaces the six X characters in the string's own buffer, which is why templ is not
    // const. It returns null when the folder cannot be made, and /tmp is used then.
    char* made = mkdtemp(templ.data());
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

// The entries depend on each other by name: Worker, Greeter and GreetResponse are set by
// Name-Object lines and used again by Delete Object or Do Response For lines, and the tasks call
// the procedure Order defined near the end. Rename them in all places, or those tasks no longer
// reach their targets.
const std::vector<std::string>& EveryTypeScript() {
  static const std::vector<std::string> lines = [] {
    // Fetched before the list is built because the log, collection and library paths are joined
    // into the lines. Save Collection stands before Load Collection so that colors.txt has been
    // written when it is read.
    const std::string dir = ScratchDir();
    return std::vector<std::string>{
        "Fact {NAME} = {Ann}",
        "Fact {N} = {0}",
        "State {Happy}",
        "Start-Collection {colors}",
        "red",
        "green",
        "blue",
        "End-Collection",
        "Start-Collection {code}, {UNSORTED}",
        "For-Mode 0,0",
        "Fragment AND,0,0, {learned}, {}, {}",
        "Response {I learned that.},Just Text,{},{}",
        "End-Collection",
        "Mode {Quiz}",
        "For-Mode 1,1",
        "Fragment AND,0,0, {back}, {}, {}",
        "Response {Back to normal.},Mode Change,{Default},{}",
        "Mode {Default}",
        "For-Mode 5,2",
        "Name-Object {Greeter}",
        "Fragment AND,0,0, {hello}, {}, {}",
        "Fragment CUSTOM,10,5, {^Fact{NAME}}, {}, {}",
        "Response {Hello ^Fact{NAME}, ^Member{colors}!},Just Text,{},{}",
        "Name-Object {GreetResponse}",
        "Response {},None,{},{}",
        "Response {nested},Nested,{},{}",
        "Response {x=^Fact{N}},Assignment,{N},{^Add{^Fact{N}|1}}",
        "Response {},Reset Hits,{},{}",
        "Response {},State Change,{Happy},{}",
        "Response {},Reset State,{},{}",
        "Response {},Reset KM Hits,{},{}",
        "Response {},Reset Brain Hits,{},{}",
        "Response {quiz},Mode Change,{Quiz},{}",
        "  Threshold 2,4",
        "  Response {Again?},Just Text,{},{}",
        "  For-State {Happy}",
        "  Response {Happy hello},Just Text,{},{}",
        "",
        "For-Mode 0,0",
        "Name-Object {Worker}",
        "Fragment OR,0,0, {do}, {}, {}",
        "Fragment EXTRACT,5,0, {my name is ^Extr{NAME}}, {}, {}",
        "Response {done ^Remain{}},Task List,{},{}",
        "Task {},Add To Collection,{colors},{^Input{0}}",
        "Task {},Remove From Collection,{colors},{red}",
        "Task {},Log This,{" + dir + "/log.txt},{^Input{0}}",
        "Task {},Set Label,{top},{}",
        "Task {},Assignment,{N},{^Add{^Fact{N}|1}}",
        "Task {},BranchIf,{top},{^Fact{N}<3}",
        "Task {},Goto,{end},{}",
        "Task {never},Just Text,{},{}",
        "Task {},Set Label,{end},{}",
        "Task {},Save Collection,{colors},{" + dir + "/colors.txt}",
        "Task {},Load Collection,{loaded},{" + dir + "/colors.txt}",
        "Task {},Clear Collection,{loaded},{}",
        "Task {^Input{0}},Parse Collection,{colors},{found}",
        "Task {},Merge Collection,{colors},{merged}",
        "Task {^Input{0}},Words To Collection,{words},{}",
        "Task {},Set Unsorted,{words},{}",
        "Task {^LastPat{}},Self Modify,{HITCOUNT},{1}",
        "Task {sample ^Input{0}},Create AutoPattern,{5},{auto reply}",
        "Task {another reply},Add Response,{},{}",
        "Task {word},Add Fragment,{3},{}",
        "Task {code},Make Code,{},{}",
        "Task {},Do Response For,{Greeter},{}",
        "Task {},Start Proc,{Order},{}",
        "Task {},Goto Step,{size},{}",
        "Task {},Call Proc,{Order},{}",
        "Task {},Proc Return,{},{}",
        "Task {},Halt Proc,{},{}",
        "Task {question},Ask Lorewell,{what is a cat},{" + dir + "/}",
        "Task {arg},CallDLL,{" + dir + "/missing.so},{Fn},{}",
        "Task {},Submit This,{hello},{}",
        "Task {Greeter},Delete Object,{},{}",
        "",
        "For-Mode 0,0",
        "Fragment AND,0,0, {forget}, {}, {}",
        "Response {Worker},Delete Object,{},{}",
        "Response {GreetResponse},Delete Object,{},{}",
        "Response {Default},Delete Object,{},{}",
        "",
        "For-Mode 0,0",
        "Fragment Do-Before,0,0, {}, {}, {}",
        "Fragment AND,0,0, {before}, {}, {}",
        "Response {seen ^Input{0}},Just Text,{},{}",
        "",
        "For-Mode 0,0",
        "Fragment Volition,0,0, {0}, {}, {}",
        "Response {anyone there?},Just Text,{},{}",
        "",
        "Procedure {Order}",
        "Step {size},{Which size? ^Input{0}}",
        "For-Step",
        "Fragment AND,0,0, {large}, {}, {}",
        "Response {Large it is.},Goto Step,{done},{}",
        "For-Step",
        "Fragment NOT,0,0, {large}, {}, {}",
        "Response {},Halt Proc,{},{}",
        "Step {done},{Thanks.}",
        "For-Step",
        "Response {bye},Proc Return,{},{}",
    };
  }();
  return lines;
}

namespace {

// Braces must balance in order, not only in number. "a{b}c" passes; "{" fails at the end with
// depth 1; "}{" fails at its first character, where the depth would drop to -1.
bool Faithful(const std::string& text) {
  int depth = 0;
  for (char c : text) {
    if (c == '\r' || c == '\x1a') return false;
    if (c == '{') ++depth;
    // The depth goes down only for "}", because the right side of && is skipped for other
    // characters.
    if (c == '}' && --depth < 0) return false;
  }
  return depth == 0;
}

// Checks the response's four texts and then the same four of each of its tasks. A new text field
// that the script format writes needs a check here as well.
bool FaithfulResponse(const ResponseClass& r) {
  if (!Faithful(r.Name) || !Faithful(r.OutText) || !Faithful(r.TheName) || !Faithful(r.TheValue)) return false;
  for (const auto& t : r.Tasks)
    if (!Faithful(t->Name) || !Faithful(t->OutText) || !Faithful(t->TheName) || !Faithful(t->TheValue)) return false;
  return true;
}

// A template because patterns, thresholds, state responses and step patterns each hold a list of
// responses; anything that iterates over pointers to them will do. An empty list passes.
template <class List>
bool FaithfulResponses(const List& responses) {
  for (const auto& r : responses)
    if (!FaithfulResponse(*r)) return false;
  return true;
}

template <class List>
bool FaithfulFragments(const List& fragments) {
  for (const auto& f : fragments)
    if (!Faithful(f->Name) || !Faithful(f->WordFrag) || !Faithful(f->TheName) || !Faithful(f->TheValue)) return false;
  return true;
}

// Checks the text kept in the list's entries, which is separate from the Name field of the objects
// themselves.
bool FaithfulNames(const NameList& list) {
  for (const auto& e : list.Entries())
    if (!Faithful(e.Text)) return false;
  return true;
}

bool FaithfulFacts(const FactTable& facts) {
  for (int i = 0; i < facts.Count(); ++i)
    if (!Faithful(facts.Name(i)) || !Faithful(facts.Value(i))) return false;
  return true;
}

}  // namespace

// Goes from the name lists down through modes, procedures and collections, and returns at the
// first text that fails. A part of the model that is not visited here would let a target expect an
// unchanged round trip where the format cannot give one.
bool WritesFaithfully(const BrainClass& brain) {
  if (!FaithfulNames(brain.StateNames) || !FaithfulNames(brain.Modes().Names()) || !FaithfulNames(brain.Procs().Names()) ||
      !FaithfulFacts(brain.Facts) || !FaithfulNames(brain.Collections().Names()))
    return false;
  for (auto* m : brain.Modes()) {
    // The object's own Name is checked in addition to the entry in the list of modes, since the
    // two are held apart.
    if (!Faithful(m->Name)) return false;
    for (const auto& p : m->Patterns) {
      if (!Faithful(p->Name) || !FaithfulFragments(p->Fragments) || !FaithfulResponses(p->Responses)) return false;
      for (const auto& t : p->Thresholds())
        if (!Faithful(t->Name) || !FaithfulResponses(t->Responses)) return false;
      for (const auto& s : p->StateResponses())
        if (!Faithful(s->Name) || !Faithful(s->StateName) || !FaithfulResponses(s->Responses)) return false;
    }
  }
  for (const auto& proc : brain.Procs()) {
    if (!Faithful(proc->Name)) return false;
    for (const auto& step : proc->Steps) {
      if (!Faithful(step->Name) || !Faithful(step->StepName) || !Faithful(step->Prompt)) return false;
      for (const auto& sp : step->StepPatterns)
        if (!Faithful(sp->Name) || !FaithfulFragments(sp->Fragments) || !FaithfulResponses(sp->Responses)) return false;
    }
  }
  for (const auto& e : brain.Collections().Entries()) {
    // The entry does not carry the type of its object, so the cast relies on this list holding
    // nothing but DataCollectionClass objects.
    const auto* c = static_cast<const DataCollectionClass*>(e.Object);
    for (const auto& m : c->Members.Entries()) {
      // An empty text passes Faithful, so for members it has to be ruled out separately.
      if (m.Text.empty() || !Faithful(m.Text)) return false;
      // rfind with position 0 tests only the start of the text. Trimming and upper case come
      // first, so "  end-collection" is caught too, as is a longer member such as "End-Collection
      // of stamps".
      if (AsciiUpper(TrimView(m.Text)).rfind("END-COLLECTION", 0) == 0) return false;
    }
  }
  return true;
}

// Starts with one line and adds one per separator, so empty data gives a single empty line and
// "a", CR, LF, "b" gives "a", "" and "b". Callers that read the first byte of a line must skip the
// empty ones.
std::vector<std::string> SplitLines(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r' || c == '\n' || c == '\0') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

}  // namespace velmor::fuzz
