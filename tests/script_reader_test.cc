// The script reader: what each line kind builds, the current-object rules,
// every error text with its line number, INCLUDE (missing files, cycles,
// depth) and the file reading rules (line ends, 0x1A, failures).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_call.h"
#include "engine/engine_support.h"
#include "model/data_collection.h"
#include "model/pattern_children.h"
#include "model/reader_state.h"
#include "script/script_reader.h"
#include "test_support.h"

namespace velmor {
namespace {

using test::DumpModel;
using test::TempDir;
using test::TestBrain;
using Lines = std::vector<std::string>;

std::string Joined(const Lines& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class ScriptReader : public ::testing::Test {
 protected:
  TestBrain tb;
  TempDir dir;

  void Read(const Lines& lines) { ReadScriptLines(*tb, lines); }
  std::string File(const std::string& name, const Lines& lines) {
    const std::string path = dir.File(name);
    test::WriteFileBytes(path, Joined(lines));
    return path;
  }
  std::string Dump() { return DumpModel(*tb, true); }
  PatternClass& Pattern(size_t mode, size_t index) { return *tb->Modes()[mode]->Patterns.at(index); }
};

TEST_F(ScriptReader, BuildsEveryLineKind) {
  Read({
      "Fact {colour} = {blue}",
      "State {Happy}",
      "For-Mode 5,3",
      "Name-Object {Greet}",
      "  Fragment AND,10,5, {hello}, {n}, {v}",
      "  Response {Hi ^Fact{colour}},Just Text,{},{}",
      "    Task {t1},Log This,{file.log},{}",
      "    Name-Object {T1}",
      "  Threshold 1 ,3",
      "    Response {Again},Just Text,{},{}",
      "  For-State {Happy}",
      "    Response {Glad},Just Text,{},{}",
      "Mode {Quiz}",
      "For-Mode 0,0",
      "  Fragment custom,1,2, {q}, {}, {}",
      "Procedure {Ask}",
      "Step {first},{What now?}",
      "  For-Step",
      "    Fragment OR,0,0, {yes}, {}, {}",
      "    Response {Fine},Goto Step,{second},{}",
      "Step {second},{And then?}",
      "Start-Collection {Pets}, {unsorted}",
      "End-Collection",
      "Start-Collection {Colours}",
      "End-Collection",
  });
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_EQ(DumpModel(*tb),
            "State [Normal]\n"
            "State [Happy]\n"
            "Mode [Default] #\n"
            "  Pattern 5,3 #Greet\n"
            "    Fragment 1 10 5 [hello] [n] [v] #\n"
            "    Response [Hi ^Fact{colour}] 1 [] [] #\n"
            "      Task [t1] 15 [file.log] [] #T1\n"
            "    Threshold 1,3 #\n"
            "      Response [Again] 1 [] [] #\n"
            "    ForState [Happy] #\n"
            "      Response [Glad] 1 [] [] #\n"
            "Mode [Quiz] #\n"
            "  Pattern 0,0 #\n"
            "    Fragment 4 1 2 [q] [] [] #\n"
            "Procedure [Ask] start [first] #\n"
            "  Step [first] [What now?] #\n"
            "    StepPattern #\n"
            "      Fragment 2 0 0 [yes] [] [] #\n"
            "      Response [Fine] 17 [second] [] #\n"
            "  Step [second] [And then?] #\n"
            "Fact [colour] = [blue]\n"
            "Collection [Colours] [Colours] sorted #\n"
            "Collection [Pets] [Pets] unsorted #\n");
  // Objects were added unnamed; only NAME-OBJECT lines registered names.
  EXPECT_EQ(tb->NameRegistry.Count(), 3);
  EXPECT_EQ(tb->FindNamed("greet"), &Pattern(0, 0));
}

TEST_F(ScriptReader, SpecimenLinesReadTheirFields) {
  Read({
      "For-Mode 5 ,3",
      "Response { Hi }, just text ,{x},{y}",
      "Response {Hello, world},Just Text,{},{}",
      "Response {a},Add To Collection,{},{}",
      "Fragment Whatever,10,5, {cat}, {}, {}",
      "Fragment AND,1,2 {x}",
      "Threshold",
      "Task {t},Just Text,{},{}",
  });
  EXPECT_TRUE(tb.messages.empty());
  const PatternClass& p = Pattern(0, 0);
  EXPECT_EQ(p.OrderBonus, 0);  // "5 " breaks the plain integer rule
  EXPECT_EQ(p.OrderPenalty, 3);
  EXPECT_EQ(p.Responses[0]->OutText, " Hi ");
  EXPECT_EQ(p.Responses[0]->ResponseType, kRespJustText);
  EXPECT_EQ(p.Responses[0]->TheName, "x");
  EXPECT_EQ(p.Responses[0]->TheValue, "y");
  EXPECT_EQ(p.Responses[1]->OutText, "Hello, world");
  EXPECT_EQ(p.Responses[2]->ResponseType, kTaskAddToCollection);
  EXPECT_EQ(p.Fragments[0]->Relation, kFragNone);
  EXPECT_EQ(p.Fragments[0]->Bonus, 10);
  EXPECT_EQ(p.Fragments[0]->Penalty, 5);
  EXPECT_EQ(p.Fragments[0]->WordFrag, "cat");
  EXPECT_EQ(p.Fragments[1]->Penalty, 0);
  EXPECT_EQ(p.Fragments[1]->WordFrag, "");
  EXPECT_EQ(p.Thresholds()[0]->HitFrom, 0);
  EXPECT_EQ(p.Thresholds()[0]->HitTo, 0);
  // A task type name on a RESPONSE line and a response type on a TASK line.
  EXPECT_EQ(p.Responses[2]->Tasks[0]->ResponseType, kRespJustText);
}

TEST_F(ScriptReader, FragmentTypeIsSetBeforeTheAddSeesIt) {
  Read({"For-Mode 0,0", "Fragment Do-Before,0,0, {}, {}, {}", "Fragment Volition,0,0, {0.5}, {}, {}"});
  PatternClass& p = Pattern(0, 0);
  ASSERT_EQ(tb->DoBeforePatterns.size(), 1u);
  EXPECT_EQ(tb->DoBeforePatterns[0], &p);
  EXPECT_TRUE(p.HasVolition);
  EXPECT_TRUE(tb->HasVolition);
  EXPECT_DOUBLE_EQ(p.VolitionWhen(), 0.5);
}

struct ErrorCase {
  const char* name;
  Lines lines;  // the last line fails
  const char* text;
};

// Lines that use "{E}" include an empty file.
TEST(ScriptReaderErrors, EachErrorShowsTextWithLineNumberThenTheLineAndBuildsNothing) {
  TempDir dir;
  const std::string empty = dir.File("empty.vlf");
  test::WriteFileBytes(empty, "");
  const std::string inc = "Include {" + empty + "}";
  const std::vector<ErrorCase> cases = {
      {"response first", {"Response {Hi},Just Text,{},{}"}, "Mode Error In Line "},
      {"response after a mode line", {"Mode {B}", "  Response {Hi},Just Text,{},{}"}, "Mode Error In Line "},
      {"response after a collection", {"For-Mode 0,0", "Start-Collection {c}", "End-Collection",
                                       "Response {x},Just Text,{},{}"}, "Mode Error In Line "},
      {"step before procedure", {"Step {s},{p}"}, "No Current Procedure In Line "},
      {"for-step without step", {"Procedure {P}", "For-Step"}, "No Current Step In Line "},
      {"threshold without pattern", {"Threshold 1,2"}, "No Current Clause In Line "},
      {"threshold in a step", {"Procedure {P}", "Step {s},{}", "For-Step", "Threshold 1,2"},
       "Can Not Add Threshold To a Procedure Step In Line "},
      {"for-state without pattern", {"For-State {Happy}"}, "No Current Clause In Line "},
      {"for-state in a step", {"Procedure {P}", "Step {s},{}", "For-Step", "For-State {x}"},
       "Can Not Add State Responses To a Procedure Step In Line "},
      {"fragment without pattern", {"Fragment AND,0,0, {x}, {}, {}"}, "No Current Clause In Line "},
      {"task without response", {"For-Mode 0,0", "   Task {x},Just Text,{},{}"}, "No Current Response In Line "},
      {"pattern left by an include", {"For-Mode 0,0", inc, "Response {x},Just Text,{},{}"},
       "No Current Clause In Line "},
      {"fragment in a step after an include", {"Procedure {P}", "Step {s},{}", "For-Step", inc,
                                               "Fragment AND,0,0, {x}, {}, {}"}, "No Current Clause In Line "},
      {"step pattern left by an include", {"Procedure {P}", "Step {s},{}", "For-Step", inc,
                                           "Response {x},Just Text,{},{}"}, "No Current Step Clause In Line "},
      {"threshold left by an include", {"For-Mode 0,0", "Threshold 1,2", inc, "Response {x},Just Text,{},{}"},
       "No Current Threshold In Line "},
      {"state response left by an include", {"For-Mode 0,0", "For-State {s}", inc, "Response {x},Just Text,{},{}"},
       "No Current State Response In Line "},
      {"response left by an include", {"For-Mode 0,0", "Response {r},Just Text,{},{}", inc,
                                        "Task {x},Just Text,{},{}"}, "No Current Response In Line "},
  };
  for (const auto& c : cases) {
    TestBrain before, after;
    ReadScriptLines(*before, Lines(c.lines.begin(), c.lines.end() - 1));
    ReadScriptLines(*after, c.lines);
    const std::vector<std::string> want = {c.text + std::to_string(c.lines.size()), c.lines.back()};
    EXPECT_EQ(after.messages, want) << c.name;
    EXPECT_EQ(DumpModel(*after, true), DumpModel(*before, true)) << c.name;
  }
}

TEST_F(ScriptReader, DiagnosticHookSeesEachErrorWithItsFileBeforeItIsShown) {
  std::vector<ScriptDiagnostic> seen;
  tb->Engine->OnDiagnostic = [&](const ScriptDiagnostic& d) {
    seen.push_back(d);
    EXPECT_EQ(tb.messages.size(), 2 * (seen.size() - 1));
  };
  const std::string inc = File("inc.vlf", {"", "  Task {t},Just Text,{},{}"});
  Read({"Step {s},{}", "Include {" + inc + "}"});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].File, "");
  EXPECT_EQ(seen[0].Line, 1);
  EXPECT_EQ(seen[0].Message, "No Current Procedure In Line ");
  EXPECT_EQ(seen[0].LineText, "Step {s},{}");
  EXPECT_EQ(seen[1].File, inc);
  EXPECT_EQ(seen[1].Line, 2);
  EXPECT_EQ(seen[1].Message, "No Current Response In Line ");
  EXPECT_EQ(seen[1].LineText, "  Task {t},Just Text,{},{}");
  EXPECT_EQ(tb.messages.size(), 4u);
}

TEST_F(ScriptReader, FailingLineLeavesTheReaderStateAsItWas) {
  Read({
      "For-Mode 0,0",
      "Response {r},Just Text,{},{}",
      "Task {t},Just Text,{},{}",
      "Procedure {P}",
      "For-Step",             // fails: no step; the context stays Pattern
      "Threshold 1,2",        // so this is no step-threshold error
      "Task {t2},Just Text,{},{}",
      "Step {s},{}",          // a step of P; LastObject is the step
      "For-Step",
      "Threshold 1,2",        // fails in a step pattern
      "Name-Object {Named}",  // names the step pattern, not the failed line
  });
  ASSERT_EQ(tb.messages.size(), 4u);
  EXPECT_EQ(tb.messages[0], "No Current Step In Line 5");
  EXPECT_EQ(tb.messages[2], "Can Not Add Threshold To a Procedure Step In Line 10");
  const PatternClass& p = Pattern(0, 0);
  ASSERT_EQ(p.Thresholds().size(), 1u);
  EXPECT_EQ(p.Responses[0]->Tasks.size(), 2u);
  EXPECT_EQ(tb->Procs()[0]->Steps[0]->StepPatterns[0]->Name, "Named");
}

TEST_F(ScriptReader, NameObjectNamesTheObjectBeforeFactAndStateLines) {
  Read({"For-Mode 0,0", "Fact {a} = {b}", "State {S}", "Name-Object {P1}"});
  EXPECT_EQ(Pattern(0, 0).Name, "P1");
  EXPECT_EQ(tb->FindNamed("P1"), &Pattern(0, 0));
}

TEST_F(ScriptReader, TwoNameObjectLinesRegisterBothNames) {
  Read({"For-Mode 0,0", "Name-Object {A}", "Name-Object {B}", "Name-Object {}"});
  PatternClass* p = &Pattern(0, 0);
  EXPECT_EQ(p->Name, "");
  EXPECT_EQ(tb->FindNamed("A"), p);
  EXPECT_EQ(tb->FindNamed("B"), p);
  // The empty name is appended too.
  ASSERT_EQ(tb->NameRegistry.Count(), 4);
  EXPECT_EQ(tb->NameRegistry[3], "");
  EXPECT_EQ(tb->NameRegistry.At(3).Object, p);
}

TEST_F(ScriptReader, NameObjectAsFirstLineNamesTheFirstMode) {
  tb->AddMode("Second", std::make_unique<KnowledgeClass>());
  tb->CurrentMode = 1;
  Read({"Name-Object {Main}", "For-Mode 1,0"});
  EXPECT_EQ(tb->Modes()[0]->Name, "Main");
  EXPECT_EQ(tb->FindNamed("Main"), tb->Modes()[0]);
  // FOR-MODE goes to the first mode, not the brain's current one.
  EXPECT_EQ(tb->Modes()[0]->Patterns.size(), 1u);
  EXPECT_TRUE(tb->Modes()[1]->Patterns.empty());
}

TEST_F(ScriptReader, ForStepAfterProcedureWithoutStepGoesToTheLastStep) {
  Read({"Procedure {P1}", "Step {s1},{}", "Procedure {P2}", "For-Step", "Step {s2},{}", "For-Step", "For-Step"});
  EXPECT_EQ(tb->Procs()[0]->Steps[0]->StepPatterns.size(), 1u);
  ASSERT_EQ(tb->Procs()[1]->Steps.size(), 1u);
  EXPECT_EQ(tb->Procs()[1]->Steps[0]->StepPatterns.size(), 2u);
}

TEST_F(ScriptReader, TaskAfterForModeGoesToTheLastResponseRead) {
  Read({"For-Mode 0,0", "Response {r1},Task List,{},{}", "For-Mode 0,0", "Task {t},Just Text,{},{}"});
  EXPECT_EQ(Pattern(0, 0).Responses[0]->Tasks.size(), 1u);
  EXPECT_TRUE(Pattern(0, 1).Responses.empty());
}

TEST_F(ScriptReader, ResponsesFollowTheLastContextLine) {
  Read({
      "For-Mode 0,0",
      "Response {Hi},Just Text,{},{}",
      "Threshold 3,5",
      "Response {Again},Just Text,{},{}",
      "Mode {B}",
      "Response {Still},Just Text,{},{}",  // no FOR-MODE since: the threshold
  });
  const PatternClass& p = Pattern(0, 0);
  ASSERT_EQ(p.Responses.size(), 1u);
  EXPECT_EQ(p.Responses[0]->OutText, "Hi");
  ASSERT_EQ(p.Thresholds()[0]->Responses.size(), 2u);
  EXPECT_EQ(p.Thresholds()[0]->Responses[1]->OutText, "Still");
  EXPECT_TRUE(tb->Modes()[1]->Patterns.empty());
}

TEST_F(ScriptReader, LaterModeDefaultReplacesTheFirstMode) {
  Read({"For-Mode 0,0", "Name-Object {Old}", "Response {Hi},Just Text,{},{}", "Mode {Default}", "For-Mode 1,1",
        "Response {Late},Just Text,{},{}"});
  ASSERT_EQ(tb->Modes().size(), 1u);
  ASSERT_EQ(tb->Modes()[0]->Patterns.size(), 1u);
  EXPECT_EQ(Pattern(0, 0).OrderBonus, 1);
  EXPECT_EQ(Pattern(0, 0).Responses[0]->OutText, "Late");
  // The discarded pattern's name left the registry with it.
  EXPECT_EQ(tb->FindNamed("Old"), nullptr);
  EXPECT_EQ(tb->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
}

TEST_F(ScriptReader, ResponseAfterReplacedModeGoesToTheDiscardedPattern) {
  // The current pattern belongs to the mode that 'Mode {Default}' discarded;
  // the line is taken without harm and its objects die with that mode.
  Read({"For-Mode 0,0", "Mode {Default}", "Threshold 1,1", "Response {x},Just Text,{},{}", "Name-Object {Gone}"});
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_TRUE(tb->Modes()[0]->Patterns.empty());
  EXPECT_EQ(tb->FindNamed("Gone"), nullptr);
}

TEST_F(ScriptReader, FragmentsInAStepPatternAndThresholdsRefusedUntilForMode) {
  Read({"For-Mode 0,0", "Procedure {P}", "Step {s},{}", "For-Step", "Fragment AND,0,0, {yes}, {}, {}",
        "Threshold 1,2", "For-Mode 0,0", "Threshold 1,2"});
  ASSERT_EQ(tb.messages.size(), 2u);
  EXPECT_EQ(tb.messages[0], "Can Not Add Threshold To a Procedure Step In Line 6");
  EXPECT_EQ(tb->Procs()[0]->Steps[0]->StepPatterns[0]->Fragments.size(), 1u);
  EXPECT_TRUE(Pattern(0, 0).Fragments.empty());
  EXPECT_EQ(Pattern(0, 1).Thresholds().size(), 1u);
}

TEST_F(ScriptReader, CollectionLinesAreMembersUntilEndCollection) {
  Read({"Start-Collection {Colours}, {UNSORTED}", "  red ", "Fact {a} = {b}", "Start-Collection {x}", "",
        "end-collection, more", "Fact {c} = {d}"});
  DataCollectionClass* c = tb->FindCollection("colours");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Members.Count(), 3);
  EXPECT_EQ(c->Members[0], "red");
  EXPECT_EQ(c->Members[1], "Fact {a} = {b}");
  EXPECT_EQ(c->Members[2], "Start-Collection {x}");
  EXPECT_EQ(tb->Facts.Count(), 1);
  EXPECT_EQ(tb->GetFact("c"), "d");
}

TEST_F(ScriptReader, CollectionIsCurrentAndCanBeNamedAfterItsEnd) {
  Read({"Start-Collection {Pets}", "End-Collection", "Name-Object {PetsObj}"});
  DataCollectionClass* c = tb->FindCollection("Pets");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Members.Sorted());
  EXPECT_EQ(tb->FindNamed("PetsObj"), c);
}

TEST_F(ScriptReader, AutoNameNamesTheLastObjectWithAGeneratedName) {
  Read({"For-Mode 0,0", "Auto-Name"});
  const std::string name = Pattern(0, 0).Name;
  EXPECT_EQ(name.rfind("Auto-", 0), 0u);
  EXPECT_EQ(name.size(), 15u);
  EXPECT_EQ(tb->FindNamed(name), &Pattern(0, 0));
}

TEST_F(ScriptReader, ObjectsWithEmptyNamesAreCurrentButNeverRegistered) {
  // A procedure, step or collection without a name is not kept by its add
  // operation; the lines after it still have something to add to.
  Read({"Procedure {}", "Name-Object {P}", "Step {s},{}", "For-Step", "Name-Object {SP}", "Procedure {Q}",
        "Step {}", "For-Step", "Name-Object {SP2}", "Start-Collection {}", "a", "End-Collection",
        "Name-Object {C}"});
  EXPECT_TRUE(tb.messages.empty());
  ASSERT_EQ(tb->Procs().size(), 1u);
  EXPECT_TRUE(tb->Procs()[0]->Steps.empty());
  EXPECT_EQ(tb->Collections().Count(), 0);
  EXPECT_EQ(tb->NameRegistry.Count(), 1);  // MyBrain only
}

TEST_F(ScriptReader, StepDefinedTwiceKeepsTheLaterInThePlaceOfTheEarlier) {
  Read({"Procedure {P}", "Step {a},{one}", "Step {b},{two}", "Step {A},{again}", "For-Step"});
  const ProcClass& p = *tb->Procs()[0];
  ASSERT_EQ(p.Steps.size(), 2u);
  EXPECT_EQ(p.Steps[0]->Prompt, "again");
  EXPECT_EQ(p.Steps[0]->StepPatterns.size(), 1u);
}

TEST(ScriptReaderNoModes, ForModeShowsNoCurrentModeUntilAModeLine) {
  TestBrain tb;
  tb->MutableModes().RemoveIf([](const NameList::Entry&) { return true; });
  tb->Owned.Modes.clear();
  tb->CurrentMode = -1;
  ReadScriptLines(*tb, {"Name-Object {x}", "For-Mode 1,2", "Mode {New}", "For-Mode 3,4"});
  EXPECT_EQ(tb.messages, (std::vector<std::string>{"No Current Mode In Line 2", "For-Mode 1,2"}));
  ASSERT_EQ(tb->Modes().size(), 1u);
  ASSERT_EQ(tb->Modes()[0]->Patterns.size(), 1u);
  EXPECT_EQ(tb->Modes()[0]->Patterns[0]->OrderBonus, 3);
  EXPECT_EQ(tb->NameRegistry.Count(), 1);
}

TEST_F(ScriptReader, EmptyListDoesNothing) {
  const std::string before = Dump();
  Read({});
  EXPECT_EQ(Dump(), before);
}

// ---- INCLUDE ------------------------------------------------------------------

TEST_F(ScriptReader, IncludeOfAMissingFileDoesNothing) {
  const std::string before = Dump();
  Read({"Include {" + dir.File("missing.vlf") + "}", "Include {}", "Include {" + dir.path + "}"});
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_EQ(Dump(), before);
}

TEST_F(ScriptReader, IncludeInsideAPatternLeavesTheIncludedFilesObjects) {
  const std::string inc = File("inc.vlf", {"Mode {Other}", "For-Mode 2,2", "Name-Object {InOther}"});
  Read({"For-Mode 0,0", "Include {" + inc + "}", "Fragment AND,0,0, {x}, {}, {}", "For-Mode 7,7",
        "Name-Object {Late}"});
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_TRUE(Pattern(0, 0).Fragments.empty());
  EXPECT_EQ(Pattern(1, 0).Fragments.size(), 1u);
  // FOR-MODE goes to the last mode the included file declared.
  ASSERT_EQ(tb->Modes()[1]->Patterns.size(), 2u);
  EXPECT_EQ(tb->FindNamed("Late"), &Pattern(1, 1));
}

TEST_F(ScriptReader, AfterAnIncludeThatSetNothingLastObjectIsTheFirstMode) {
  const std::string inc = File("inc.vlf", {"Fact {a} = {1}"});
  Read({"For-Mode 0,0", "Include {" + inc + "}", "Name-Object {N}", "Fragment AND,0,0, {x}, {}, {}"});
  EXPECT_EQ(tb->FindNamed("N"), tb->Modes()[0]);
  EXPECT_EQ(tb->GetFact("a"), "1");
  ASSERT_EQ(tb.messages.size(), 2u);
  EXPECT_EQ(tb.messages[0], "No Current Clause In Line 4");
}

TEST_F(ScriptReader, IncludeNameIsTakenAgainstTheCurrentDirectory) {
  // "sibling.vlf" lies beside the including file, not in the current
  // directory, so it is not found.
  File("sibling-of-main.vlf", {"Fact {found} = {yes}"});
  const std::string main = File("main.vlf", {"Include {sibling-of-main.vlf}"});
  ReadScriptFile(*tb, main);
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_EQ(tb->GetFact("found"), "#");
}

// Every object records its file and line; the brain keeps each file name
// once, however often files are read, and objects point at that one copy.
TEST_F(ScriptReader, ObjectsPointAtTheirFileNameKeptOnceByTheBrain) {
  const std::string inner = File("inner.vlf", {"For-Mode 0,0", "Fragment AND,0,0, {in}, {}, {}"});
  const std::string outer = File("outer.vlf", {"# outer", "Include {" + inner + "}", "For-Mode 0,0"});
  ReadScriptFile(*tb, outer);
  ReadScriptFile(*tb, outer);
  ReadScriptLines(*tb, {"For-Mode 0,0"});
  ASSERT_EQ(tb->Modes()[0]->Patterns.size(), 5u);
  const PatternClass& in = Pattern(0, 0);
  const PatternClass& out = Pattern(0, 1);
  ASSERT_TRUE(in.SourceFile && out.SourceFile);
  EXPECT_EQ(*in.SourceFile, inner);
  EXPECT_EQ(in.SourceLine, 1);
  EXPECT_EQ(in.Fragments[0]->SourceLine, 2);
  EXPECT_EQ(*out.SourceFile, outer);
  EXPECT_EQ(out.SourceLine, 3);
  EXPECT_EQ(Pattern(0, 2).SourceFile, in.SourceFile);  // the second read
  EXPECT_EQ(Pattern(0, 3).SourceFile, out.SourceFile);
  EXPECT_EQ(Pattern(0, 4).SourceFile, nullptr);  // lines held in memory
  EXPECT_EQ(Pattern(0, 4).SourceLine, 0);
  EXPECT_EQ(tb->SourceFiles, (std::set<std::string, std::less<>>{inner, outer}));
}

TEST_F(ScriptReader, IncludeCycleIsRefusedAndTheReadGoesOn) {
  const std::string a = dir.File("a.vlf"), b = dir.File("b.vlf");
  const std::string a_again = dir.path + "/./a.vlf";
  test::WriteFileBytes(a, Joined({"Fact {a} = {1}", "Include {" + b + "}", "Fact {after} = {yes}"}));
  test::WriteFileBytes(b, Joined({"Include {" + a_again + "}", "Include {" + b + "}", "Fact {b} = {2}"}));
  ReadScriptFile(*tb, a);
  EXPECT_EQ(tb.messages, (std::vector<std::string>{"Could not include file (already being read): " + a_again,
                                                   "Could not include file (already being read): " + b}));
  EXPECT_EQ(tb->GetFact("a"), "1");
  EXPECT_EQ(tb->GetFact("b"), "2");
  EXPECT_EQ(tb->GetFact("after"), "yes");
  EXPECT_EQ(tb->Engine->Call, nullptr);  // no call left open: its depths, budgets and graveyard are gone
  // A file may be included again once its read is over.
  tb.messages.clear();
  const std::string c = File("c.vlf", {"Fact {c} = {3}"});
  Read({"Include {" + c + "}", "Include {" + c + "}"});
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_EQ(tb->GetFact("c"), "3");
}

TEST_F(ScriptReader, IncludeChainDeeperThanTheLimitIsRefused) {
  // file i includes file i + 1; the last one sets a fact.
  const int n = kMaxIncludeDepth + 1;
  for (int i = 0; i < n; ++i) {
    const Lines lines = i + 1 < n ? Lines{"Include {" + dir.File(std::to_string(i + 1)) + "}"}
                                  : Lines{"Fact {deepest} = {read}"};
    File(std::to_string(i), lines);
  }
  ReadScriptFile(*tb, dir.File("0"));
  EXPECT_EQ(tb.messages,
            (std::vector<std::string>{"Could not include file (nested too deeply): " + dir.File(std::to_string(n - 1))}));
  EXPECT_EQ(tb->GetFact("deepest"), "#");
}

// ---- Files ------------------------------------------------------------------

TEST_F(ScriptReader, FileLinesEndAtCrAndByte1AEndsTheFile) {
  const std::string path = dir.File("ends.vlf");
  test::WriteFileBytes(path,
                       "Fact {a} = {x\ny}\r\nFact {b} = {2}\rFact {c} = {3}\r\n\r\n\rFact {d} = {4}\x1A"
                       "Fact {e} = {5}\r\n");
  ReadScriptFile(*tb, path);
  EXPECT_TRUE(tb.messages.empty());
  EXPECT_EQ(tb->GetFact("a"), "x\ny");
  EXPECT_EQ(tb->GetFact("b"), "2");
  EXPECT_EQ(tb->GetFact("c"), "3");
  EXPECT_EQ(tb->GetFact("d"), "4");
  EXPECT_EQ(tb->GetFact("e"), "#");
}

TEST_F(ScriptReader, LineNumbersCountEveryLineEnd) {
  // CR LF, a lone CR, CR CR (an empty line) and a lone LF inside a line.
  const std::string path = dir.File("numbers.vlf");
  test::WriteFileBytes(path, "x\r\ny\rz\r\rw\nv\rTask {t},Just Text,{},{}");
  ReadScriptFile(*tb, path);
  EXPECT_EQ(tb.messages, (std::vector<std::string>{"No Current Response In Line 6", "Task {t},Just Text,{},{}"}));
}

// Which line end a file is read with: LF when the file holds no CR at all,
// otherwise the CR rule, lone LFs staying inside their lines.
TEST_F(ScriptReader, LineEndRuleFollowsWhetherTheFileHoldsAnyCr) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* a;  // fact a after the read
    const char* b;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"lf", "Fact {a} = {1}\nFact {b} = {2}\n\nTask {x}\n", "1", "2",
       {"No Current Response In Line 4", "Task {x}"}},
      {"lf without last line end", "Fact {a} = {1}\nFact {b} = {2}", "1", "2", {}},
      {"crlf", "Fact {a} = {1}\r\nFact {b} = {2}\r\n\r\nTask {x}\r\n", "1", "2",
       {"No Current Response In Line 4", "Task {x}"}},
      // One CR anywhere: lone LFs are ordinary characters, as always.
      {"mixed", "Fact {a} = {1\nx}\nFact {b} = {2}\r\nTask {x}\r\n", "1\nx", "#",
       {"No Current Response In Line 2", "Task {x}"}},
      // Only the text before the end byte counts.
      {"lf, cr after the end byte", std::string("Fact {a} = {1}\nFact {b} = {2}\n\x1A\r\n"), "1", "2", {}},
  };
  for (const Case& c : cases) {
    TestBrain one;
    const std::string path = dir.File("ends.vlf");
    test::WriteFileBytes(path, c.bytes);
    ReadScriptFile(*one, path);
    EXPECT_EQ(one->GetFact("a"), c.a) << c.name;
    EXPECT_EQ(one->GetFact("b"), c.b) << c.name;
    EXPECT_EQ(one.messages, c.messages) << c.name;
  }
}

TEST(ScriptReaderFailure, ReportsTheLineAndKeepsTheLinesThatEnded) {
  // The same failure under both line-end rules: the file fails after its
  // first block, in the middle of line 3.
  const struct {
    const char* name;
    std::string data;
  } rows[] = {
      {"CR LF", "Fact {a} = {1}\r\nFact {b} = {2}\r\nFact {c"},
      {"LF only", "Fact {a} = {1}\nFact {b} = {2}\nFact {c"},
  };
  for (const auto& row : rows) {
    TestBrain one;
    int calls = 0;
    ReadScriptSource(*one, "broken.vlf", [&](char* buffer, size_t) -> long {
      if (calls++ > 0) return -1;
      row.data.copy(buffer, row.data.size());
      return static_cast<long>(row.data.size());
    });
    EXPECT_EQ(one.messages, (std::vector<std::string>{"Error reading broken.vlf at line 3"})) << row.name;
    EXPECT_EQ(one->GetFact("b"), "2") << row.name;
    EXPECT_EQ(one->GetFact("c"), "#") << row.name;
  }
}

TEST_F(ScriptReader, SourceSplitAnywhereReadsTheSame) {
  const std::string data = "Fact {a} = {1}\r\nFact {b} = {2}\r\n\nFact {c} = {3}\rTask {x}\r\n";
  for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
    TestBrain one;
    size_t at = 0;
    ReadScriptSource(*one, "split", [&](char* buffer, size_t size) -> long {
      const size_t n = std::min({chunk, size, data.size() - at});
      data.copy(buffer, n, at);
      at += n;
      return static_cast<long>(n);
    });
    EXPECT_EQ(one->GetFact("b"), "2") << chunk;
    // The LF after the CR of line 2 is skipped; the next LF begins line 3.
    EXPECT_EQ(one->GetFact("c"), "3") << chunk;
    EXPECT_EQ(one.messages, (std::vector<std::string>{"No Current Response In Line 4", "Task {x}"})) << chunk;
  }
}

// A file is read in two passes and its lines cut in pieces of the read
// size; a source is gathered whole first. Both must give the same lines,
// line numbers and messages, whatever falls on the seams between pieces.
class ScriptReaderPieces : public ::testing::Test {
 protected:
  static constexpr size_t kPiece = 64 * 1024;  // the reader's read size
  TempDir dir;

  // What a read left: the model, every object's line, the messages.
  static std::string Outcome(TestBrain& tb) {
    std::string s = DumpModel(*tb, true);
    for (auto* mode : tb->Modes())
      for (const auto& p : mode->Patterns) {
        s += "pattern " + std::to_string(p->SourceLine);
        for (const auto& f : p->Fragments) s += " f" + std::to_string(f->SourceLine);
        for (const auto& r : p->Responses) s += " r" + std::to_string(r->SourceLine);
        s += "\n";
      }
    for (const auto& m : tb.messages) s += "message " + m + "\n";
    return s;
  }

  // Reads bytes from a file and, gathered, from a source; expects the two
  // alike and returns the file's outcome.
  std::string ReadBothWays(const std::string& bytes, const char* what) {
    const std::string path = dir.File("pieces.vlf");
    test::WriteFileBytes(path, bytes);
    TestBrain from_file;
    EXPECT_TRUE(ReadScriptFile(*from_file, path)) << what;
    TestBrain gathered;
    size_t at = 0;
    EXPECT_TRUE(ReadScriptSource(*gathered, path, [&](char* buffer, size_t size) -> long {
      const size_t n = std::min(size, bytes.size() - at);
      bytes.copy(buffer, n, at);
      at += n;
      return static_cast<long>(n);
    })) << what;
    const std::string outcome = Outcome(from_file);
    EXPECT_EQ(outcome, Outcome(gathered)) << what;
    for (auto* mode : from_file->Modes())
      for (const auto& p : mode->Patterns) EXPECT_EQ(p->SourceFile ? *p->SourceFile : "", path) << what;
    return outcome;
  }

  // A comment line that makes text reach size bytes with its line end.
  static void PadTo(std::string& text, size_t size, const std::string& end) {
    text += "#";
    text.append(size - text.size() - end.size(), '-');
    text += end;
  }
};

TEST_F(ScriptReaderPieces, LineEndsOnTheSeamReadAsInOnePiece) {
  const std::string head = "Velmor 9.0 Velmor-Language File\r\nFor-Mode 0,0\r\n";
  const std::string tail = "Fact {after} = {1}\r\nTask {x}\r\nFor-Mode 0,0\r\nResponse {r},Just Text,{},{}\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* after;  // the fact after the seam
  };
  std::vector<Case> cases;
  {  // CR as the last byte of a piece, its LF the first of the next; the
     // failing line after it would show a stray LF
    std::string t = head;
    PadTo(t, kPiece, "\r");
    cases.push_back({"CR LF split", t + "\nTask {y}\r\n" + tail, "1"});
  }
  {  // CR last in a piece, the next line right after it
    std::string t = head;
    PadTo(t, kPiece, "\r");
    cases.push_back({"CR last, no LF", t + tail, "1"});
  }
  {  // CR last in a piece, then an empty line
    std::string t = head;
    PadTo(t, kPiece, "\r");
    cases.push_back({"CR last, then CR", t + "\r" + tail, "1"});
  }
  {  // a lone LF first in a piece stays in the line under the CR rule
    std::string t = head;
    const std::string start = "Fact {after} = {1";
    PadTo(t, kPiece - start.size(), "\r\n");
    cases.push_back({"LF first, CR rule", t + start + "\n2}\r\nTask {x}\r\n", "1\n2"});
  }
  {  // the end byte in the middle of the second piece; the CR after it
     // does not count, so the file has LF ends
    std::string t = "Velmor 9.0 Velmor-Language File\nFor-Mode 0,0\n";
    PadTo(t, kPiece + 100, "\n");
    cases.push_back({"0x1A mid-piece", t + "Fact {after} = {1}\n\x1A\r\nFact {late} = {1}\r\n", "1"});
  }
  {  // LF ends, one line across the seam, and a last line without end
    std::string t = "For-Mode 0,0\n";
    PadTo(t, kPiece - 5, "\n");
    cases.push_back({"LF across the seam", t + "Fact {after} = {1}\nFact {last} = {1}", "1"});
  }
  {  // lines longer than a piece, under both rules
    cases.push_back({"long line CR", "Fact {long} = {" + std::string(3 * kPiece, 'x') + "}\r\n" + tail, "1"});
    cases.push_back({"long line LF", "Fact {long} = {" + std::string(3 * kPiece, 'x') + "}\nFact {after} = {1}", "1"});
  }
  for (const Case& c : cases) {
    ReadBothWays(c.bytes, c.name);
    TestBrain tb;
    const std::string path = dir.File("seam.vlf");
    test::WriteFileBytes(path, c.bytes);
    ReadScriptFile(*tb, path);
    EXPECT_EQ(tb->GetFact("after"), c.after) << c.name;
    EXPECT_EQ(tb->GetFact("late"), "#") << c.name;
    if (std::string(c.name).find("long") != std::string::npos) {
      EXPECT_EQ(tb->GetFact("long").size(), 3 * kPiece) << c.name;
    }
    if (std::string(c.name) == "LF across the seam") {
      EXPECT_EQ(tb->GetFact("last"), "1");
    }
  }
}

// A file one byte longer than a piece, whose last line has no line end and
// lies across the seam: the second piece's one byte is read and the line
// is kept. The read charges the call one unit of fuel per byte of the file,
// once, though the file is read twice.
TEST_F(ScriptReaderPieces, AFilePastAPieceByOneByteKeepsItsUnendedLastLine) {
  const std::string last = "Fact {last} = {12";  // its last byte counts
  for (const std::string end : {"\n", "\r\n"}) {
    std::string text = "Velmor 9.0 Velmor-Language File" + end;
    PadTo(text, kPiece + 1 - last.size(), end);
    text += last;
    ASSERT_EQ(text.size(), kPiece + 1);
    ReadBothWays(text, end == "\n" ? "LF" : "CR LF");
    const std::string path = dir.File("one-past.vlf");
    test::WriteFileBytes(path, text);
    TestBrain tb;
    EngineCall call(*tb);
    ASSERT_TRUE(ReadScriptFile(*tb, path));
    EXPECT_EQ(tb->GetFact("last"), "12");
    EXPECT_EQ(call.State().CallFuel, kPiece + 1);
    EXPECT_TRUE(tb.messages.empty()) << tb.messages.front();
  }
}

// Random texts of random line ends around the seams: the file read and
// the gathered read agree on every one.
TEST_F(ScriptReaderPieces, RandomTextsReadAlikeBothWays) {
  std::mt19937 r(13);
  const char* const lines[] = {"For-Mode 0,0", "Fragment AND,0,0, {w}, {}, {}", "Response {r},Just Text,{},{}",
                               "Task {x}", "Fact {a} = {b}", "", "Mode {M}", "Name-Object {n}", "# comment"};
  const char* const ends[] = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 40; ++round) {
    const bool lf_only = round % 2 == 0;
    std::string text;
    const size_t size = kPiece - 300 + r() % (kPiece + 600);
    while (text.size() < size) {
      if (r() % 50 == 0) text.append(r() % 3000, 'p');
      text += lines[r() % std::size(lines)];
      text += lf_only ? "\n" : ends[r() % std::size(ends)];
    }
    if (r() % 4 == 0) text.insert(r() % text.size(), 1, '\x1A');
    if (r() % 2 == 0) text += "Fact {unended} = {1}";
    ReadBothWays(text, ("round " + std::to_string(round)).c_str());
  }
}

// The first pass counts every byte of the file before any line is taken:
// the byte limit's message comes before the messages of the lines before
// it, and an INCLUDE early in a file finds the whole file counted.
TEST_F(ScriptReaderPieces, LimitsSeeTheWholeFileBeforeItsLines) {
  std::string inner = "Fact {inner_first} = {1}\r\n";
  PadTo(inner, 50000, "\r\n");
  inner += "Fact {inner_last} = {1}\r\n";
  test::WriteFileBytes(dir.File("inner.vlf"), inner);
  std::string outer = "Task {x}\r\nInclude {" + dir.File("inner.vlf") + "}\r\n";
  PadTo(outer, 60000, "\r\n");
  outer += "Fact {outer_last} = {1}\r\n";
  test::WriteFileBytes(dir.File("outer.vlf"), outer);
  TestBrain tb;
  tb->Engine->LoadLimits.MaxLoadBytes = 100000;
  ReadScriptFile(*tb, dir.File("outer.vlf"));
  EXPECT_EQ(tb->GetFact("outer_last"), "1");
  EXPECT_EQ(tb->GetFact("inner_last"), "#");
  ASSERT_EQ(tb.messages.size(), 4u);
  EXPECT_EQ(tb.messages[0], "No Current Response In Line 1");
  EXPECT_EQ(tb.messages[2].rfind("Could not read all of " + dir.File("inner.vlf"), 0), 0u) << tb.messages[2];
  EXPECT_EQ(tb.messages[3].rfind("Error reading " + dir.File("inner.vlf"), 0), 0u) << tb.messages[3];

  TestBrain small;
  small->Engine->LoadLimits.MaxLoadBytes = 30000;
  ReadScriptFile(*small, dir.File("outer.vlf"));
  ASSERT_EQ(small.messages.size(), 2u);  // the line before the limit never shows
  EXPECT_EQ(small.messages[0].rfind("Could not read all of " + dir.File("outer.vlf"), 0), 0u) << small.messages[0];
  EXPECT_EQ(small.messages[1], "Error reading " + dir.File("outer.vlf") + " at line 1");
}


TEST_F(ScriptReader, FileThatCannotBeOpenedIsReported) {
  tb->AddFact("kept", "yes");
  ReadScriptFile(*tb, dir.File("nope.vlf"));
  ReadScriptFile(*tb, dir.path);  // a folder is no script file
  ReadScriptFile(*tb, "");
  // Nor is a pipe (opening it must not wait for a writer) or a device.
  ASSERT_EQ(0, mkfifo(dir.File("pipe").c_str(), 0600));
  ReadScriptFile(*tb, dir.File("pipe"));
  ReadScriptFile(*tb, "/dev/zero");
  EXPECT_EQ(tb.messages, (std::vector<std::string>{"Could not open file: " + dir.File("nope.vlf"),
                                                   "Could not open file: " + dir.path, "Could not open file: ",
                                                   "Could not open file: " + dir.File("pipe"),
                                                   "Could not open file: /dev/zero"}));
  EXPECT_EQ(tb->GetFact("kept"), "yes");
}

TEST_F(ScriptReader, AutoNameInAFileIsHonoured) {
  const std::string path = File("auto.vlf", {"For-Mode 0,0", "Auto-Name"});
  ReadScriptFile(*tb, path);
  const std::string name = Pattern(0, 0).Name;
  EXPECT_EQ(name.rfind("Auto-", 0), 0u);
  EXPECT_EQ(tb->FindNamed(name), &Pattern(0, 0));
}

TEST_F(ScriptReader, MakeCodeReadsACollectionIntoTheRunningBrain) {
  Read({"Start-Collection {code}, {UNSORTED}", "For-Mode 0,0", "Fragment AND,0,0, {ping}, {}, {}",
        "Response {pong},Just Text,{},{}", "End-Collection", "For-Mode 0,0", "Fragment AND,0,0, {build}, {}, {}",
        "Response {code},Make Code,{},{}"});
  tb.Ask("build");
  EXPECT_EQ(tb.Ask("ping"), "pong");
}

}  // namespace
}  // namespace velmor
